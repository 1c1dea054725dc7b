#include "archivers/codecs/checksums.h"

#include <isa-l.h>

#include <array>

namespace tessel::arc {

uint32_t Crc32(uint32_t crc, const void* data, size_t n) {
    return crc32_gzip_refl(crc, static_cast<const unsigned char*>(data), n);
}

namespace {

// Slicing by eight: t[s][b] is the CRC of byte b followed by s zero bytes.
struct Crc16Tables {
    std::array<std::array<uint16_t, 256>, 8> t{};
    Crc16Tables() {
        for (unsigned i = 0; i < 256; ++i) {
            uint16_t c = static_cast<uint16_t>(i);
            for (int k = 0; k < 8; ++k) c = static_cast<uint16_t>((c & 1) ? (c >> 1) ^ 0xA001 : c >> 1);
            t[0][i] = c;
        }
        for (unsigned i = 0; i < 256; ++i) {
            for (size_t s = 1; s < 8; ++s)
                t[s][i] = static_cast<uint16_t>((t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF]);
        }
    }
};
const Crc16Tables kCrc16;

}  // namespace

uint16_t Crc16(uint16_t crc, const uint8_t* p, size_t n) {
    const auto& t = kCrc16.t;
    while (n >= 8) {
        const uint16_t a = static_cast<uint16_t>(crc ^ (p[0] | (p[1] << 8)));
        crc = static_cast<uint16_t>(t[7][a & 0xFF] ^ t[6][a >> 8] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^
                                    t[1][p[6]] ^ t[0][p[7]]);
        p += 8;
        n -= 8;
    }
    while (n--) crc = static_cast<uint16_t>((crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF]);
    return crc;
}

}  // namespace tessel::arc
