#include "cli/cabinet_set_key.h"

#include <QFileInfo>

#include <unistd.h>

#include <cstring>

#include "archivers/cab/cab_header.h"
#include "platform/text_codec.h"
#include "util/regular_file.h"

namespace tessel::cli {

std::optional<QString> CabinetSetKey(const QString& path) {
    // Only names a cabinet set is written under; other archives are not opened.
    if (!path.endsWith(QStringLiteral(".cab"), Qt::CaseInsensitive)) return std::nullopt;
    uint64_t size = 0;
    const int fd = OpenRegularFile(platform::ToAnsi(path).constData(), size);
    if (fd < 0) return std::nullopt;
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
