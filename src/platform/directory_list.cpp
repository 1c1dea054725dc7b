#include "platform/directory_list.h"

#include <QDir>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/file_lookup.h"
#include "platform/name_order.h"
#include "platform/text_codec.h"

namespace tessel::platform {

namespace {

// Names are bytes: every test of the file system goes through ToAnsi, so a
// folder whose name is not UTF-8 is listed and opened like any other.
std::optional<QString> Clean(const QString& path) {
    const std::optional<QString> absolute = AbsolutePath(path);
    if (!absolute) return std::nullopt;
    return QDir::cleanPath(*absolute);
}

bool IsReadableDirectory(const QString& path) {
    const QByteArray native = ToAnsi(path);
    struct stat st {};
    return ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(native.constData(), R_OK) == 0;
}

QString Join(const QString& dir, const QString& name) { return dir.endsWith(u'/') ? dir + name : dir + u'/' + name; }

QString LastPart(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

// The subdirectories' names (hidden ones left out, links to folders kept),
// without regard to case as the list shows them.
QStringList SubdirectoryNames(const QString& path) {
    QStringList names;
    DIR* d = ::opendir(ToAnsi(path).constData());
    if (d == nullptr) return names;
    const int dirFd = ::dirfd(d);
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        bool isDir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st {};
            isDir = ::fstatat(dirFd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (isDir) names << FromAnsi(e->d_name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end(), NameBefore);
    return names;
}

}  // namespace

DirectoryList::DirectoryList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::itemDoubleClicked, this, [this] { openHighlighted(); });
    connect(&watch_, &FolderWatch::changed, this, &DirectoryList::refresh);
}

bool DirectoryList::setPath(const QString& path) {
    if (path.isEmpty()) return false;
    const std::optional<QString> cleaned = Clean(path);
    if (!cleaned || !IsReadableDirectory(*cleaned)) return false;
    const QString& target = *cleaned;
    const bool changed = target != path_;
    path_ = target;
    driveDirs_.insert(DriveOf(path_, MountRoots()), path_);
    watch_.setFolder(path_);
    fill();
    if (changed) emit pathChanged(path_);
    return true;
}

bool DirectoryList::openDrive(const QString& drive) {
    const QString remembered = driveDirs_.value(drive);
    if (!remembered.isEmpty() && remembered != drive && setPath(remembered)) {
        return true;
    }
    return setPath(drive);
}

int DirectoryList::listIndex() const { return currentRow() - static_cast<int>(chain_.size()); }

void DirectoryList::setListIndex(int number) {
    const int row = number + static_cast<int>(chain_.size());
    if (row >= 0 && row < count()) setCurrentRow(row);
}

std::optional<QString> DirectoryList::entryPath(int number) const {
    if (number < 0) {
        const qsizetype k = chain_.size() + number;
        if (k >= 0) return chain_.at(k);
        return std::nullopt;
    }
    if (number < subdirs_.size()) return subdirs_.at(number);
    return std::nullopt;
}

bool DirectoryList::openHighlighted() {
    const std::optional<QString> p = entryPath(listIndex());
    return p && setPath(*p);
}

bool DirectoryList::openBeforeHighlighted() {
    const std::optional<QString> p = entryPath(listIndex() - 1);
    return p && setPath(*p);
}

void DirectoryList::refresh() {
    if (path_.isEmpty()) return;
    if (!IsReadableDirectory(path_)) {
        // The folder shown went away: the nearest folder above it that is left.
        for (qsizetype k = chain_.size() - 2; k >= 0; --k)
            if (setPath(chain_.at(k))) return;
    }
    // The highlight and the scroll stay where the user left them.
    const std::optional<QString> highlighted = entryPath(listIndex());
    const int scroll = verticalScrollBar()->value();
    // A subdirectory at the top of the view stays there when others come or go above it.
    const int topRow = indexAt(QPoint(0, 0)).row();
    const qsizetype chainRows = chain_.size();
    const QString top = topRow >= chainRows ? subdirs_.value(topRow - chainRows) : QString();
    fill();
    if (highlighted) {
        const qsizetype k = subdirs_.indexOf(*highlighted);
        if (k >= 0) setListIndex(static_cast<int>(k));
    }
    const qsizetype topSubdir = top.isEmpty() ? -1 : IndexFromName(subdirs_, top);
    if (topSubdir >= 0) {
        scrollToItem(item(static_cast<int>(chainRows + topSubdir)), QAbstractItemView::PositionAtTop);
    } else {
        verticalScrollBar()->setValue(scroll);
    }
}

void DirectoryList::fill() {
    chain_.clear();
    subdirs_.clear();
    chain_ << QStringLiteral("/");
    const QStringList parts = path_.split(u'/', Qt::SkipEmptyParts);
    QString walk;
    for (const QString& part : parts) {
        walk += u'/' + part;
        chain_ << walk;
    }
    for (const QString& name : SubdirectoryNames(path_)) subdirs_ << Join(path_, name);

    clear();
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
    for (qsizetype k = 0; k < chain_.size(); ++k) {
        const QString name = k == 0 ? QStringLiteral("/") : ReadableText(LastPart(chain_.at(k)));
        addItem(new QListWidgetItem(open, QString(static_cast<int>(k) * 2, u' ') + name));
    }
    const QString indent(static_cast<int>(chain_.size()) * 2, u' ');
    for (const QString& d : subdirs_) addItem(new QListWidgetItem(closed, indent + ReadableText(LastPart(d))));
    setCurrentRow(static_cast<int>(chain_.size()) - 1);
}

void DirectoryList::keyPressEvent(QKeyEvent* event) {
    emit keyPressed(event->key());
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            openHighlighted();
            event->accept();
            return;
        case Qt::Key_Backspace:
            openBeforeHighlighted();
            event->accept();
            return;
        default: QListWidget::keyPressEvent(event);
    }
}

}  // namespace tessel::platform
