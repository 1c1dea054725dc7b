// The save-file dialog and the clipboard, behind small interfaces so that
// tests answer them.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tessel::platform {

struct SaveRequest {
    QString fileName;    // shown at first
    QString filter;      // "Description|pattern|Description|pattern..."
    QString defaultExt;  // ".LOG": given to a name typed without an extension
    QString folder;      // where the dialog opens, by its bytes (platform/text_codec)
};

class SaveFileDialog {
public:
    virtual ~SaveFileDialog() = default;
    // The chosen file name, or nothing when the user cancels or the dialog fails.
    virtual std::optional<QString> showSave(const SaveRequest& request) = 0;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void clear() = 0;
    virtual void setText(const QString& text) = 0;
};

}  // namespace tessel::platform
