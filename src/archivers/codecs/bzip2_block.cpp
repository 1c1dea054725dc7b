#include "archivers/codecs/bzip2_block.h"

#include <isa-l.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace tessel::arc::bz2 {

namespace {

inline uint64_t LoadBe64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

// MSB-first bits from memory. Past the end it supplies zero bytes and counts
// them, so the hot loop never checks for the end: overran() tells afterwards.
struct Bits {
    const uint8_t* p;
    const uint8_t* end;
    uint64_t buf = 0;   // next bits at the top
    unsigned have = 0;  // valid bits in buf
    size_t pad = 0;     // zero bytes supplied past the end

    Bits(const uint8_t* data, size_t size, uint64_t bit) : p(data + bit / 8), end(data + size) {
        if (p > end) {
            pad = static_cast<size_t>(p - end);
            p = end;
        }
        refill();
        skip(static_cast<unsigned>(bit & 7));
    }
    // At least 56 bits afterwards.
    inline void refill() {
        if (end - p >= 8) [[likely]] {
            buf |= LoadBe64(p) >> have;
            p += (63 - have) >> 3;
            have |= 56;
            return;
        }
        while (have <= 56) {
            const uint64_t b = p < end ? *p++ : (++pad, 0);
            buf |= b << (56 - have);
            have += 8;
        }
    }
    inline uint32_t peek(unsigned n) const { return static_cast<uint32_t>(buf >> (64 - n)); }
    inline void skip(unsigned n) {
        buf <<= n;
        have -= n;
    }
    // n <= 32.
    inline uint32_t get(unsigned n) {
        refill();
        const uint32_t v = peek(n);
        skip(n);
        return v;
    }
    inline uint32_t bit() { return get(1); }
    bool overran() const { return pad * 8 > have; }
    // Absolute bit position (relative to `data`).
    uint64_t position(const uint8_t* data) const {
        return static_cast<uint64_t>(p - data + static_cast<ptrdiff_t>(pad)) * 8 - have;
    }
};

constexpr unsigned kMaxCode = 20;
constexpr unsigned kLook = 10;  // bits resolved by one table look-up
constexpr unsigned kGroup = 50;
constexpr unsigned kMaxAlpha = 258;
constexpr unsigned kMaxSelectors = 18002;  // more are read and ignored, as libbz2 does

// One coding table. Codes are decoded exactly as the reference decoder does
// (the smallest length whose code value is within that length's limit), so
// even malformed length sets decode alike; the first kLook bits come from a
// table made by the same rule.
struct Huffman {
    uint16_t fast[1u << kLook];  // symbol << 5 | length; 0: resolve by limits
    int32_t limit[kMaxCode + 2];
    int32_t base[kMaxCode + 2];
    uint16_t perm[kMaxAlpha];
    unsigned count = 0;  // symbols in perm
    unsigned minLen = 0;

    // Returns the symbol, or -1 for no symbol; `len` gets the code length.
    inline int slow(uint64_t buf, unsigned& len) const {
        unsigned zn = minLen;
        int32_t zvec;
        for (;;) {
            if (zn > kMaxCode) return -1;
            zvec = static_cast<int32_t>(buf >> (64 - zn));
            if (zvec <= limit[zn]) break;
            ++zn;
        }
        const int32_t idx = zvec - base[zn];
        if (idx < 0 || static_cast<unsigned>(idx) >= count) return -1;
        len = zn;
        return perm[idx];
    }

