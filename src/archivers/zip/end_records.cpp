#include "archivers/zip/end_records.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "archivers/zip/zip_records.h"
#include "archivers/zip/archive_bytes.h"
#include "archivers/zip/zip_headers.h"

namespace tessel::arc::zip {

namespace {

using namespace zip_record;

// Finds the Zip64 end record that the locator before the end record at e
// points to: right before the locator (or where the locator says, for a
// version-2 record of another length). Locator bytes without a Zip64 end
// record (the end of a member's name, say) are no locator.
std::optional<uint64_t> FindZip64End(BlockReader& in, uint64_t e) {
    if (e < locator::kSize + eocd64::kSize || !in.hasSignature(e - locator::kSize, locator::kSig)) {
        return std::nullopt;
    }
    unsigned char loc[locator::kSize];
    if (!in.read(e - locator::kSize, loc, sizeof loc)) return std::nullopt;
    const uint64_t before = e - locator::kSize;
    for (uint64_t pos : {before - eocd64::kSize, LeView(loc, sizeof loc)[locator::kOffset]}) {
        unsigned char z[eocd64::kSize];
        if (pos > before - eocd64::kSize || !in.read(pos, z, sizeof z) || std::memcmp(z, eocd64::kSig, 4) != 0) {
            continue;
        }
        if (Zip64End(LeView(z, sizeof z)).recordSize + eocd64::kSizeCounted == before - pos) return pos;
    }
    return std::nullopt;
}

// Whether a digital signature record fills the directory from p to its end.
bool SignatureFills(BlockReader& in, uint64_t p, uint64_t end) {
    unsigned char h[signature::kSize];
    return p + sizeof h <= end && in.read(p, h, sizeof h) && std::memcmp(h, signature::kSig, 4) == 0 &&
           p + sizeof h + (h[4] | h[5] << 8) == end;
}

// Tools look for the end record in the file's last 64 KiB (its longest comment).
constexpr uint64_t kEndSearch = eocd::kSize + 0xFFFF;

// Checks the end record at e and the central directory it describes.
std::optional<ArchiveSpan> CheckEnd(BlockReader& in, uint64_t e) {
    unsigned char r[EndRecord::kSize];
    if (!in.read(e, r, sizeof r)) return std::nullopt;
    const EndRecord end(LeView(r, sizeof r));
    ArchiveSpan span;
    span.eocd = e;
    span.cdEnd = e;  // the central directory ends where the next record begins
    span.entries = end.entries;
    span.commentCut = e + EndRecord::kSize + end.commentLen > in.size();
    uint64_t cdSize = end.cdSize;
    uint64_t cdOffset = end.cdOffset;
    // Only the end record's own disk number marks the last part of a split
    // archive; the directory's disk and the per-disk count are fields other
    // testers ignore in a one-part archive.
    uint32_t disk = end.disk;
    uint32_t cdDisk = end.cdDisk;
    if (std::optional<uint64_t> z64 = FindZip64End(in, e)) {
        unsigned char z[Zip64End::kSize];
        if (!in.read(*z64, z, sizeof z)) return std::nullopt;
        const Zip64End big(LeView(z, sizeof z));
        span.zip64 = true;
        span.cdEnd = *z64;
        // A classic field that is not saturated must say what the Zip64 one says.
        span.endRecordsDisagree = (end.entries != kSat16 && end.entries != big.entries) ||
                                  (end.cdSize != kSat32 && end.cdSize != big.cdSize) ||
                                  (end.cdOffset != kSat32 && end.cdOffset != big.cdOffset);
        span.entries = big.entries;
        cdSize = big.cdSize;
        cdOffset = big.cdOffset;
        if (end.disk == kSat16 || big.disk != 0) disk = big.disk;
        if (end.cdDisk == kSat16 || big.cdDisk != 0) cdDisk = big.cdDisk;
        if (cdSize <= span.cdEnd && big.encryptsDirectory() && !in.hasSignature(span.cdEnd - cdSize, central::kSig)) {
            span.encryptedDirectory = true;
            span.cdStart = span.cdEnd - cdSize;
            span.stub = cdOffset <= span.cdStart ? span.cdStart - cdOffset : 0;
            return span;
        }
    }
    // Without Zip64 records a field of all ones is the value it says (65,535
    // members are written so).
    span.cdSize = cdSize;
    span.cdOffset = cdOffset;
    span.disk = disk;
    span.cdDisk = cdDisk;
    span.split = disk != 0;
    if (span.split) {
        // The last part of a split set: its directory and members may begin
        // in earlier parts, so only the end record itself can be checked here.
        if (e + EndRecord::kSize + end.commentLen < in.size() || cdDisk > disk) return std::nullopt;
        if (cdDisk == disk && (cdSize > span.cdEnd || cdOffset != span.cdEnd - cdSize)) return std::nullopt;
        span.cdStart = cdDisk == disk ? span.cdEnd - cdSize : 0;
        return span;
    }
    if (span.entries == 0) {
        // An empty archive: only an end record (behind a stub perhaps), at
        // most a tail of the length other tools search behind it.
        if (cdSize != 0 || cdOffset > span.cdEnd || in.size() - e > kEndSearch) return std::nullopt;
        span.cdStart = span.cdEnd;
        span.stub = span.cdStart - cdOffset;
        return span;
    }
    if (cdSize > span.cdEnd || cdSize < CentralEntry::kSize || span.entries > cdSize / CentralEntry::kSize) {
        return std::nullopt;
    }
    span.cdStart = span.cdEnd - cdSize;
    if (cdOffset > span.cdStart) return std::nullopt;
    span.stub = span.cdStart - cdOffset;
    // Walk the first entries; a short directory must end exactly at its end record.
    constexpr uint64_t kWalk = 64;
    uint64_t p = span.cdStart;
    const uint64_t walk = std::min(span.entries, kWalk);
    for (uint64_t i = 0; i < walk; ++i) {
        unsigned char h[CentralEntry::kSize];
        if (p + CentralEntry::kSize > span.cdEnd || !in.read(p, h, sizeof h) || std::memcmp(h, central::kSig, 4) != 0) {
            return std::nullopt;
        }
        const CentralEntry entry(LeView(h, sizeof h));
        if (i == 0 && entry.localOffset != kSat32 && !in.hasSignature(entry.localOffset + span.stub, local::kSig)) {
            return std::nullopt;
        }
        p += entry.length();
    }
    if (walk == span.entries && p < span.cdEnd && SignatureFills(in, p, span.cdEnd)) p = span.cdEnd;
    if (p > span.cdEnd || (walk == span.entries && p != span.cdEnd)) return std::nullopt;
    return span;
}

// Calls found(pos) for each occurrence of sig, from the file's end backwards
// (or its start forwards), until found returns true; backwards, positions
// below *floor (when given, and as it is moved) end the scan.
template <typename F>
bool ScanFor(const FileReader& file, const unsigned char* sig, bool backwards, F found,
             const uint64_t* floor = nullptr) {
    constexpr size_t kBlock = 1 << 20;
    const uint64_t size = file.size();
    if (size < 4) return false;
    std::vector<unsigned char> buf(static_cast<size_t>(std::min<uint64_t>(kBlock, size)) + 3);
    const uint64_t blocks = (size + kBlock - 1) / kBlock;
    for (uint64_t k = 0; k < blocks; ++k) {
        const uint64_t b = backwards ? blocks - 1 - k : k;
        const uint64_t start = b * kBlock;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlock + 3, size - start));
        const size_t got = file.readAt(start, buf.data(), want);
        if (got < 4) continue;
        const size_t last = got - 4;
        for (size_t n = 0; n <= last; ++n) {
            const size_t i = backwards ? last - n : n;
            if (backwards && floor != nullptr && start + i < *floor) return false;
            if (buf[i] == sig[0] && std::memcmp(&buf[i], sig, 4) == 0 && found(start + i)) return true;
        }
    }
    return false;
}

}  // namespace

