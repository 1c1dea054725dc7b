// The real message boxes, save dialog and clipboard.
#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/message_boxes.h"
#include "platform/save_file_dialog.h"

namespace tessel::platform {

// Title "Tesselvar", no icon.
class QtMessageBoxes : public MessageBoxes {
public:
    explicit QtMessageBoxes(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }
    void showOk(const QString& text) override;
    bool askYesNo(const QString& text) override;

private:
    QPointer<QWidget> parent_;
};

class QtSaveFileDialog : public SaveFileDialog {
public:
    explicit QtSaveFileDialog(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }
    std::optional<QString> showSave(const SaveRequest& request) override;

private:
    QPointer<QWidget> parent_;
};

class QtClipboard : public Clipboard {
public:
    void clear() override;
    void setText(const QString& text) override;
};

}  // namespace tessel::platform
