#include "archivers/cab/cab_layout.h"

#include <bit>
#include <cstring>

namespace tessel::arc::cab {

namespace {

uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// CFHEADER (36 bytes):
//   0 "MSCF"   4 reserved   8 u32 cabinet size   12 reserved
//  16 u32 first file record offset   20 reserved   24 minor, major version
//  26 u16 folder count   28 u16 file count   30 u16 flags   32 u16 set id
//  34 u16 index in set
// then, with kHasReserve: u16 header reserve, u8 folder reserve, u8 data reserve,
// the header reserve bytes; with kHasPrevious: previous cabinet name and disk
// name, NUL-terminated; with kHasNext: next cabinet name and disk name.
constexpr size_t kHeaderSize = 36;
constexpr size_t kFieldFilesOffset = 16;
constexpr size_t kFieldFolderCount = 26;
constexpr size_t kFieldFileCount = 28;
constexpr size_t kFieldFlags = 30;
constexpr size_t kFieldSetId = 32;
constexpr size_t kFieldIndex = 34;
constexpr size_t kReserveSize = 4;

// CFFOLDER (8 bytes, then the folder reserve):
//   0 u32 first data block offset   4 u16 block count   6 u16 compression type
constexpr size_t kFolderSize = 8;
constexpr size_t kFieldDataOffset = 0;
constexpr size_t kFieldBlockCount = 4;
constexpr size_t kFieldType = 6;

// CFFILE (16 bytes, then the NUL-terminated name):
//   0 u32 size   4 u32 offset in the folder   8 u16 folder index   10 date
//  12 time   14 attributes
constexpr size_t kFileSize = 16;
constexpr size_t kFieldFolderIndex = 8;
constexpr size_t kMaxName = 256;

// CFDATA: 0 u32 checksum   4 u16 packed size   6 u16 unpacked size.
constexpr size_t kFieldChecksum = 0;
constexpr size_t kFieldPacked = 4;
constexpr size_t kFieldUnpacked = 6;

// A NUL-terminated string of at most kMaxName bytes at offset; advances it.
bool ReadString(const FileReader& file, uint64_t& offset, std::string& out) {
    char buf[kMaxName];
    const size_t got = file.readAt(offset, buf, sizeof buf);
    const void* nul = std::memchr(buf, 0, got);
    if (nul == nullptr) return false;
    const size_t len = static_cast<size_t>(static_cast<const char*>(nul) - buf);
    out.assign(buf, len);
    offset += len + 1;
    return true;
}

}  // namespace

bool CabinetLayout::firstFolderContinued() const {
    for (uint16_t i : fileFolderIndex) {
        if (i == kContinuedFromPrevious || i == kContinuedBothWays) return true;
    }
    return false;
}

bool CabinetLayout::lastFolderContinues() const {
    for (uint16_t i : fileFolderIndex) {
        if (i == kContinuedToNext || i == kContinuedBothWays) return true;
    }
    return false;
}

std::optional<CabinetLayout> ReadLayout(const FileReader& file, uint64_t base) {
    unsigned char h[kHeaderSize];
    if (!file.readExact(base, h, sizeof h) || std::memcmp(h, "MSCF", 4) != 0) return std::nullopt;
    CabinetLayout c;
    c.base = base;
    c.flags = Le16(h + kFieldFlags);
    c.setId = Le16(h + kFieldSetId);
    c.index = Le16(h + kFieldIndex);
    const uint16_t folderCount = Le16(h + kFieldFolderCount);
    const uint16_t fileCount = Le16(h + kFieldFileCount);
    uint64_t at = base + kHeaderSize;
    uint8_t folderReserve = 0;
    if (c.flags & kHasReserve) {
        unsigned char r[kReserveSize];
        if (!file.readExact(at, r, sizeof r)) return std::nullopt;
        folderReserve = r[2];
        c.dataReserve = r[3];
        at += kReserveSize + Le16(r);
    }
    std::string disk;
    if ((c.flags & kHasPrevious) && !(ReadString(file, at, c.previousName) && ReadString(file, at, disk))) {
        return std::nullopt;
    }
    if ((c.flags & kHasNext) && !(ReadString(file, at, c.nextName) && ReadString(file, at, disk))) {
        return std::nullopt;
    }
    c.folders.reserve(folderCount);
    for (uint16_t i = 0; i < folderCount; ++i) {
        unsigned char f[kFolderSize];
        if (!file.readExact(at, f, sizeof f)) return std::nullopt;
        c.folders.push_back({Le32(f + kFieldDataOffset), Le16(f + kFieldBlockCount), Le16(f + kFieldType)});
        at += kFolderSize + folderReserve;
    }
    at = base + Le32(h + kFieldFilesOffset);
    c.fileFolderIndex.reserve(fileCount);
    for (uint16_t i = 0; i < fileCount; ++i) {
        unsigned char f[kFileSize];
        std::string name;
        if (!file.readExact(at, f, sizeof f)) return std::nullopt;
        at += kFileSize;
        if (!ReadString(file, at, name)) return std::nullopt;
        c.fileFolderIndex.push_back(Le16(f + kFieldFolderIndex));
    }
    return c;
}

BlockHeader ParseBlockHeader(const unsigned char* p) {
    return {Le32(p + kFieldChecksum), Le16(p + kFieldPacked), Le16(p + kFieldUnpacked)};
}

uint32_t BlockChecksum(const unsigned char* data, size_t n, uint32_t seed) {
    static_assert(std::endian::native == std::endian::little, "the 64-bit fold reads words as stored");
    // Whole words XOR together in any grouping: fold 64-bit loads, then halves.
    uint64_t wide = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, data + i, 8);
        wide ^= w;
    }
    uint32_t sum = seed ^ static_cast<uint32_t>(wide) ^ static_cast<uint32_t>(wide >> 32);
    for (; i + 4 <= n; i += 4) sum ^= Le32(data + i);
    // The 1 to 3 bytes left count with the first byte highest.
    uint32_t tail = 0;
    for (; i < n; ++i) tail = (tail << 8) | data[i];
    return sum ^ tail;
}

bool BlockChecksumMatches(const BlockHeader& h, const unsigned char* headerSizes, const unsigned char* data) {
    if (h.checksum == 0) return true;
    return BlockChecksum(headerSizes, 4, BlockChecksum(data, h.packed, 0)) == h.checksum;
}

}  // namespace tessel::arc::cab