std::optional<ArchiveSpan> FindArchive(const FileReader& file) {
    const ArchiveBytes bytes(file, 0);
    BlockReader in(bytes);
    std::optional<ArchiveSpan> span;
    uint64_t floor = 0;  // below it no comment reaches the record found
    ScanFor(
        file, eocd::kSig, true,
        [&](uint64_t pos) {
            if (!span) {
                span = CheckEnd(in, pos);
                if (span) floor = span->eocd > kEndSearch ? span->eocd - kEndSearch : 0;
                return false;
            }
            unsigned char r[EndRecord::kSize];
            if (!in.read(pos, r, sizeof r)) return false;
            if (pos + EndRecord::kSize + EndRecord(LeView(r, sizeof r)).commentLen <= span->eocd) return false;
            if (std::optional<ArchiveSpan> outer = CheckEnd(in, pos)) {
                span = outer;
                floor = span->eocd > kEndSearch ? span->eocd - kEndSearch : 0;
            }
            return false;
        },
        &floor);
    if (span && span->entries == 0 && !span->split) {
        // Other bytes around an empty archive are its stub and tail; ZIP records there are not. Only
        // records whose sizes fit count: a stub's code may hold the signatures as constants.
        const uint64_t e = span->eocd;
        auto localFits = [&](uint64_t pos) {
            unsigned char h[LocalHeader::kSize];
            if (!file.readExact(pos, h, sizeof h)) return false;
            const LeView v(h, sizeof h);
            const LocalHeader l(v);
            const uint64_t data = (l.flags & kFlagDescriptor) != 0 ? 0 : l.csize;
            return v[local::kVersionNeeded] <= 100 && l.nameLen > 0 && pos + l.length() + data <= file.size();
        };
        auto endFits = [&](uint64_t pos) {
            unsigned char r[EndRecord::kSize];
            if (pos == e || !file.readExact(pos, r, sizeof r)) return false;
            const EndRecord other(LeView(r, sizeof r));
            return other.entriesHere <= other.entries && uint64_t{other.cdOffset} + other.cdSize <= pos;
        };
        span->emptyDenied = ScanFor(file, local::kSig, false, localFits) || ScanFor(file, eocd::kSig, false, endFits);
    }
    return span;
}

bool HasLocalHeader(const FileReader& file) {
    return ScanFor(file, local::kSig, false, [&](uint64_t pos) {
        unsigned char h[LocalHeader::kSize];
        if (!file.readExact(pos, h, sizeof h)) return false;
        const LeView v(h, sizeof h);
        const LocalHeader header(v);
        return v[local::kVersionNeeded] <= 100 && header.nameLen > 0 &&
               pos + LocalHeader::kSize + header.nameLen <= file.size();
    });
}

bool HasEndRecord(const FileReader& file) {
    return ScanFor(file, eocd::kSig, true, [&](uint64_t pos) { return pos + EndRecord::kSize <= file.size(); });
}

}  // namespace tessel::arc::zip
