// Message boxes with the program's title and no icon, behind an interface so
// that tests answer them.
#pragma once

#include <QString>

namespace tessel::platform {

inline constexpr char16_t kProgramTitle[] = u"Tesselvar";
// The main window's caption and the About box's program name.
inline constexpr char16_t kProgramCaption[] = u"Tesselvar for Win32";

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // OK button only.
    virtual void showOk(const QString& text) = 0;
    // Yes and No buttons; true for Yes.
    virtual bool askYesNo(const QString& text) = 0;
};

}  // namespace tessel::platform
