// Where a ZIP archive lies in a file, for the outer-archive locator.
#include <cstring>
#include <vector>

#include "archivers/kit/archive_probe.h"
#include "archivers/kit/le_bytes.h"
#include "archivers/zip/zip_records.h"

namespace tessel::arc {

namespace {

// ZIP records: archivers/zip/zip_records.h.
namespace zr = zip_record;

bool HasSignature(const FileReader& file, uint64_t pos, const unsigned char* sig) {
    unsigned char b[4];
    return file.readExact(pos, b, 4) && std::memcmp(b, sig, 4) == 0;
}

// The ZIP archive whose end record lies in the file's last 64 KiB: it begins
// at its first local header, or at its directory when it has no entries.
std::optional<ArchiveExtent> ZipAt(const FileReader& file, uint64_t eocd, const LeView& e) {
    uint64_t end = eocd + zr::eocd::kSize + e[zr::eocd::kCommentLen];
    if (end > file.size()) return std::nullopt;
    uint64_t cdSize = e[zr::eocd::kCdSize];
    uint64_t cdOffset = e[zr::eocd::kCdOffset];
    uint64_t cdEnd = eocd;  // where the directory stops: the end record or the Zip64 records
    constexpr uint64_t kZip64Records = zr::locator::kSize + zr::eocd64::kSize;
    if (eocd >= kZip64Records && HasSignature(file, eocd - zr::locator::kSize, zr::locator::kSig)) {
        unsigned char z[zr::eocd64::kSize];
        const uint64_t at = eocd - kZip64Records;
        // Locator bytes without their Zip64 end record (the end of a member's
        // name, say) leave the classic fields in force.
        if (file.readExact(at, z, sizeof z) && std::memcmp(z, zr::eocd64::kSig, 4) == 0) {
            const LeView v(z, sizeof z);
            cdSize = v[zr::eocd64::kCdSize];
            cdOffset = v[zr::eocd64::kCdOffset];
            cdEnd = at;
        }
    }
    if (cdSize > cdEnd) return std::nullopt;
    const uint64_t cdStart = cdEnd - cdSize;
    if (cdOffset > cdStart) return std::nullopt;
    const uint64_t shift = cdStart - cdOffset;  // a stub the offsets do not count
    if (e[zr::eocd::kEntries] == 0 && cdSize == 0) return ArchiveExtent{cdStart, end};
    unsigned char entry[zr::central::kSize];
    if (!file.readExact(cdStart, entry, sizeof entry) || std::memcmp(entry, zr::central::kSig, 4) != 0) {
        return std::nullopt;
    }
    const uint64_t local = uint64_t{LeView(entry, sizeof entry)[zr::central::kLocalOffset]} + shift;
    if (local == uint64_t{zr::kSat32} + shift) return ArchiveExtent{shift, end};  // in a Zip64 extra
    if (!HasSignature(file, local, zr::local::kSig)) return std::nullopt;
    return ArchiveExtent{local, end};
}

}  // namespace

// The archive of the last end record that checks out.
std::optional<ArchiveExtent> FindZipArchive(const FileReader& file) {
    constexpr uint64_t kTail = zr::eocd::kSize + 0xFFFF;
    const uint64_t from = file.size() > kTail ? file.size() - kTail : 0;
    std::vector<unsigned char> tail(static_cast<size_t>(file.size() - from));
    if (tail.size() < zr::eocd::kSize || !file.readExact(from, tail.data(), tail.size())) return std::nullopt;
    // The last end record that checks out, searched from the end.
    for (size_t i = tail.size() - zr::eocd::kSize + 1; i-- > 0;) {
        if (tail[i] != 'P' || std::memcmp(&tail[i], zr::eocd::kSig, 4) != 0) continue;
        if (auto c = ZipAt(file, from + i, LeView(&tail[i], zr::eocd::kSize))) return c;
    }
    return std::nullopt;
}

bool ZipStartsFile(const FileReader& file) {
    const std::optional<ArchiveExtent> zip = FindZipArchive(file);
    return zip && zip->start == 0;
}

}  // namespace tessel::arc
