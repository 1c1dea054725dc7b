#include "platform/qt_dialogs.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>

#include "platform/save_dialog.h"

namespace tessel::platform {

void QtMessageBoxes::showOk(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf16(kProgramTitle), text, QMessageBox::Ok, parent_);
    box.exec();
}

bool QtMessageBoxes::askYesNo(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf16(kProgramTitle), text, QMessageBox::Yes | QMessageBox::No,
                    parent_);
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> QtSaveFileDialog::showSave(const SaveRequest& request) {
    SaveDialog dialog(request, parent_);
    if (dialog.exec() != QDialog::Accepted || dialog.chosenPath().isEmpty()) return std::nullopt;
    return dialog.chosenPath();
}

void QtClipboard::clear() { QGuiApplication::clipboard()->clear(); }

void QtClipboard::setText(const QString& text) { QGuiApplication::clipboard()->setText(text); }

}  // namespace tessel::platform
