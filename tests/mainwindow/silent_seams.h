// The window's save dialog and clipboard for tests that never use them: the
// dialog is always cancelled, the clipboard takes nothing.
#pragma once

#include <QString>

#include <optional>

#include "platform/save_file_dialog.h"

namespace tessel::fakes {

class NoSaveDialog : public platform::SaveFileDialog {
public:
    std::optional<QString> showSave(const platform::SaveRequest&) override { return std::nullopt; }
};

class NoClipboard : public platform::Clipboard {
public:
    void clear() override {}
    void setText(const QString&) override {}
};

}  // namespace tessel::fakes
