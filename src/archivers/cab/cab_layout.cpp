#include "archivers/cab/cab_layout.h"

#include <bit>
#include <cstring>

#include "archivers/cab/cab_header.h"
#include "archivers/kit/le_bytes.h"

namespace tessel::arc::cab {

namespace {

// CFHEADER: archivers/cab/cab_header.h.
namespace header {
using namespace cab_header;
// The reserve sizes that follow with kHasReserve.
constexpr size_t kReserveSize = 4;
constexpr U16 kHeaderReserve{0};
constexpr U8 kFolderReserve{2};
constexpr U8 kDataReserve{3};
}  // namespace header

// CFFOLDER, then the folder reserve bytes:
//   0  u32  offset of the first data block, from the cabinet's start
//   4  u16  data block count
//   6  u16  compression type (method in the low 4 bits)
namespace folder {
constexpr size_t kSize = 8;
constexpr U32 kDataOffset{0};
constexpr U16 kBlockCount{4};
constexpr U16 kType{6};
}  // namespace folder

// CFFILE, then the NUL-terminated name:
//   0  u32  size
//   4  u32  offset in the folder's decoded data
//   8  u16  folder index (or a continuation value)
//  10  u16  date, 12 u16 time, 14 u16 attributes
namespace file {
constexpr size_t kSize = 16;
constexpr U32 kLength{0};
constexpr U32 kOffset{4};
constexpr U16 kFolderIndex{8};
}  // namespace file

// CFDATA, then the data reserve bytes and the packed data:
//   0  u32  checksum (0: none)
//   4  u16  packed size
//   6  u16  unpacked size (0: the block goes on in the next cabinet)
namespace block {
constexpr U32 kChecksum{0};
constexpr U16 kPacked{4};
constexpr U16 kUnpacked{6};
}  // namespace block

constexpr size_t kMaxName = 256;

// A NUL-terminated string of at most kMaxName bytes at offset; advances it.
bool ReadString(const FileReader& f, uint64_t& offset, std::string& out) {
    char buf[kMaxName];
    const size_t got = f.readAt(offset, buf, sizeof buf);
    const void* nul = std::memchr(buf, 0, got);
    if (nul == nullptr) return false;
    const size_t len = static_cast<size_t>(static_cast<const char*>(nul) - buf);
    out.assign(buf, len);
    offset += len + 1;
    return true;
}

}  // namespace

bool CabinetLayout::firstFolderContinued() const {
    for (const FileRecord& f : files) {
        if (f.folderIndex == kContinuedFromPrevious || f.folderIndex == kContinuedBothWays) return true;
    }
    return false;
}

bool CabinetLayout::lastFolderContinues() const {
    for (const FileRecord& f : files) {
        if (f.folderIndex == kContinuedToNext || f.folderIndex == kContinuedBothWays) return true;
    }
    return false;
}

std::optional<CabinetLayout> ReadLayout(const FileReader& f, uint64_t base) {
    uint8_t h[header::kSize];
    if (!f.readExact(base, h, sizeof h) || std::memcmp(h, "MSCF", 4) != 0) return std::nullopt;
    const LeView hv(h, sizeof h);
    CabinetLayout c;
    c.base = base;
    c.flags = hv[header::kFlags];
    c.setId = hv[header::kSetId];
    c.index = hv[header::kIndex];
    uint64_t at = base + header::kSize;
    uint8_t folderReserve = 0;
    if (c.flags & kHasReserve) {
        uint8_t r[header::kReserveSize];
        if (!f.readExact(at, r, sizeof r)) return std::nullopt;
        const LeView rv(r, sizeof r);
        folderReserve = rv[header::kFolderReserve];
        c.dataReserve = rv[header::kDataReserve];
        at += header::kReserveSize + rv[header::kHeaderReserve];
    }
    std::string disk;
    if ((c.flags & kHasPrevious) && !(ReadString(f, at, c.previousName) && ReadString(f, at, disk))) {
        return std::nullopt;
    }
    if ((c.flags & kHasNext) && !(ReadString(f, at, c.nextName) && ReadString(f, at, disk))) {
        return std::nullopt;
    }
    const uint16_t folderCount = hv[header::kFolderCount];
    c.folders.reserve(folderCount);
    for (uint16_t i = 0; i < folderCount; ++i) {
        uint8_t r[folder::kSize];
        if (!f.readExact(at, r, sizeof r)) return std::nullopt;
        const LeView v(r, sizeof r);
        c.folders.push_back({v[folder::kDataOffset], v[folder::kBlockCount], v[folder::kType]});
        at += folder::kSize + folderReserve;
    }
    at = base + hv[header::kFilesOffset];
    const uint16_t fileCount = hv[header::kFileCount];
    c.files.reserve(fileCount);
    for (uint16_t i = 0; i < fileCount; ++i) {
        uint8_t r[file::kSize];
        FileRecord record;
        if (!f.readExact(at, r, sizeof r)) return std::nullopt;
        at += file::kSize;
        if (!ReadString(f, at, record.name)) return std::nullopt;
        const LeView v(r, sizeof r);
        record.size = v[file::kLength];
        record.offset = v[file::kOffset];
        record.folderIndex = v[file::kFolderIndex];
        c.files.push_back(std::move(record));
    }
    return c;
}

BlockHeader ParseBlockHeader(const unsigned char* p) {
    const LeView v(p, kBlockHeaderSize);
    return {v[block::kChecksum], v[block::kPacked], v[block::kUnpacked]};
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
