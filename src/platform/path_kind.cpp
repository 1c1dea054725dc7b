#include "platform/path_kind.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/text_codec.h"
#include "util/regular_file.h"

namespace tessel::platform {

PathKind KindOfPath(const QString& path, bool followLinks, int* error) {
    struct stat st {};
    const QByteArray name = ToAnsi(path);
    if ((followLinks ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st)) != 0) {
        if (error) *error = errno;
        return PathKind::Missing;
    }
    if (S_ISREG(st.st_mode)) return PathKind::File;
    if (S_ISDIR(st.st_mode)) return PathKind::Directory;
    return PathKind::Other;
}

QString PathKindProblem(PathKind kind, int error) {
    switch (kind) {
        case PathKind::Missing: {
            if (error == 0 || error == ENOENT || error == ENOTDIR) return QStringLiteral("no such file or directory");
            QString text = QString::fromLocal8Bit(std::strerror(error));
            if (!text.isEmpty()) text[0] = text[0].toLower();
            return text;
        }
        case PathKind::Other: return QStringLiteral("not a regular file");
        default: return {};
    }
}

bool FileExists(const QString& path) {
    if (path.isEmpty()) return false;
    uint64_t size = 0;
    // By the path's bytes, so a name that is not UTF-8 is found.
    return static_cast<bool>(OpenRegularFile(ToAnsi(path).constData(), size));
}

}  // namespace tessel::platform
