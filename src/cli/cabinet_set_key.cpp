#include "cli/cabinet_set_key.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "archivers/cab/cab_header.h"
#include "platform/text_codec.h"
#include "util/regular_file.h"

namespace tessel::cli {

namespace {

// The part of a RAR volume's name its whole set shares: "a" of a.part2.rar,
// a.rar, a.r00 .. a.z99; nothing for other names.
std::optional<QString> RarSetStem(const QString& name) {
    static const QRegularExpression kVolume(QStringLiteral("^(.+?)(?:\\.part\\d+\\.rar|\\.rar|\\.[r-z]\\d\\d)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = kVolume.match(name);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1);
}

bool ReadVint(const uint8_t*& p, const uint8_t* end, uint64_t& v) {
    v = 0;
    for (unsigned shift = 0; p < end && shift < 64; shift += 7) {
        v |= static_cast<uint64_t>(*p & 0x7F) << shift;
        if (!(*p++ & 0x80)) return true;
    }
    return false;
}

// Whether a RAR archive's main header (at the file's start) says it is a volume.
bool RarSaysVolume(const uint8_t* h, size_t n) {
    static constexpr uint8_t kRar4[7] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
    static constexpr uint8_t kRar5[8] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
    if (n >= 12 && std::memcmp(h, kRar4, 7) == 0) return h[7 + 2] == 0x73 && (h[7 + 3] & 0x01);
    if (n < 13 || std::memcmp(h, kRar5, 8) != 0) return false;
    const uint8_t* p = h + 12;
    const uint8_t* end = h + n;
    uint64_t size = 0, type = 0, flags = 0, skip = 0, archive = 0;
    if (!ReadVint(p, end, size) || !ReadVint(p, end, type) || type != 1 || !ReadVint(p, end, flags)) return false;
    if (((flags & 1) && !ReadVint(p, end, skip)) || ((flags & 2) && !ReadVint(p, end, skip))) return false;
    return ReadVint(p, end, archive) && (archive & 1);
}

}  // namespace

std::optional<QString> CabinetSetKey(const QString& path, qint64* size) {
    const QFileInfo info(path);
    const std::optional<QString> rarStem = RarSetStem(info.fileName());
    // Only names a cabinet or RAR set is written under; other archives are not opened.
    if (!rarStem && !path.endsWith(QStringLiteral(".cab"), Qt::CaseInsensitive)) return std::nullopt;
    // Read only when regular; O_NONBLOCK stays on, since a regular file
    // reads the same with it, which saves two calls per cabinet.
    uint64_t bytes = 0;
    const UniqueFd fd = OpenRegularFileForPread(platform::ToAnsi(path).constData(), bytes);
    if (!fd) return std::nullopt;
    if (size != nullptr) *size = static_cast<qint64>(bytes);
    uint8_t h[std::max<size_t>(arc::cab_header::kSize, 32)];
    const ssize_t got = ::pread(fd.get(), h, sizeof h, 0);
    if (rarStem) {
        if (got <= 0 || !RarSaysVolume(h, static_cast<size_t>(got))) return std::nullopt;
        return info.absolutePath() + QStringLiteral("\nrar\n") + *rarStem;
    }
    if (got < static_cast<ssize_t>(arc::cab_header::kSize) || std::memcmp(h, "MSCF", 4) != 0) return std::nullopt;
    const arc::LeView v(h, sizeof h);
    if ((v[arc::cab_header::kFlags] & (arc::cab_header::kHasPrevious | arc::cab_header::kHasNext)) == 0) {
        return std::nullopt;
    }
    return QFileInfo(path).absolutePath() + QLatin1Char('\n') + QString::number(v[arc::cab_header::kSetId]);
}

}  // namespace tessel::cli
