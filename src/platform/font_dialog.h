// The font dialog behind an interface, so that tests answer it, and our own
// dialog in its place on Linux.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

#include "platform/font_choice.h"

class QWidget;

namespace tessel::platform {

// Flags of the font dialog, with the values the Windows dialog gives them.
inline constexpr uint32_t CF_SCREENFONTS = 0x1;         // screen fonts
inline constexpr uint32_t CF_NOVECTORFONTS = 0x800;     // no vector (stroke) fonts
inline constexpr uint32_t CF_LIMITSIZE = 0x2000;        // only sizes from min to max
inline constexpr uint32_t CF_FORCEFONTEXIST = 0x10000;  // a typed face must exist
inline constexpr uint32_t CF_TTONLY = 0x40000;          // scalable (outline) fonts only
inline constexpr uint32_t CF_EFFECTS = 0x100;           // underline, strikeout, colour

struct FontDialogRequest {
    FontChoice preset;
    uint32_t flags = 0;
    int minSize = 0;  // with CF_LIMITSIZE
    int maxSize = 0;
};

class FontDialog {
public:
    virtual ~FontDialog() = default;
    // Shows the dialog modally. Returns the chosen font; a cancelled dialog
    // returns the preset unchanged.
    virtual FontChoice Show(const FontDialogRequest& request) = 0;
};

// Our dialog: a face list, a style list (no effects) and a size box.
class QtFontDialog : public FontDialog {
public:
    explicit QtFontDialog(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }
    FontChoice Show(const FontDialogRequest& request) override;

private:
    QWidget* parent_;
};

}  // namespace tessel::platform
