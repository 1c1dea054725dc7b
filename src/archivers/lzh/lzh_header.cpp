#include "archivers/lzh/lzh_header.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tessel::arc::lzh {

namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Slicing-by-8 tables: the CRC runs over every decoded byte, so it must be cheap.
struct CrcTables {
    std::array<std::array<uint16_t, 256>, 8> t{};
    CrcTables() {
        for (unsigned i = 0; i < 256; ++i) {
            uint16_t c = static_cast<uint16_t>(i);
            for (int k = 0; k < 8; ++k) c = static_cast<uint16_t>((c & 1) ? (c >> 1) ^ 0xA001 : c >> 1);
            t[0][i] = c;
        }
        for (unsigned i = 0; i < 256; ++i) {
            for (size_t s = 1; s < 8; ++s) t[s][i] = static_cast<uint16_t>((t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF]);
        }
    }
};
const CrcTables kCrc;

constexpr size_t kMinHeader = 22;  // through the level 0/1 name length byte
// Real writers put a handful of extended headers on a member; a chain longer
// than this is damage, and the bound keeps the search for a header linear.
constexpr int kMaxExtHeaders = 256;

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

    void take(uint8_t type, const uint8_t* data, size_t n, size_t posInHeader) {
        if (type == 0x00 && n >= 2 && !hasCrc) {
            hasCrc = true;
            crcPos = posInHeader;
            headerCrc = Le16(data);
        } else if (type == 0x01) {
            hasName = true;
            name.assign(reinterpret_cast<const char*>(data), n);
        } else if (type == 0x02) {
            hasDir = true;
            dir = DirectoryName(data, n);
        }
    }
    void apply(MemberHeader& h) const {
        if (hasName) h.name = name;
        if (hasDir && !dir.empty()) {
            std::string d = dir;
            if (d.back() != '/') d += '/';
            h.name = d + h.name;
        }
    }
};

void FillCommon(MemberHeader& h, const uint8_t* b, uint64_t offset) {
    h.offset = offset;
    std::memcpy(h.method, b + 2, 5);
    h.method[5] = '\0';
    h.packedSize = Le32(b + 7);
    h.originalSize = Le32(b + 11);
    h.level = b[20];
}

HeaderRead ReadLevel01(Source& src, uint64_t offset) {
    const uint8_t* b = src.view(offset, kMinHeader);
    const size_t base = static_cast<size_t>(b[0]) + 2;
    const size_t nameLen = b[21];
    const int level = b[20];
    const size_t need = kMinHeader + nameLen + 2 + (level == 1 ? 3 : 0);
    if (base < need) return Fail(HeaderStatus::Broken, "header too short for its name");
    b = src.view(offset, base);
    if (b == nullptr) return Fail(HeaderStatus::CutShort, "header cut short");
    unsigned sum = 0;
    for (size_t i = 2; i < base; ++i) sum += b[i];
    if (static_cast<uint8_t>(sum) != b[1]) return Fail(HeaderStatus::Checksum, "header checksum mismatch");

    HeaderRead r;
    MemberHeader& h = r.header;
    FillCommon(h, b, offset);
    h.name = DirectoryName(b + 22, nameLen);
    h.crc = Le16(b + 22 + nameLen);
    uint64_t pos = offset + base;
    if (level == 1) {
        // Level 1: extended headers follow and count in the packed size.
        uint64_t extTotal = 0;
        uint32_t next = Le16(b + base - 2);
        ExtNames ext;
        for (int count = 0; next != 0; ++count) {
            if (count == kMaxExtHeaders) return Fail(HeaderStatus::Broken, "too many extended headers");
            if (next < 3) return Fail(HeaderStatus::Broken, "extended header too short");
            extTotal += next;
            if (extTotal > h.packedSize) return Fail(HeaderStatus::Broken, "extended headers exceed the packed size");
            const uint8_t* e = src.view(pos, next);
            if (e == nullptr) return Fail(HeaderStatus::CutShort, "extended header cut short");
            ext.take(e[0], e + 1, next - 3, 0);
            const uint32_t following = Le16(e + next - 2);
            pos += next;
            next = following;
        }
        ext.apply(h);
        h.packedSize -= extTotal;
    }
    h.dataOffset = pos;
    r.status = HeaderStatus::Ok;
    return r;
}

// Levels 2 and 3 differ only in the width of their length fields.
HeaderRead ReadLevel23(Source& src, uint64_t offset, int level) {
    const size_t width = level == 2 ? 2 : 4;
    const size_t fixed = level == 2 ? 26 : 32;
    const uint8_t* b = src.view(offset, fixed);
    if (b == nullptr) return Fail(HeaderStatus::CutShort, "header cut short");
    uint64_t total = 0;
    if (level == 2) {
        total = Le16(b);
    } else {
        if (Le16(b) != 4) return Fail(HeaderStatus::Broken, "level 3 header with a wrong word size");
        total = Le32(b + 24);
    }
    if (total < fixed) return Fail(HeaderStatus::Broken, "header shorter than its fixed part");
    // Level 3 lengths are 32-bit; a header larger than the window is no real header.
    if (total > Source::kWindow) return Fail(HeaderStatus::Broken, "header too large");
    b = src.view(offset, static_cast<size_t>(total));
    if (b == nullptr) return Fail(HeaderStatus::CutShort, "header cut short");

    HeaderRead r;
    MemberHeader& h = r.header;
    FillCommon(h, b, offset);
    h.crc = Le16(b + 21);
    ExtNames ext;
    size_t pos = fixed;
    uint64_t next = width == 2 ? Le16(b + fixed - 2) : Le32(b + fixed - 4);
    for (int count = 0; next != 0; ++count) {
        if (count == kMaxExtHeaders) return Fail(HeaderStatus::Broken, "too many extended headers");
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

uint16_t Crc16(uint16_t crc, const uint8_t* p, size_t n) {
    const auto& t = kCrc.t;
    while (n >= 8) {
        const uint16_t a = static_cast<uint16_t>(crc ^ (p[0] | (p[1] << 8)));
        crc = static_cast<uint16_t>(t[7][a & 0xFF] ^ t[6][a >> 8] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^
                                    t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
        p += 8;
        n -= 8;
    }
    while (n--) crc = static_cast<uint16_t>((crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF]);
    return crc;
}

bool MemberHeader::isDirectory() const { return std::strcmp(method, "-lhd-") == 0; }

const uint8_t* Source::reload(uint64_t offset, size_t n) {
    if (offset > size() || n > kWindow || n > size() - offset) return nullptr;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kWindow, size() - offset));
    if (buf_.size() < want) buf_.resize(std::min<uint64_t>(kWindow, size()));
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
    return b != nullptr && b[0] != 0 && MethodLooksRight(b) && b[20] <= 3;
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
    switch (b[20]) {
        case 0:
        case 1: r = ReadLevel01(src, offset); break;
        case 2:
        case 3: r = ReadLevel23(src, offset, b[20]); break;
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
