// The save-file dialog: our own drive, folder and file lists, so that it opens
// in and lists folders whose names are not UTF-8 (old CP932 collections), as
// the browser of the main window does, and speaks Japanese whatever the locale.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include "platform/save_file_dialog.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace tessel::platform {

class DriveList;
class DirectoryList;
class FileList;

class SaveDialog : public QDialog {
    Q_OBJECT

public:
    // Opens in request.folder, else the working directory, else "/".
    explicit SaveDialog(const SaveRequest& request, QWidget* parent = nullptr);

    // The path chosen by 保存, by its bytes as the platform's texts hold them;
    // empty until then.
    QString chosenPath() const { return chosen_; }

    DriveList* drives() const { return drives_; }
    DirectoryList* folders() const { return folders_; }
    FileList* files() const { return files_; }
    QLineEdit* nameEdit() const { return name_; }
    QComboBox* types() const { return types_; }
    QPushButton* saveButton() const { return save_; }

private:
    void Save();

    DriveList* drives_ = nullptr;
    DirectoryList* folders_ = nullptr;
    FileList* files_ = nullptr;
    QLineEdit* name_ = nullptr;
    QComboBox* types_ = nullptr;
    QPushButton* save_ = nullptr;
    QStringList patterns_;  // one for each entry of types_
    QString defaultExt_;
    QString pickedName_;  // the exact name of the file last picked in the list
    QString chosen_;
};

}  // namespace tessel::platform
