#include "platform/save_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "platform/directory_list.h"
#include "platform/drive_list.h"
#include "platform/file_list.h"
#include "platform/text_codec.h"
#include "platform/working_directory.h"

namespace tessel::platform {

SaveDialog::SaveDialog(const SaveRequest& request, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("dlgSave"));
    setWindowTitle(QStringLiteral(u"名前を付けて保存"));
    defaultExt_ = request.defaultExt;

    drives_ = new DriveList(this);
    drives_->setObjectName(QStringLiteral("saveDrives"));
    folders_ = new DirectoryList(this);
    folders_->setObjectName(QStringLiteral("saveFolders"));
    files_ = new FileList(this);
    files_->setObjectName(QStringLiteral("saveFiles"));
    files_->setSelectionMode(QAbstractItemView::SingleSelection);
    name_ = new QLineEdit(request.fileName, this);
    name_->setObjectName(QStringLiteral("saveName"));
    types_ = new QComboBox(this);
    types_->setObjectName(QStringLiteral("saveTypes"));
    save_ = new QPushButton(QStringLiteral(u"保存"), this);
    save_->setObjectName(QStringLiteral("saveOk"));
    save_->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral(u"キャンセル"), this);
    cancel->setObjectName(QStringLiteral("saveCancel"));

    // "Description|pattern|...": the description as written, the patterns for the list.
    const QStringList parts = request.filter.split(u'|');
    for (qsizetype k = 0; k + 1 < parts.size(); k += 2) {
        types_->addItem(parts.at(k));
        // "*.*" means every file, also one without a dot.
        QStringList patterns = parts.at(k + 1).split(u';', Qt::SkipEmptyParts);
        for (QString& p : patterns) {
            if (p == u"*.*") p = QStringLiteral("*");
        }
        patterns_ << patterns.join(u';');
    }
    if (patterns_.isEmpty()) {
        types_->addItem(QStringLiteral(u"全てのファイル(*.*)"));
        patterns_ << QStringLiteral("*");
    }

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral(u"ドライブ:"), this), 0, 0);
    grid->addWidget(drives_, 0, 1, 1, 2);
    grid->addWidget(folders_, 1, 0, 1, 2);
    grid->addWidget(files_, 1, 2, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral(u"ファイル名:"), this), 2, 0);
    grid->addWidget(name_, 2, 1, 1, 2);
    grid->addWidget(save_, 2, 3);
    grid->addWidget(new QLabel(QStringLiteral(u"ファイルの種類:"), this), 3, 0);
    grid->addWidget(types_, 3, 1, 1, 2);
    grid->addWidget(cancel, 3, 3);

    connect(drives_, &DriveList::driveChanged, this, [this](const QString& drive) {
        // An unreadable drive: back to the folder list's drive.
        if (!folders_->openDrive(drive)) drives_->setDrive(folders_->path());
    });
    connect(folders_, &DirectoryList::pathChanged, this, [this](const QString& path) {
        files_->setPath(path);
        drives_->setDrive(path);
    });
    connect(types_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && index < patterns_.size()) files_->setPattern(patterns_.at(index));
    });
    connect(files_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0) return;
        pickedName_ = files_->fileName(row);
        name_->setText(files_->item(row)->text());
    });
    connect(files_, &QListWidget::itemDoubleClicked, this, &SaveDialog::Save);
    connect(save_, &QPushButton::clicked, this, &SaveDialog::Save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    files_->setPattern(patterns_.constFirst());
    if (!folders_->setPath(request.folder)) {
        const std::optional<QString> cwd = WorkingDirectory();
        if (!cwd || !folders_->setPath(*cwd)) folders_->setPath(QStringLiteral("/"));
    }
    files_->setPath(folders_->path());
    drives_->setDrive(folders_->path());
    resize(560, 360);
}

void SaveDialog::Save() {
    const QString typed = name_->text().trimmed();
    if (typed.isEmpty()) return;
    // A name picked in the list is taken by its exact bytes; a typed one as typed.
    const bool picked = files_->currentItem() != nullptr && typed == files_->currentItem()->text();
    QString name = picked ? pickedName_ : typed;
    // A name without an extension gets the default one.
    const QString last = name.section(u'/', -1);
    if (!picked && !defaultExt_.isEmpty() && !last.contains(u'.')) {
        name += defaultExt_.startsWith(u'.') ? defaultExt_ : u'.' + defaultExt_;
    }
    if (name.startsWith(u'/')) {
        chosen_ = name;
    } else {
        const QString folder = folders_->path();
        chosen_ = folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
    }
    accept();
}

}  // namespace tessel::platform
