#include "cli/input_collection.h"

#include <QDir>
#include <QFile>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "platform/path_kind.h"
#include "platform/text_codec.h"
#include "platform/working_directory.h"
#include "util/wildcard.h"

namespace tessel::cli {

namespace {

using platform::KindOfPath;
using Kind = platform::PathKind;

void CollectDirectory(const QString& dir, bool recursive, const QString& pattern, QStringList& out) {
    // Names only while sorting: comparing the directory they share, for every
    // pair, would cost more than the walk itself in a large directory.
    QStringList files, dirs;
    if (DIR* d = ::opendir(platform::ToAnsi(dir).constData())) {
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;  // hidden entries, as the window's file list leaves them out
            const QString name = platform::FromAnsi(e->d_name);
            // The entry's own type, where the file system gives it, saves a
            // stat per file; a link or an unknown type is looked up.
            const bool known = e->d_type == DT_REG || e->d_type == DT_DIR;
            const Kind kind = e->d_type == DT_REG   ? Kind::File
                              : e->d_type == DT_DIR ? Kind::Directory
                                                    : KindOfPath(dir + QLatin1Char('/') + name);
            // Linked directories are not followed, so a link loop cannot make the walk endless.
            if (kind == Kind::File && MatchesFilePattern(name, pattern))
                files << name;
            else if (recursive && kind == Kind::Directory &&
                     (known || KindOfPath(dir + QLatin1Char('/') + name, false) == Kind::Directory))
                dirs << name;
        }
        ::closedir(d);
    }
    auto byName = [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    };
    std::sort(files.begin(), files.end(), byName);
    std::sort(dirs.begin(), dirs.end(), byName);
    const QString prefix = dir + QLatin1Char('/');
    out.reserve(out.size() + files.size());
    for (const QString& name : files) out << prefix + name;
    for (const QString& sub : dirs) CollectDirectory(prefix + sub, recursive, pattern, out);
}

}  // namespace

CollectOutcome CollectArchives(const QStringList& paths, bool recursive, const QString& pattern) {
    CollectOutcome out;
    for (const QString& p : paths) {
        // Resolved before it is looked at, and looked at as resolved: what is
        // checked is what the name leads to from where it was named.
        QString problem;
        const std::optional<QString> path = platform::ResolveNamedPath(p, problem);
        if (!path) {
            out.refused.append({p, problem});
            continue;
        }
        int error = 0;
        const Kind kind = KindOfPath(*path, true, &error);
        switch (kind) {
            case Kind::Directory: CollectDirectory(*path, recursive, pattern, out.files); break;
            case Kind::File: out.files << *path; break;
            default: out.refused.append({p, platform::PathKindProblem(kind, error)}); break;
        }
    }
    return out;
}

CliResult<QStringList> ReadPathList(const QString& file, bool nulSeparated) {
    const bool fromStdin = file == QLatin1String("-");
    QFile f(fromStdin ? QString() : file);
    const bool opened = fromStdin ? f.open(stdin, QIODevice::ReadOnly) : f.open(QIODevice::ReadOnly);
    const QByteArray all = opened ? f.readAll() : QByteArray();
    if (!opened || f.error() != QFileDevice::NoError) {
        return CliError{kExitUsage,
                        QStringLiteral("cannot read the file list ") + file + QStringLiteral(": ") + f.errorString()};
    }
    QStringList paths;
    const char sep = nulSeparated ? '\0' : '\n';
    for (qsizetype at = 0; at < all.size();) {
        qsizetype end = all.indexOf(sep, at);
        if (end < 0) end = all.size();
        if (end > at) paths << platform::FromAnsi(all.mid(at, end - at));
        at = end + 1;
    }
    return paths;
}

}  // namespace tessel::cli
