#include "platform/file_list.h"

#include <QDir>
#include <QItemSelection>
#include <QScrollBar>
#include <QSet>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/file_lookup.h"
#include "platform/name_order.h"
#include "platform/text_codec.h"
#include "util/wildcard.h"

namespace tessel::platform {

FileList::FileList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(&watch_, &FolderWatch::changed, this, &FileList::refresh);
}

bool FileList::setPath(const QString& path) {
    if (path.isEmpty()) return false;
    const std::optional<QString> absolute = AbsolutePath(path);
    if (!absolute) return false;
    const QString target = QDir::cleanPath(*absolute);
    const QByteArray native = ToAnsi(target);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || ::access(native.constData(), R_OK) != 0) {
        return false;
    }
    const bool changed = target != path_;
    path_ = target;
    watch_.setFolder(path_);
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
    return it ? it->data(Qt::UserRole).toString() : QString();
}

bool FileList::isFileSelected(int index) const {
    const QListWidgetItem* it = item(index);
    return it && it->isSelected();
}

void FileList::refresh() {
    // The selection (by name) and the scroll stay where the user left them.
    QSet<QString> selected;
    for (const QListWidgetItem* it : selectedItems()) selected.insert(it->data(Qt::UserRole).toString());
    const QString current = currentItem() ? currentItem()->data(Qt::UserRole).toString() : QString();
    const int scroll = verticalScrollBar()->value();
    // The rows in view stay in view when files come or go above them.
    const QListWidgetItem* topItem = itemAt(QPoint(0, 0));
    const QString top = topItem ? topItem->data(Qt::UserRole).toString() : QString();
    fill();
    if (!selected.isEmpty() || !current.isEmpty()) {
        // Runs of adjacent rows as one range each: a whole list selected is one range.
        QItemSelection keep;
        int runStart = -1;
        for (int k = 0; k <= count(); ++k) {
            const QString name = k < count() ? item(k)->data(Qt::UserRole).toString() : QString();
            if (k < count() && name == current) setCurrentRow(k, QItemSelectionModel::NoUpdate);
            const bool in = k < count() && selected.contains(name);
            if (in && runStart < 0) runStart = k;
            if (!in && runStart >= 0) {
                keep.select(model()->index(runStart, 0), model()->index(k - 1, 0));
                runStart = -1;
            }
        }
        selectionModel()->select(keep, QItemSelectionModel::ClearAndSelect);
    }
    QStringList names;
    for (int k = 0; k < count(); ++k) names << item(k)->data(Qt::UserRole).toString();
    const qsizetype topRow = top.isEmpty() ? -1 : IndexFromName(names, top);
    if (topRow >= 0) {
        scrollToItem(item(static_cast<int>(topRow)), QAbstractItemView::PositionAtTop);
    } else {
        verticalScrollBar()->setValue(scroll);
    }
}

void FileList::fill() {
    clear();
    if (path_.isEmpty()) return;
    // Names are read by their bytes, so a name that is not UTF-8 still names its
    // file; the list shows it readably and keeps the exact name beside.
    QStringList names;
    if (DIR* d = ::opendir(ToAnsi(path_).constData())) {
        while (const dirent* e = ::readdir(d)) {
            // Hidden (dot) files are left out, like files with the hidden attribute.
            if (e->d_name[0] == '.') continue;
            const QString name = FromAnsi(e->d_name);
            if (!MatchesFilePattern(name, pattern_)) continue;
            // The entry's type comes with it on most file systems; a link or an
            // unknown type is asked of the file itself.
            if (e->d_type != DT_REG) {
                struct stat st {};
                if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
                if (::fstatat(::dirfd(d), e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
            }
            names << name;
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end(), NameBefore);
    for (const QString& name : names) {
        auto* it = new QListWidgetItem(ReadableText(name), this);
        it->setData(Qt::UserRole, name);
        if (HasRawBytes(name)) it->setToolTip(QStringLiteral(u"ファイル名が UTF-8 ではありません"));
    }
}

}  // namespace tessel::platform
