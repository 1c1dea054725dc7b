// Code tables of the lh decoder (lh_decoder.cpp): canonical Huffman lookup
// tables, and the combined table that decodes a whole symbol in one lookup.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace tessel::arc::lh {

// Format limits.
constexpr unsigned kMaxCodeLen = 16;  // no code of any table is longer
constexpr unsigned kNumC = 510;       // 256 literals + copy lengths 3..256
constexpr unsigned kNumT = 19;        // code-length codes: 3 run codes + lengths 1..16
constexpr unsigned kMaxP = 17;        // position codes of the largest dictionary
constexpr unsigned kMaxCopy = 256;

// Primary lookup widths. The literal/length table is rebuilt for every block
// (a few thousand symbols each, as encoders write them): 10 bits, filled and
// kept in the first-level cache more cheaply, decoded faster than 11 or 12
// bits on the bench's archives, though more codes go through a second level.
constexpr unsigned kCBits = 10;
// The position table serves only copies the combined table (below) does not
// hold, the pre-tree only the reading of a block's tables: there fewer
// entries to fill per block count for more than the lookups.
constexpr unsigned kPBits = 8;
constexpr unsigned kTBits = 7;

// A table entry: bits 0-4 the code length to consume, bit 5 a link to a
// secondary table (index in the upper half), bit 6 no code (unused slot),
// bits 16-31 the symbol.
constexpr uint32_t kLink = 0x20;
constexpr uint32_t kNone = 0x40;

// Canonical Huffman lookup: a primary table indexed by the next P bits, and
// secondary tables for codes longer than P indexed by the following 16-P bits.
template <unsigned P, unsigned MaxSymbols>
struct Table {
    static constexpr unsigned kSubBits = kMaxCodeLen - P;
    uint32_t e[(1u << P) + MaxSymbols * (1u << kSubBits)];

    // Entries hold a symbol's value (bits 8-31) from values[], or symbol << 16.
    static uint32_t valueOf(const uint32_t* values, unsigned symbol) {
        return values != nullptr ? values[symbol] : static_cast<uint32_t>(symbol) << 16;
    }

    void single(unsigned symbol, const uint32_t* values = nullptr) { std::fill_n(e, 1u << P, valueOf(values, symbol)); }

    // lengths[0..n) with 0 = unused. The set must be complete: encoders
    // write a single symbol in its own short form, so any tree read with
    // lengths has every code used. Over-subscribed sets, incomplete ones and
    // ones without any code are broken (lhasa's tree builder reads the latter
    // two in ways of its own).
    // codes[] (when given) gets each symbol's canonical code.
    bool build(const uint8_t* lengths, unsigned n, const uint32_t* values = nullptr, uint16_t* codes = nullptr) {
        unsigned count[kMaxCodeLen + 1] = {};
        for (unsigned i = 0; i < n; ++i) {
            if (lengths[i] > kMaxCodeLen) return false;
            ++count[lengths[i]];
        }
        uint32_t next[kMaxCodeLen + 1];
        long open = 1;  // unassigned codes at the current length
        uint32_t code = 0;
        for (unsigned len = 1; len <= kMaxCodeLen; ++len) {
            open = 2 * open - static_cast<long>(count[len]);
            if (open < 0) return false;
            code = (code + (len > 1 ? count[len - 1] : 0)) << 1;
            next[len] = code;
        }
        if (open != 0) return false;
        std::fill_n(e, 1u << P, kNone);
        unsigned subUsed = 0;
        for (unsigned sym = 0; sym < n; ++sym) {
            const unsigned len = lengths[sym];
            if (len == 0) continue;
            const uint32_t c = next[len]++;
            if (codes != nullptr) codes[sym] = static_cast<uint16_t>(c);
            const uint32_t entry = valueOf(values, sym) | len;
            if (len <= P) {
                const unsigned shift = P - len;
                std::fill_n(e + (c << shift), 1u << shift, entry);
                continue;
            }
            const uint32_t prefix = c >> (len - P);
            if (!(e[prefix] & kLink)) {
                const uint32_t base = (1u << P) + subUsed * (1u << kSubBits);
                ++subUsed;
                std::fill_n(e + base, 1u << kSubBits, kNone);
                e[prefix] = (base << 16) | kLink;
            }
            const uint32_t base = e[prefix] >> 16;
            const unsigned shift = kMaxCodeLen - len;
            const uint32_t low = c & ((1u << (len - P)) - 1);
            std::fill_n(e + base + (low << shift), 1u << shift, entry);
        }
        return true;
    }

    // peek16: the next 16 input bits. Returns the entry (kNone when no code).
    uint32_t lookup(uint32_t peek16) const {
        uint32_t x = e[peek16 >> kSubBits];
        if (x & kLink) x = e[(x >> 16) + (peek16 & ((1u << kSubBits) - 1))];
        return x;
    }
};

// The combined table's width and entries (64 bits): bits 0-4 the bits a
// symbol takes in all (codes and extra bits), bit 6 a literal, bit 7 kSlow
// (decode with the separate tables), bits 8-12 the extra bits' count,
// bits 16-20 the bits of the two codes, bits 24-31 the literal, bits 32-47
// the distance's base (8 for a literal, whose copy source is ignored),
// bits 48-56 the bytes written. 10 bits decode the bench's archives as fast
// as 11 or 12 and are filled for each block at a quarter of 12's cost.
constexpr unsigned kFBits = 10;
constexpr uint64_t kSlow = 0x80;
constexpr uint64_t kFLiteral = 0x40;

// Byte i is i, followed by 16 more: a literal's 16-byte copy source (the
// bytes after the first are overwritten later).
extern const uint8_t* const kByteValues;

// A block's code lengths as read; single is the symbol of a tree written as
// one symbol (no lengths, code length 0), else -1.
struct CodeLengths {
    const uint8_t* lengths;
    const uint16_t* codes;  // the canonical codes Table::build gave
    unsigned count;
    int single;
};

// Fills table[1 << kFBits] for each prefix with a literal, or a copy whose
// length code and position code both lie in the prefix (its extra bits
// follow), or kSlow. Decoding a symbol then takes one lookup and no branch
// on its kind. positions[] are the position codes' values (see Decoder).
// The lengths must have built valid tables, which gave the codes.
void BuildCombined(uint64_t* table, const CodeLengths& c, const CodeLengths& p, const uint32_t* positions);

}  // namespace tessel::arc::lh
