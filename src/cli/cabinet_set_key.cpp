#include "cli/cabinet_set_key.h"

#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "archivers/cab/cab_header.h"
#include "platform/text_codec.h"

namespace tessel::cli {

std::optional<QString> CabinetSetKey(const QString& path, qint64* size) {
    // Only names a cabinet set is written under; other archives are not opened.
    if (!path.endsWith(QStringLiteral(".cab"), Qt::CaseInsensitive)) return std::nullopt;
    // Opened without blocking (a FIFO without a writer would stall the run)
    // and read only when regular; O_NONBLOCK stays on, since a regular file
    // reads the same with it, which saves two calls per cabinet.
    const int fd = ::open(platform::ToAnsi(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    if (size != nullptr) *size = st.st_size;
    uint8_t h[arc::cab_header::kSize];
    const ssize_t got = ::pread(fd, h, sizeof h, 0);
    ::close(fd);
    if (got != static_cast<ssize_t>(sizeof h) || std::memcmp(h, "MSCF", 4) != 0) return std::nullopt;
    const arc::LeView v(h, sizeof h);
    if ((v[arc::cab_header::kFlags] & (arc::cab_header::kHasPrevious | arc::cab_header::kHasNext)) == 0) {
        return std::nullopt;
    }
    return QFileInfo(path).absolutePath() + QLatin1Char('\n') + QString::number(v[arc::cab_header::kSetId]);
}

}  // namespace tessel::cli