    void build(const uint8_t* lens, unsigned alpha) {
        unsigned lo = kMaxCode, hi = 0;
        for (unsigned i = 0; i < alpha; ++i) {
            lo = std::min<unsigned>(lo, lens[i]);
            hi = std::max<unsigned>(hi, lens[i]);
        }
        minLen = lo;
        count = 0;
        for (unsigned l = lo; l <= hi; ++l)
            for (unsigned s = 0; s < alpha; ++s)
                if (lens[s] == l) perm[count++] = static_cast<uint16_t>(s);
        int32_t b[kMaxCode + 3] = {};
        for (unsigned i = 0; i < alpha; ++i) ++b[lens[i] + 1];
        for (unsigned i = 1; i < kMaxCode + 3; ++i) b[i] += b[i - 1];
        std::fill(std::begin(limit), std::end(limit), 0);
        int32_t vec = 0;
        for (unsigned l = lo; l <= hi; ++l) {
            vec += b[l + 1] - b[l];
            limit[l] = vec - 1;
            vec <<= 1;
        }
        for (unsigned l = 0; l < kMaxCode + 2; ++l) base[l] = b[l];
        for (unsigned l = lo + 1; l <= hi; ++l) base[l] = ((limit[l - 1] + 1) << 1) - b[l];
        for (uint32_t v = 0; v < (1u << kLook); ++v) {
            unsigned len = 0;
            const int sym = slow(uint64_t{v} << (64 - kLook), len);
            fast[v] = sym >= 0 && len <= kLook ? static_cast<uint16_t>(sym << 5 | len) : 0;
        }
    }
};

inline void MoveToFront(uint8_t* mtf, unsigned n) {
    const uint8_t b = mtf[n];
    if (n < 16) {
        for (unsigned i = n; i > 0; --i) mtf[i] = mtf[i - 1];
    } else {
        std::memmove(mtf + 1, mtf, n);
    }
    mtf[0] = b;
}

struct Tables {
    Huffman h[6];
    uint8_t selectors[kMaxSelectors];
};

// The walk through the links gives the block in order. It waits on memory,
// one load at a time, so it is cut into pieces walked side by side: pieces
// start at positions spread over the table (marked in the links' top bit)
// and end at the next marked position; then they are put in order, starting
// with the one at the block's start. A block that repeats (a cycle shorter
// than the block, as "abab...") is that cycle over and over, as the plain walk
// gives it.
constexpr uint32_t kMark = 0x80000000;
constexpr unsigned kLanes = 4;
constexpr unsigned kPieces = 96;

void Walk(uint32_t* tt, uint32_t n, uint32_t origPtr, uint8_t* bytes, uint8_t* scratch) {
    const uint32_t first = tt[origPtr] >> 8;
    if (n < 4 * kPieces) {
        uint32_t pos = first;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t e = tt[pos];
            bytes[i] = static_cast<uint8_t>(e);
            pos = e >> 8;
        }
        return;
    }
    uint32_t starts[kPieces + 1];
    unsigned count = 0;
    for (unsigned k = 0; k < kPieces; ++k) starts[count++] = static_cast<uint32_t>(uint64_t{n} * k / kPieces);
    starts[count++] = first;
    std::sort(starts, starts + count);
    count = static_cast<unsigned>(std::unique(starts, starts + count) - starts);
    for (unsigned k = 0; k < count; ++k) tt[starts[k]] |= kMark;
    auto pieceAt = [&](uint32_t pos) {
        return static_cast<unsigned>(std::lower_bound(starts, starts + count, pos) - starts);
    };

    struct Piece {
        uint8_t* at;  // its bytes in the scratch
        uint32_t size;
        unsigned next;  // the piece that follows
    };
    Piece pieces[kPieces + 1];
    struct Lane {
        uint32_t pos;
        uint8_t* dst;
        uint8_t* base;
        unsigned piece;
        bool live;
    };
    Lane lanes[kLanes];
    unsigned nextPiece = 0;
    // A lane takes a piece: its first byte is written at once (that position
    // carries the mark that ends the others).
    auto begin = [&](Lane& l) {
        if (nextPiece == count) {
            l.live = false;
            return;
        }
        l.piece = nextPiece++;
        l.base = l.dst;
        const uint32_t e = tt[starts[l.piece]] & ~kMark;
        *l.dst++ = static_cast<uint8_t>(e);
        l.pos = e >> 8;
        l.live = true;
    };
    for (unsigned k = 0; k < kLanes; ++k) {
        lanes[k].dst = scratch + size_t{k} * n;
        begin(lanes[k]);
    }
    unsigned live = kLanes;
    while (live) {
        for (Lane& l : lanes) {
            if (!l.live) continue;
            const uint32_t e = tt[l.pos];
            if (e & kMark) [[unlikely]] {
                pieces[l.piece] = {l.base, static_cast<uint32_t>(l.dst - l.base), pieceAt(l.pos)};
                begin(l);
                if (!l.live) --live;
                continue;
            }
            *l.dst++ = static_cast<uint8_t>(e);
            l.pos = e >> 8;
        }
    }
    // In order from the block's start, around its cycle; a shorter cycle repeats.
    const unsigned head = pieceAt(first);
    uint32_t done = 0;
    unsigned p = head;
    do {
        const uint32_t k = std::min(pieces[p].size, n - done);
        std::memcpy(bytes + done, pieces[p].at, k);
        done += k;
        p = pieces[p].next;
    } while (p != head && done < n);
    for (uint32_t i = done; i < n; ++i) bytes[i] = bytes[i - done];
}

}  // namespace

bool Block::reserve(uint32_t n) {
    if (capacity >= n) return true;
    tt.reset(new (std::nothrow) uint32_t[n]);
    scratch.reset(new (std::nothrow) uint8_t[size_t{n} * 4]);
    bytes.reset(new (std::nothrow) uint8_t[n]);
    capacity = tt && scratch && bytes ? n : 0;
    return capacity != 0;
}

uint32_t Crc(uint32_t crc, const uint8_t* p, size_t n) { return crc32_ieee(crc, p, n); }

uint64_t PeekBits(const uint8_t* data, size_t size, uint64_t bit, unsigned n) {
    Bits in(data, size, bit);
    if (n <= 32) return in.get(n);
    const uint64_t hi = in.get(n - 32);
    return hi << 32 | in.get(32);
}

