// The hot loop of the LZSS decoders that read a symbol in one table lookup
// (the lh decoder, ARJ method 4): a stretch of symbols that can reach neither
// the end of the output, nor of the input, nor before the start of the data,
// so that nothing is checked but the table's entries.
//
// Each decoder fills a combined table of 8-byte entries, indexed by the next
// TableBits input bits, read field by field (the loop is bound by its
// instruction count, and a byte or word load needs no shift and mask):
//   byte 0     the bits the symbol takes in all (codes and extra bits)
//   byte 1     flags: kStretchLiteral, kStretchSlow (the symbol does not fit
//              the table: the decoder's own slow path reads it)
//   byte 2     the count of extra bits of the distance
//   byte 3     the bits before those extra bits, or a literal's byte
//   bytes 4-5  the distance's base (8 for a literal, whose copy source is ignored)
//   bytes 6-7  the bytes written
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tessel::arc {

inline constexpr uint64_t kStretchSlow = 0x8000;
inline constexpr uint64_t kStretchLiteral = 0x4000;

inline uint64_t LoadBigEndian64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

// The bit reader both decoders keep in registers: bits holds count valid
// bits from its top, the rest zero; ip is the next input byte not in bits.
// Makes at least 56 bits available from the 8 bytes at ip.
[[gnu::always_inline]] inline void RefillWord(uint64_t& bits, unsigned& count, const uint8_t*& ip) {
    bits |= LoadBigEndian64(ip) >> count;
    ip += (63 - count) >> 3;
    count |= 56;
}

// Decodes n symbols (n > 0) into op, which has room for n of the longest
// copies (plus 16 bytes), from input of which at least 8 * (n + 2) bytes are
// at ip. byteValues is a row of 256 + 16 bytes whose byte i is i (a literal's
// copy source). slow() decodes one kStretchSlow symbol from the at least 56
// bits at hand, through the same bits, count, ip and op, and returns false on
// damage, which ends the stretch with false.
template <unsigned TableBits, class Slow>
[[gnu::always_inline]] inline bool DecodeStretch(const uint64_t* table, const uint8_t* byteValues, uint64_t& bits,
                                                 unsigned& count, const uint8_t*& ip, uint8_t*& op, size_t n,
                                                 Slow&& slow) {
    RefillWord(bits, count, ip);
    uint64_t idx = bits >> (64 - TableBits);
    do {
        const uint64_t e = table[idx];
        if (e & kStretchSlow) [[unlikely]] {
            if (!slow()) return false;
            RefillWord(bits, count, ip);
            idx = bits >> (64 - TableBits);
            continue;
        }
        // At least 56 bits are here and a symbol in the table takes fewer
        // than 32: the next lookup's bits need not wait for the refill.
        const auto* f = reinterpret_cast<const uint8_t*>(table + idx);
        const unsigned take = f[0];
        const unsigned extra = f[2];
        const unsigned before = f[3];  // a literal's byte
        uint16_t base;
        uint16_t adv;
        std::memcpy(&base, f + 4, 2);
        std::memcpy(&adv, f + 6, 2);
        const size_t ev = static_cast<size_t>(((bits << (before & 63)) >> 1) >> (63 - extra));  // 0 for a literal
        const uint64_t shifted = bits << take;
        idx = shifted >> (64 - TableBits);
        count -= take;
        bits = shifted | (LoadBigEndian64(ip) >> count);
        ip += (63 - count) >> 3;
        count |= 56;
        const size_t dist = base + ev;
        // A literal is copied from the row of byte values: a load from the
        // output just written would have to wait. (Selected by a mask: the
        // kind of symbol is not predictable.)
        const auto copyFrom = reinterpret_cast<uintptr_t>(op - dist);
        const auto literalFrom = reinterpret_cast<uintptr_t>(byteValues + before);
        const uintptr_t literalMask = 0 - static_cast<uintptr_t>((f[1] >> 6) & 1);
        const auto* src = reinterpret_cast<const uint8_t*>(copyFrom ^ ((copyFrom ^ literalFrom) & literalMask));
        if (adv > 16 || dist < 8) [[unlikely]] {
            if (dist >= 8) {
                for (unsigned i = 0; i < adv; i += 8) std::memcpy(op + i, src + i, 8);
            } else {
                for (unsigned i = 0; i < adv; ++i) op[i] = src[i];  // a run repeats the bytes just written
            }
        } else {
            std::memcpy(op, src, 8);
            std::memcpy(op + 8, src + 8, 8);
        }
        op += adv;
    } while (--n > 0);
    return true;
}

}  // namespace tessel::arc
