#include "archivers/arj/arj_headers.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "archivers/codecs/checksums.h"
#include "archivers/kit/le_bytes.h"
#include "archivers/kit/signature_scan.h"

namespace tessel::arc::arj {

namespace {

// A header on disk:
//   0  u16  id 0x60 0xEA
//   2  u16  basic header size (0: the end of the archive), at most 2600
//   4  ...  basic header, laid out below
//   4+size  u32  CRC-32 of the basic header
//   then extended headers: u16 size (0 ends them), data, u32 CRC-32 of the data
constexpr U16 kBasicSize{2};
constexpr size_t kBasicStart = 4;

// The basic header, offsets from its first byte:
//   0  u8   size of the fixed part (first_hdr_size), at least 30
//   1  u8   archiver version      2  u8  minimum version to extract
//   3  u8   host OS               4  u8  flags
//   5  u8   method (main header: security version)
//   6  u8   file type             7  u8  reserved
//   8  u32  modification time
//  12  u32  packed size          16  u32  original size
//  20  u32  CRC-32 of the original data
//  24  u16  name position        26  u16  access mode
//  28  u8   first chapter        29  u8   last chapter
//  30  u32  position in the file (only with the "began in the previous volume" flag)
//  then from the fixed part's end: name NUL, comment NUL
namespace basic {
constexpr U8 kFirstSize{0};
constexpr U8 kVersion{1};
constexpr U8 kMinVersion{2};
constexpr U8 kHostOs{3};
constexpr U8 kFlags{4};
constexpr U8 kMethod{5};
constexpr U8 kFileType{6};
constexpr U32 kPacked{12};
constexpr U32 kOriginal{16};
constexpr U32 kCrc{20};
constexpr U32 kExtFilePos{30};
}  // namespace basic

}  // namespace

HeaderStatus ReadHeader(const FileReader& file, uint64_t offset, Header& h) {
    h = Header{};
    h.offset = offset;
    unsigned char head[4];
    const size_t got = file.readAt(offset, head, sizeof head);
    if (got == 0) return HeaderStatus::Missing;
    if (got < 2) return HeaderStatus::Cut;
    if (head[0] != kId0 || head[1] != kId1) return HeaderStatus::NoId;
    if (got < 4) return HeaderStatus::Cut;
    h.basicSize = LeView(head, sizeof head)[kBasicSize];
    if (h.basicSize == 0) return HeaderStatus::End;
    if (h.basicSize > kMaxBasicSize || h.basicSize < kFixedFieldsSize) return HeaderStatus::Oversized;

    unsigned char basic[kMaxBasicSize + 4];
    if (!file.readExact(offset + kBasicStart, basic, h.basicSize + 4u)) return HeaderStatus::Cut;
    const LeView b(basic, h.basicSize);
    if (Crc32(0, basic, h.basicSize) != Le32(basic + h.basicSize)) return HeaderStatus::BadCrc;

    h.firstSize = b[basic::kFirstSize];
    h.version = b[basic::kVersion];
    h.minVersion = b[basic::kMinVersion];
    h.hostOs = b[basic::kHostOs];
    h.flags = b[basic::kFlags];
    h.method = b[basic::kMethod];
    h.fileType = b[basic::kFileType];
    h.packedSize = b[basic::kPacked];
    h.originalSize = b[basic::kOriginal];
    h.crc = b[basic::kCrc];
    if (h.firstSize < kFixedFieldsSize || h.firstSize > h.basicSize) return HeaderStatus::Inconsistent;
    if ((h.flags & kFlagExtFile) && h.firstSize >= basic::kExtFilePos.end()) h.extFilePos = b[basic::kExtFilePos];

    // Name and comment: two NUL-terminated texts after the fixed part.
    const char* text = reinterpret_cast<const char*>(basic) + h.firstSize;
    size_t left = h.basicSize - h.firstSize;
    const void* nul = std::memchr(text, 0, left);
    if (nul == nullptr) return HeaderStatus::Inconsistent;
    h.name.assign(text, static_cast<const char*>(nul) - text);
    left -= h.name.size() + 1;
    text += h.name.size() + 1;
    nul = std::memchr(text, 0, left);
    if (nul == nullptr) return HeaderStatus::Inconsistent;
    h.comment.assign(text, static_cast<const char*>(nul) - text);

    // Extended headers: size, data, CRC-32 of the data; a zero size ends them.
    uint64_t pos = offset + kBasicStart + h.basicSize + 4;
    std::vector<unsigned char> ext;
    for (;;) {
        unsigned char sizeBytes[2];
        if (!file.readExact(pos, sizeBytes, 2)) return HeaderStatus::Cut;
        const uint16_t extSize = Le16(sizeBytes);
        pos += 2;
        if (extSize == 0) break;
        ext.resize(extSize + 4u);
        if (!file.readExact(pos, ext.data(), ext.size())) return HeaderStatus::Cut;
        if (Crc32(0, ext.data(), extSize) != Le32(ext.data() + extSize)) return HeaderStatus::BadExtCrc;
        pos += ext.size();
    }
    h.dataOffset = pos;
    return HeaderStatus::Ok;
}

bool PlausibleMainHeader(const unsigned char* p, size_t avail) {
    if (avail < kBasicStart || p[0] != kId0 || p[1] != kId1) return false;
    const uint16_t size = LeView(p, avail)[kBasicSize];
    if (size < kFixedFieldsSize || size > kMaxBasicSize || avail < kBasicStart + size + 4u) return false;
    const LeView b(p + kBasicStart, size);
    if (b[basic::kFirstSize] < kFixedFieldsSize || b[basic::kFirstSize] > size || b[basic::kFileType] != kTypeMain) {
        return false;
    }
    return Crc32(0, b.data(), size) == Le32(b.data() + size);
}

std::optional<uint64_t> FindMainHeader(const FileReader& file) {
    unsigned char head[2];
    if (file.readExact(0, head, 2) && head[0] == kId0 && head[1] == kId1) {
        return 0;  // a plain archive: its own header checks decide from here
    }
    // Self-extracting: the first place in the whole file that passes the checks.
    std::optional<uint64_t> found;
    ScanFor(file, kId0, 4 + kMaxBasicSize + 4, [&](uint64_t pos, const unsigned char* p, size_t n) {
        if (PlausibleMainHeader(p, n)) found = pos;
        return found.has_value();
    });
    return found;
}

}  // namespace tessel::arc::arj
