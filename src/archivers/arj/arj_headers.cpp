#include "archivers/arj/arj_headers.h"

#include <cstring>
#include <vector>

#include "archivers/arj/arj_crc.h"

namespace tessel::arc::arj {

namespace {

uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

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
    h.basicSize = Le16(head + 2);
    if (h.basicSize == 0) return HeaderStatus::End;
    if (h.basicSize > kMaxBasicSize || h.basicSize < kFixedFieldsSize) return HeaderStatus::Oversized;

    unsigned char basic[kMaxBasicSize + 4];
    if (!file.readExact(offset + 4, basic, h.basicSize + 4u)) return HeaderStatus::Cut;
    if (Crc32(0, basic, h.basicSize) != Le32(basic + h.basicSize)) return HeaderStatus::BadCrc;

    h.firstSize = basic[0];
    h.version = basic[1];
    h.minVersion = basic[2];
    h.hostOs = basic[3];
    h.flags = basic[4];
    h.method = basic[5];
    h.fileType = basic[6];
    h.packedSize = Le32(basic + 12);
    h.originalSize = Le32(basic + 16);
    h.crc = Le32(basic + 20);
    if (h.firstSize < kFixedFieldsSize || h.firstSize > h.basicSize) return HeaderStatus::Inconsistent;
    if ((h.flags & kFlagExtFile) && h.firstSize >= kFixedFieldsSize + 4) h.extFilePos = Le32(basic + 30);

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
    uint64_t pos = offset + 4 + h.basicSize + 4;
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
    if (avail < 4 || p[0] != kId0 || p[1] != kId1) return false;
    const uint16_t size = Le16(p + 2);
    if (size < kFixedFieldsSize || size > kMaxBasicSize || avail < 4u + size + 4u) return false;
    const unsigned char* basic = p + 4;
    if (basic[0] < kFixedFieldsSize || basic[0] > size || basic[6] != kTypeMain) return false;
    return Crc32(0, basic, size) == Le32(basic + size);
}

}  // namespace tessel::arc::arj
