#include "cli/cabinet_set_key.h"

#include <QFileInfo>

#include <unistd.h>

#include <cstring>

#include "archivers/cab/cab_header.h"
#include "platform/text_codec.h"
#include "util/regular_file.h"

namespace tessel::cli {

std::optional<QString> CabinetSetKey(const QString& path, qint64* size) {
    // Only names a cabinet set is written under; other archives are not opened.
    if (!path.endsWith(QStringLiteral(".cab"), Qt::CaseInsensitive)) return std::nullopt;
    // Read only when regular; O_NONBLOCK stays on, since a regular file
    // reads the same with it, which saves two calls per cabinet.
    uint64_t bytes = 0;
    const UniqueFd fd = OpenRegularFileForPread(platform::ToAnsi(path).constData(), bytes);
    if (!fd) return std::nullopt;
    if (size != nullptr) *size = static_cast<qint64>(bytes);
    uint8_t h[arc::cab_header::kSize];
    const ssize_t got = ::pread(fd.get(), h, sizeof h, 0);
    if (got != static_cast<ssize_t>(sizeof h) || std::memcmp(h, "MSCF", 4) != 0) return std::nullopt;
    const arc::LeView v(h, sizeof h);
    if ((v[arc::cab_header::kFlags] & (arc::cab_header::kHasPrevious | arc::cab_header::kHasNext)) == 0) {
        return std::nullopt;
    }
    return QFileInfo(path).absolutePath() + QLatin1Char('\n') + QString::number(v[arc::cab_header::kSetId]);
}

}  // namespace tessel::cli
