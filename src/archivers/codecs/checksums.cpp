#include "archivers/codecs/checksums.h"

#include <isa-l.h>

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

uint16_t Crc16Table(uint16_t crc, const uint8_t* p, size_t n) {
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

#if defined(__x86_64__)
// Carry-less multiplication folds 64 bytes a step into four 16-byte
// accumulators that stay congruent to the data modulo the polynomial; the
// last 16 bytes then go through the table. Bits are reflected (bit i of a
// little-endian 16-byte block is the coefficient of x^(127-i)), and a
// product of two reflected 64-bit values comes out one place short, so the
// constants are x^(n-1) mod P for a fold across n bits.
struct Crc16Fold {
    __m128i by512;  // fold four blocks ahead: x^(512+64-1), x^(512-1)
    __m128i by128;  // fold one block ahead: x^(128+64-1), x^(128-1)

    // x^n mod P (0x8005, not reflected), as a reflected 64-bit value.
    static uint64_t Power(unsigned n) {
        uint32_t r = 1;
        for (unsigned i = 0; i < n; ++i) {
            r <<= 1;
            if (r & 0x10000) r ^= 0x18005;
        }
        uint64_t v = 0;
        for (unsigned d = 0; d < 16; ++d) {
            if (r & (1u << d)) v |= uint64_t{1} << (63 - d);
        }
        return v;
    }
    Crc16Fold()
        : by512(_mm_set_epi64x(static_cast<int64_t>(Power(511)), static_cast<int64_t>(Power(575)))),
          by128(_mm_set_epi64x(static_cast<int64_t>(Power(127)), static_cast<int64_t>(Power(191)))) {}
};

[[gnu::target("pclmul,sse4.1")]] inline __m128i Fold(__m128i acc, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(acc, k, 0x00), _mm_clmulepi64_si128(acc, k, 0x11)), next);
}

[[gnu::target("pclmul,sse4.1")]] uint16_t Crc16Clmul(uint16_t crc, const uint8_t* p, size_t n) {
    static const Crc16Fold k;
    auto load = [](const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    // The running CRC enters as the first two bytes' change.
    __m128i a0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(crc));
    __m128i a1 = load(p + 16);
    __m128i a2 = load(p + 32);
    __m128i a3 = load(p + 48);
    p += 64;
    n -= 64;
    while (n >= 64) {
        a0 = Fold(a0, k.by512, load(p));
        a1 = Fold(a1, k.by512, load(p + 16));
        a2 = Fold(a2, k.by512, load(p + 32));
        a3 = Fold(a3, k.by512, load(p + 48));
        p += 64;
        n -= 64;
    }
    __m128i a = Fold(Fold(Fold(a0, k.by128, a1), k.by128, a2), k.by128, a3);
    while (n >= 16) {
        a = Fold(a, k.by128, load(p));
        p += 16;
        n -= 16;
    }
    alignas(16) uint8_t last[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(last), a);
    return Crc16Table(Crc16Table(0, last, 16), p, n);
}

// Set while the library's constructors run, perhaps before libgcc's own:
// the CPU model is read here first.
const bool kHaveClmul = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}();
#endif

}  // namespace

uint16_t Crc16(uint16_t crc, const uint8_t* p, size_t n) {
#if defined(__x86_64__)
    if (n >= 256 && kHaveClmul) return Crc16Clmul(crc, p, n);
#endif
    return Crc16Table(crc, p, n);
}

}  // namespace tessel::arc
