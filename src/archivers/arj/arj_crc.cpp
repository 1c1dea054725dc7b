/*
 * Computes the reflected CRC-32 with eight lookup tables built once on first use. Crc32 takes
 * eight bytes per step through all eight tables, then the remaining 0 to 7 bytes through the first
 * table alone.
 */
#include "archivers/arj/arj_crc.h"

#include <array>
#include <bit>
#include <cstring>

namespace tessel::arc::arj {

static_assert(std::endian::native == std::endian::little, "the sliced CRC reads words little-endian");

namespace {

// Eight tables let the loop take eight bytes per step (members are checked in full).
struct Tables {
    std::array<std::array<uint32_t, 256>, 8> t{};
    Tables() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (uint32_t i = 0; i < 256; ++i) {
            // Entry t[s][i] is the CRC effect of byte i followed by s zero bytes, found by pushing
            // the previous level one more byte through t[0].
            for (size_t s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
        }
    }
};

const Tables& TheTables() {
    // The function-local static builds the tables once, on the first call.
    static const Tables tables;
    return tables;
}

}  // namespace

uint32_t Crc32(uint32_t crc, const void* data, size_t n) {
    const auto& t = TheTables().t;
    const auto* p = static_cast<const unsigned char*>(data);
    // Undoing the final inversion lets a returned CRC be passed back in, so
    // Crc32(Crc32(0,a,n),b,m) equals one pass over a then b.
    crc = ~crc;
    while (n >= 8) {
        uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        lo ^= crc;  // little-endian host assumed by the layout of the tables
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        p += 8;
        n -= 8;
    }
    while (n-- > 0) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

}  // namespace tessel::arc::arj
