/*
 * Builds the lh decoder's one-lookup table. For each 10-bit prefix it stores a literal, a whole
 * copy (length, total bits, extra-bit count and distance base), or kSlow, which sends the decoder
 * to the separate tables. It walks the literal/length codes and, for each copy code short enough,
 * the position codes that fit in the bits that remain. Both walks use the canonical codes
 * Table::build produced.
 */
#include "archivers/codecs/lh_tables.h"

#include <array>

namespace tessel::arc::lh {

namespace {

constexpr auto kByteValuesRow = [] {
    // 256 plus 16 bytes, so a 16-byte copy from the row at any byte value stays in bounds; the
    // last 16 bytes stay zero.
    std::array<uint8_t, 256 + 16> r{};
    for (unsigned i = 0; i < 256; ++i) r[i] = static_cast<uint8_t>(i);
    return r;
}();

uint64_t LiteralEntry(unsigned byte, unsigned len) {
    // A distance base of 8 keeps a literal on the decoder's 16-byte-copy path; the literal bit
    // picks this row as the source, and one byte is written.
    return len | kFLiteral | (uint64_t{len} << 16) | (uint64_t{byte} << 24) | (uint64_t{8} << 32) | (uint64_t{1} << 48);
}

uint64_t CopyEntry(unsigned length, unsigned codeBits, unsigned extra, unsigned base) {
    return (codeBits + extra) | (uint64_t{extra} << 8) | (uint64_t{codeBits} << 16) | (uint64_t{base} << 32) |
           (uint64_t{length} << 48);
}

}  // namespace

const uint8_t* const kByteValues = kByteValuesRow.data();

void BuildCombined(uint64_t* table, const CodeLengths& c, const CodeLengths& p, const uint32_t* positions) {
    auto fill = [&](unsigned from, unsigned count, uint64_t v) { std::fill_n(table + from, count, v); };
    auto forC = [&](unsigned sym, unsigned len, uint32_t code) {
        if (len > kFBits) {
            table[code >> (len - kFBits)] = kSlow;
            return;
        }
        const unsigned rem = kFBits - len;
        // Example: the 4-bit length code 1010 leaves rem 6 and covers slots 640..703; a 3-bit
        // position code 011 inside it fills slots 664..671.
        const unsigned from = code << rem;
        if (sym < 256) {
            fill(from, 1u << rem, LiteralEntry(sym, len));
            return;
        }
        // A copy: where its position code is longer than the rest of the
        // prefix, the separate tables decode it.
        fill(from, 1u << rem, kSlow);
        auto forP = [&](unsigned ps, unsigned plen, uint32_t pcode) {
            // Slots whose position code does not fit stay kSlow from the fill above.
            if (plen > rem) return;
            const uint32_t v = positions[ps];
            fill(from | (pcode << (rem - plen)), 1u << (rem - plen),
                 CopyEntry(sym - 253, len + plen, (v >> 8) & 0x1F, v >> 16));
        };
        if (p.single >= 0) {
            forP(static_cast<unsigned>(p.single), 0, 0);
            return;
        }
        for (unsigned ps = 0; ps < p.count; ++ps) {
            if (p.lengths[ps] != 0) forP(ps, p.lengths[ps], p.codes[ps]);
        }
    };
    if (c.single >= 0) {
        forC(static_cast<unsigned>(c.single), 0, 0);
        return;
    }
    for (unsigned sym = 0; sym < c.count; ++sym) {
        if (c.lengths[sym] != 0) forC(sym, c.lengths[sym], c.codes[sym]);
    }
}

}  // namespace tessel::arc::lh