BlockStatus DecodeBlock(const uint8_t* data, size_t size, uint64_t bit, uint32_t maxSize, Block& out) {
    Bits in(data, size, bit);
    auto fail = [&] { return in.overran() ? BlockStatus::Short : BlockStatus::Bad; };
    const uint64_t magic = uint64_t{in.get(24)} << 24 | in.get(24);
    if (magic != kBlockMagic) return fail();
    out.crc = in.get(32);
    if (in.bit()) return in.overran() ? BlockStatus::Short : BlockStatus::Randomised;
    const uint32_t origPtr = in.get(24);

    // The bytes in use.
    uint8_t seqToByte[256];
    unsigned inUse = 0;
    const uint32_t groups16 = in.get(16);
    for (unsigned i = 0; i < 16; ++i) {
        if (!(groups16 & (0x8000u >> i))) continue;
        const uint32_t g = in.get(16);
        for (unsigned j = 0; j < 16; ++j)
            if (g & (0x8000u >> j)) seqToByte[inUse++] = static_cast<uint8_t>(i * 16 + j);
    }
    if (inUse == 0) return fail();
    const unsigned alpha = inUse + 2;

    const unsigned nGroups = in.get(3);
    if (nGroups < 2 || nGroups > 6) return fail();
    const unsigned nSelectors = in.get(15);
    if (nSelectors < 1) return fail();
    auto tables = std::unique_ptr<Tables>(new (std::nothrow) Tables);
    if (!tables) return BlockStatus::NoMemory;
    {
        uint8_t mtf[6] = {0, 1, 2, 3, 4, 5};
        for (unsigned i = 0; i < nSelectors; ++i) {
            unsigned j = 0;
            in.refill();
            while (in.peek(1)) {
                in.skip(1);
                if (++j >= nGroups) return fail();
            }
            in.skip(1);
            const uint8_t g = mtf[j];
            for (; j > 0; --j) mtf[j] = mtf[j - 1];
            mtf[0] = g;
            if (i < kMaxSelectors) tables->selectors[i] = g;
        }
    }
    const unsigned usedSelectors = std::min(nSelectors, kMaxSelectors);

    for (unsigned t = 0; t < nGroups; ++t) {
        uint8_t lens[kMaxAlpha];
        int curr = static_cast<int>(in.get(5));
        for (unsigned s = 0; s < alpha; ++s) {
            for (;;) {
                if (curr < 1 || curr > static_cast<int>(kMaxCode)) return fail();
                in.refill();
                if (!in.peek(1)) {
                    in.skip(1);
                    break;
                }
                curr += in.peek(2) & 1 ? -1 : 1;
                in.skip(2);
            }
            lens[s] = static_cast<uint8_t>(curr);
        }
        tables->h[t].build(lens, alpha);
    }

    // The symbols: runs of the front byte (RUNA, RUNB), move-to-front indexes,
    // end of block. Bytes go to the low byte of tt; counts per byte follow.
    if (!out.reserve(maxSize)) return BlockStatus::NoMemory;
    uint32_t* const tt = out.tt.get();
    uint32_t count[256] = {};
    uint8_t mtf[256];
    for (unsigned i = 0; i < 256; ++i) mtf[i] = static_cast<uint8_t>(i);
    uint32_t n = 0;
    uint32_t run = 0, runBit = 1;  // pending RUNA/RUNB run, bijective base 2
    const unsigned eob = alpha - 1;
    unsigned sel = 0, left = 0;
    const Huffman* h = nullptr;
    for (;;) {
        if (left == 0) {
            if (sel >= usedSelectors) return fail();
            h = &tables->h[tables->selectors[sel++]];
            left = kGroup;
        }
        --left;
        in.refill();
        unsigned sym;
        const uint16_t e = h->fast[in.peek(kLook)];
        if (e) [[likely]] {
            sym = e >> 5;
            in.skip(e & 31);
        } else {
            unsigned len = 0;
            const int s = h->slow(in.buf, len);
            if (s < 0) return fail();
            sym = static_cast<unsigned>(s);
            in.skip(len);
        }
        if (sym <= 1) {
            // A run of 2 MiB cannot fit any block; stop the count before it overflows.
            if (runBit > (1u << 21)) return fail();
            run += runBit << sym;
            runBit <<= 1;
            continue;
        }
        if (run) {
            if (run > maxSize - n) return fail();
            const uint8_t b = seqToByte[mtf[0]];
            count[b] += run;
            std::fill(tt + n, tt + n + run, b);
            n += run;
            run = 0;
            runBit = 1;
        }
        if (sym == eob) break;
        if (n >= maxSize) return fail();
        const unsigned idx = sym - 1;
        const uint8_t b = seqToByte[mtf[idx]];
        MoveToFront(mtf, idx);
        ++count[b];
        tt[n++] = b;
    }
    if (in.overran()) return BlockStatus::Short;
    if (origPtr >= n) return BlockStatus::Bad;

    // Inverse BWT: each position learns where the next byte is.
    uint32_t start[256];
    uint32_t sum = 0;
    for (unsigned i = 0; i < 256; ++i) {
        start[i] = sum;
        sum += count[i];
    }
    for (uint32_t i = 0; i < n; ++i) tt[start[tt[i] & 0xFF]++] |= i << 8;
    Walk(tt, n, origPtr, out.bytes.get(), out.scratch.get());
    out.size = n;
    out.endBit = in.position(data);
    return BlockStatus::Ok;
}

}  // namespace tessel::arc::bz2
