#include "platform/file_lookup.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QStorageInfo>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/text_codec.h"

namespace tessel::platform {

namespace {

// Every letter (or every ASCII letter) in the other case.
QString SwapCase(const QString& name, bool asciiOnly) {
    QString out = name;
    for (QChar& c : out) {
        if (asciiOnly && c.unicode() >= 0x80) continue;
        if (c.isUpper()) {
            c = c.toLower();
        } else if (c.isLower()) {
            c = c.toUpper();
        }
    }
    return out;
}

}  // namespace

std::optional<QString> FindStoredName(const QString& path) {
    if (path.isEmpty() || path.endsWith(u'/')) {
        return std::nullopt;
    }
    const QByteArray bytes = ToAnsi(path);
    struct stat st {};
    if (::lstat(bytes.constData(), &st) != 0) {
        return std::nullopt;
    }
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString name = path.mid(slash + 1);
    if (slash < 0 || name == u"." || name == u"..") {
        return name;
    }
    const QString parent = slash == 0 ? QStringLiteral("/") : path.left(slash);
    // lstat found the entry. Where names are case-sensitive, that is the name
    // it is stored under; only when the same entry also answers to the name
    // in the other case (a case-insensitive mount) is the parent read for the
    // stored case, so a large folder is not read once for every file in it.
    // Some mounts fold only ASCII letters, others every letter: both swaps are tried.
    auto sameEntry = [&](const QString& variant) {
        struct stat other {};
        return variant != name && ::lstat(ToAnsi(path.left(slash + 1) + variant).constData(), &other) == 0 &&
               other.st_dev == st.st_dev && other.st_ino == st.st_ino;
    };
    const QString everyLetter = SwapCase(name, false);
    const QString asciiLetters = SwapCase(name, true);
    if (!sameEntry(everyLetter) && (asciiLetters == everyLetter || !sameEntry(asciiLetters))) {
        return name;
    }
    DIR* dir = ::opendir(ToAnsi(parent).constData());
    if (dir == nullptr) {
        return name;  // an unreadable parent still lets the entry be reached by its given name
    }
    std::optional<QString> folded;
    while (const dirent* entry = ::readdir(dir)) {
        const QString stored = FromAnsi(entry->d_name);
        if (stored == name) {
            folded = stored;
            break;
        }
        if (!folded && stored.compare(name, Qt::CaseInsensitive) == 0) {
            folded = stored;
        }
    }
    ::closedir(dir);
    return folded ? folded : std::optional<QString>(name);
}

std::optional<QString> FindOrdinaryFile(const QString& path) {
    std::optional<QString> name = FindStoredName(path);
    if (!name || name->startsWith(u'.')) {
        return std::nullopt;
    }
    struct stat st {};
    if (::stat(ToAnsi(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return name;
}

QStringList MountRoots() {
    QStringList roots;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid() && volume.isReady()) {
            const QString root = volume.rootPath();
            if (root != u"/" && !roots.contains(root)) {
                roots << root;
            }
        }
    }
    std::sort(roots.begin(), roots.end());
    roots.prepend(QStringLiteral("/"));
    return roots;
}

QString DriveOf(const QString& path, const QStringList& roots) {
    QString best = QStringLiteral("/");
    for (const QString& root : roots) {
        const bool holds = path == root || (path.startsWith(root) && (root.endsWith(u'/') || path.at(root.size()) == u'/'));
        if (holds && root.size() > best.size()) {
            best = root;
        }
    }
    return best;
}

void YieldToMessageLoop() {
    // Events posted while handling others are taken too, until none is left.
    // Bounded, so that a timer that keeps firing cannot hold the caller forever.
    QCoreApplication::sendPostedEvents();
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        for (int round = 0; round < 100 && dispatcher->processEvents(QEventLoop::AllEvents); ++round) {
        }
    }
    QCoreApplication::sendPostedEvents();
}

}  // namespace tessel::platform
