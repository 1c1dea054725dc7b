#include "platform/file_list.h"

#include <QDir>
#include <QFileInfo>

#include "util/wildcard.h"

namespace tessel::platform {

FileList::FileList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

bool FileList::setPath(const QString& path) {
    if (path.isEmpty()) return false;
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (!QFileInfo(target).isDir() || !QDir(target).isReadable()) {
        return false;
    }
    const bool changed = target != path_;
    path_ = target;
    fill();
    if (changed) emit pathChanged(path_);
    return true;
}

void FileList::setPattern(const QString& pattern) {
    const bool changed = pattern != pattern_;
    pattern_ = pattern;
    fill();
    if (changed) emit patternChanged(pattern_);
}

QString FileList::fileName(int index) const {
    const QListWidgetItem* it = item(index);
    return it ? it->text() : QString();
}

bool FileList::isFileSelected(int index) const {
    const QListWidgetItem* it = item(index);
    return it && it->isSelected();
}

void FileList::refresh() { fill(); }

void FileList::fill() {
    clear();
    if (path_.isEmpty()) return;
    // Hidden (dot) files are left out, like files with the hidden attribute.
    const QFileInfoList files = QDir(path_).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& f : files) {
        if (MatchesFilePattern(f.fileName(), pattern_)) addItem(f.fileName());
    }
}

}  // namespace tessel::platform
