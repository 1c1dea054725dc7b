#include "archivers/lzh/lzh_header.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "archivers/codecs/checksums.h"
#include "archivers/kit/le_bytes.h"

namespace tessel::arc::lzh {

namespace {

// Level 0 and level 1 headers:
//   0  u8   header size, not counting these first 2 bytes
//   1  u8   checksum: sum of the header's bytes from offset 2 on
//   2  5    method id, e.g. "-lh5-"
//   7  u32  packed size (level 1: extended headers included)
//  11  u32  original size
//  15  u32  MS-DOS time
//  19  u8   attribute (level 1: 0x20)
//  20  u8   level
//  21  u8   name length n
//  22  n    name
//  22+n u16 CRC-16 of the original data
// level 0: extra bytes may follow up to the header size
// level 1: 24+n u8 OS id, then before the header's end u16 size of the first
//          extended header (0: none); each extended header is
//          u8 type, data, u16 size of the next one.
namespace l01 {
constexpr U8 kSize{0};
constexpr U8 kChecksum{1};
constexpr size_t kMethod = 2;
constexpr U32 kPacked{7};
constexpr U32 kOriginal{11};
constexpr U8 kLevel{20};
constexpr U8 kNameLength{21};
constexpr size_t kName = 22;
constexpr size_t kFixed = 22;       // through the name length byte
constexpr size_t kAfterName = 2;    // the CRC-16
constexpr size_t kLevel1Extra = 3;  // OS id and the first extended header size
}  // namespace l01

// Level 2 header (sizes in 16 bits):
//   0  u16  header size, all of it
//   2  5    method id
//   7  u32  packed size (extended headers not included)
//  11  u32  original size
//  15  u32  Unix time
//  19  u8   reserved
//  20  u8   level (2)
//  21  u16  CRC-16 of the original data
//  23  u8   OS id
//  24  u16  size of the first extended header (0: none)
//  26  ...  extended headers: u8 type, data, u16 size of the next one
// Level 3 header (sizes in 32 bits):
//   0  u16  word size (4)
//   2..23   as level 2
//  24  u32  header size, all of it
//  28  u32  size of the first extended header
//  32  ...  extended headers: u8 type, data, u32 size of the next one
// (Method, sizes and level lie where levels 0 and 1 keep them.)
namespace l23 {
constexpr U16 kSize2{0};
constexpr U16 kWordSize3{0};
constexpr U16 kCrc{21};
constexpr U8 kOs{23};
constexpr U32 kSize3{24};
constexpr size_t kFixed2 = 26;
constexpr size_t kFixed3 = 32;
}  // namespace l23

// Extended header types.
constexpr uint8_t kExtHeaderCrc = 0x00;
constexpr uint8_t kExtName = 0x01;
constexpr uint8_t kExtDirectory = 0x02;
// Sizes of files over 4 GiB: u64 packed size, u64 original size, in place of
// the 32-bit fields of the fixed part.
constexpr uint8_t kExtSize64 = 0x42;
constexpr U64 kExtPacked64{0};
constexpr U64 kExtOriginal64{8};
constexpr size_t kExtSize64Length = 16;

// LHa for OS-9/68k writes level 2 headers whose size field leaves out the
// field itself: 2 bytes short. Its OS id tells them apart.
constexpr uint8_t kOsOs9_68k = 'K';

// Slicing-by-8 tables: the CRC runs over every decoded byte, so it must be cheap.

constexpr size_t kMinHeader = l01::kFixed;

HeaderRead Fail(HeaderStatus s, const char* why) {
    HeaderRead r;
    r.status = s;
    r.why = why;
    return r;
}

bool IsMethodChar(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool MethodLooksRight(const uint8_t* h) {
    if (h[2] != '-' || h[6] != '-' || !IsMethodChar(h[5])) return false;
    return (h[3] == 'l' && (h[4] == 'h' || h[4] == 'z')) || (h[3] == 'p' && h[4] == 'm');
}

std::string DirectoryName(const uint8_t* p, size_t n) {
    std::string s(reinterpret_cast<const char*>(p), n);
    std::replace(s.begin(), s.end(), '\xFF', '/');
    return s;
}

// Name and directory found in extended headers.
struct ExtNames {
    bool hasName = false;
    std::string name;
    bool hasDir = false;
    std::string dir;
    bool hasCrc = false;
    size_t crcPos = 0;  // offset of the CRC value inside the header
    uint16_t headerCrc = 0;
    bool hasSize64 = false;
    uint64_t packed64 = 0;
    uint64_t original64 = 0;

    void take(uint8_t type, const uint8_t* data, size_t n, size_t posInHeader) {
        if (type == kExtSize64 && n == kExtSize64Length) {
            const LeView v(data, n);
            hasSize64 = true;
            packed64 = v[kExtPacked64];
            original64 = v[kExtOriginal64];
            return;
        }
        if (type == kExtHeaderCrc && n >= 2 && !hasCrc) {
            hasCrc = true;
            crcPos = posInHeader;
            headerCrc = Le16(data);
        } else if (type == kExtName) {
            hasName = true;
            name.assign(reinterpret_cast<const char*>(data), n);
        } else if (type == kExtDirectory) {
            hasDir = true;
            dir = DirectoryName(data, n);
        }
    }
    void apply(MemberHeader& h) const {
        if (hasSize64) {
            h.packedSize = packed64;
            h.originalSize = original64;
        }
        if (hasName) h.name = name;
        if (hasDir && !dir.empty()) {
            std::string d = dir;
            if (d.back() != '/') d += '/';
            h.name = d + h.name;
        }
    }
};

// The fields every level keeps at the same place.
void FillCommon(MemberHeader& h, const LeView& b, uint64_t offset) {
    h.offset = offset;
    std::memcpy(h.method, b.data() + l01::kMethod, 5);
    h.method[5] = '\0';
    h.packedSize = b[l01::kPacked];
    h.originalSize = b[l01::kOriginal];
    h.level = b[l01::kLevel];
}

HeaderRead ReadLevel01(Source& src, uint64_t offset) {
    const LeView fixed(src.view(offset, kMinHeader), kMinHeader);
    const size_t base = static_cast<size_t>(fixed[l01::kSize]) + 2;
    const size_t nameLen = fixed[l01::kNameLength];
    const int level = fixed[l01::kLevel];
    const size_t need = l01::kFixed + nameLen + l01::kAfterName + (level == 1 ? l01::kLevel1Extra : 0);
    if (base < need) return Fail(HeaderStatus::Broken, "header too short for its name");
    const uint8_t* p = src.view(offset, base);
    if (p == nullptr) return Fail(HeaderStatus::CutShort, "header cut short");
    const LeView b(p, base);
    unsigned sum = 0;
    for (size_t i = 2; i < base; ++i) sum += p[i];
    if (static_cast<uint8_t>(sum) != b[l01::kChecksum]) return Fail(HeaderStatus::Checksum, "header checksum mismatch");

    HeaderRead r;
    MemberHeader& h = r.header;
    FillCommon(h, b, offset);
    h.name = DirectoryName(p + l01::kName, nameLen);
    h.crc = b[U16{l01::kName + nameLen}];
    uint64_t pos = offset + base;
    if (level == 1) {
        h.os = b[U8{l01::kName + nameLen + l01::kAfterName}];
        // Level 1: extended headers follow and count in the packed size. No
        // count bounds the chain: each takes at least 3 bytes of the file.
        uint64_t extTotal = 0;
        uint32_t next = b[U16{base - 2}];
        ExtNames ext;
        while (next != 0) {
            if (next < 3) return Fail(HeaderStatus::Broken, "extended header too short");
            extTotal += next;
            const uint8_t* e = src.view(pos, next);
            if (e == nullptr) return Fail(HeaderStatus::CutShort, "extended header cut short");
            ext.take(e[0], e + 1, next - 3, 0);
            const uint32_t following = Le16(e + next - 2);
            pos += next;
            next = following;
        }
        ext.apply(h);
        if (extTotal > h.packedSize) return Fail(HeaderStatus::Broken, "extended headers exceed the packed size");
        h.packedSize -= extTotal;
    }
    h.dataOffset = pos;
    r.status = HeaderStatus::Ok;
    return r;
}

// Levels 2 and 3 differ only in the width of their length fields.
HeaderRead ReadLevel23(Source& src, uint64_t offset, int level) {
    const size_t width = level == 2 ? 2 : 4;
    const size_t fixed = level == 2 ? l23::kFixed2 : l23::kFixed3;
    const uint8_t* head = src.view(offset, fixed);
    if (head == nullptr) return Fail(HeaderStatus::CutShort, "header cut short");
    const LeView f(head, fixed);
    uint64_t total = 0;
    if (level == 2) {
        total = f[l23::kSize2];
    } else {
        if (f[l23::kWordSize3] != 4) return Fail(HeaderStatus::Broken, "level 3 header with a wrong word size");
        total = f[l23::kSize3];
    }
    if (level == 2 && f[l23::kOs] == kOsOs9_68k) total += 2;
    if (total < fixed) return Fail(HeaderStatus::Broken, "header shorter than its fixed part");
    // Level 3 lengths are 32-bit; a header larger than the window is no real header.
    if (total > Source::kWindow) return Fail(HeaderStatus::Broken, "header too large");
    const uint8_t* b = src.view(offset, static_cast<size_t>(total));
    if (b == nullptr) return Fail(HeaderStatus::CutShort, "header cut short");
    const LeView v(b, static_cast<size_t>(total));

    HeaderRead r;
    MemberHeader& h = r.header;
    FillCommon(h, v, offset);
    h.crc = v[l23::kCrc];
    h.os = v[l23::kOs];
    ExtNames ext;
    size_t pos = fixed;
    uint64_t next = width == 2 ? v[U16{fixed - 2}] : v[U32{fixed - 4}];
    // No count bounds the chain: each extended header takes bytes of the header.
    while (next != 0) {
        if (next < width + 1) return Fail(HeaderStatus::Broken, "extended header too short");
        if (next > total - pos) return Fail(HeaderStatus::Broken, "extended header beyond the header");
        const uint8_t* e = b + pos;
        ext.take(e[0], e + 1, static_cast<size_t>(next) - 1 - width, pos + 1);
        const uint64_t following = width == 2 ? Le16(e + next - 2) : Le32(e + next - 4);
        pos += static_cast<size_t>(next);
        next = following;
    }
    if (ext.hasCrc) {
        static const uint8_t kZero[2] = {0, 0};
        uint16_t crc = Crc16(0, b, ext.crcPos);
        crc = Crc16(crc, kZero, 2);
        crc = Crc16(crc, b + ext.crcPos + 2, static_cast<size_t>(total) - ext.crcPos - 2);
        if (crc != ext.headerCrc) return Fail(HeaderStatus::HeaderCrc, "header CRC mismatch");
    }
    ext.apply(h);
    h.dataOffset = offset + total;
    r.status = HeaderStatus::Ok;
    return r;
}

}  // namespace

bool MemberHeader::isDirectory() const { return std::strcmp(method, "-lhd-") == 0; }

const uint8_t* Source::reload(uint64_t offset, size_t n) {
    if (offset > size() || n > kWindow || n > size() - offset) return nullptr;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(std::max(n, readSize_), size() - offset));
    if (buf_.size() < want) buf_.resize(std::min<uint64_t>(std::max(want, readSize_), size()));
    const size_t got = file_.readAt(offset, buf_.data(), want);
    start_ = offset;
    len_ = got;
    return got >= n ? buf_.data() : nullptr;
}

const uint8_t* Source::viewSome(uint64_t offset, size_t& n) {
    if (offset >= start_ && offset - start_ < len_) {
        n = len_ - static_cast<size_t>(offset - start_);
        return buf_.data() + (offset - start_);
    }
    n = 0;
    if (offset >= size()) return nullptr;
    const uint8_t* p = reload(offset, 1);
    if (p != nullptr) n = len_;
    return p;
}

bool LooksLikeHeader(Source& src, uint64_t offset) {
    const uint8_t* b = src.view(offset, 21);
    return b != nullptr && b[0] != 0 && MethodLooksRight(b) && LeView(b, 21)[l01::kLevel] <= 3;
}

HeaderRead ReadHeader(Source& src, uint64_t offset) {
    const uint8_t* first = src.view(offset, 1);
    if (first == nullptr || first[0] == 0) {
        // The end mark, or an archive whose writer left it out.
        HeaderRead r;
        r.status = HeaderStatus::End;
        return r;
    }
    const uint8_t* b = src.view(offset, kMinHeader);
    if (b == nullptr) return Fail(HeaderStatus::CutShort, "header cut short");
    if (!MethodLooksRight(b)) return Fail(HeaderStatus::Broken, "no method id where a header should be");
    HeaderRead r;
    const int level = LeView(b, kMinHeader)[l01::kLevel];
    switch (level) {
        case 0:
        case 1: r = ReadLevel01(src, offset); break;
        case 2:
        case 3: r = ReadLevel23(src, offset, level); break;
        default: return Fail(HeaderStatus::Broken, "unknown header level");
    }
    return r;
}

FirstHeader FindFirstHeader(Source& src) {
    if (LooksLikeHeader(src, 0)) return {true, 0};
    // A self-extracting stub in front: the first place whose header passes its
    // own checks and whose data lies inside the file. The whole file is searched.
    uint64_t at = 2;
    while (at + 5 <= src.size()) {
        size_t n = 0;
        const uint8_t* p = src.viewSome(at, n);
        if (p == nullptr) break;
        const void* dash = std::memchr(p, '-', n);
        if (dash == nullptr) {
            at += n;
            continue;
        }
        const uint64_t hit = at + static_cast<uint64_t>(static_cast<const uint8_t*>(dash) - p);
        const uint64_t cand = hit - 2;
        if (LooksLikeHeader(src, cand)) {
            HeaderRead r = ReadHeader(src, cand);
            if (r.status == HeaderStatus::Ok && r.header.dataOffset <= src.size() &&
                r.header.packedSize <= src.size() - r.header.dataOffset) {
                return {true, cand};
            }
        }
        at = hit + 1;
    }
    return {};
}

}  // namespace tessel::arc::lzh
