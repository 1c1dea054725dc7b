#include "archivers/codecs/lh_decoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tessel::arc::lh {

namespace {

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
constexpr unsigned kPBits = 10;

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

    void single(unsigned symbol) { std::fill_n(e, 1u << P, static_cast<uint32_t>(symbol) << 16); }

    // lengths[0..n) with 0 = unused. The set must be complete: encoders
    // write a single symbol in its own short form, so any tree read with
    // lengths has every code used. Over-subscribed sets, incomplete ones and
    // ones without any code are broken (lhasa's tree builder reads the latter
    // two in ways of its own).
    bool build(const uint8_t* lengths, unsigned n) {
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
            const uint32_t entry = (static_cast<uint32_t>(sym) << 16) | len;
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

struct MethodParams {
    unsigned positionCodes;  // np: position bit counts 0..np-1
    unsigned positionBits;   // width of the position table's count field
};

MethodParams ParamsOf(Method m) {
    switch (m) {
        case Method::Lh4:
        case Method::Lh5: return {14, 4};
        case Method::Lh6: return {16, 5};
        case Method::Lh7: return {17, 5};
    }
    return {14, 4};
}

constexpr size_t kInBuf = 64 * 1024;
constexpr size_t kPad = 8;                // zero bytes after the input's end
constexpr size_t kHistoryMax = 1u << 16;  // longest reach (-lh7-)
constexpr size_t kChunk = 256 * 1024;     // output between slides
constexpr size_t kSlack = kMaxCopy + 16;  // a copy may run past the chunk end

inline uint64_t LoadBE64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

}  // namespace

struct Decoder::State {
    // Bit input: buf holds cnt valid bits from its top, the rest zero.
    struct Bits {
        uint64_t buf;
        unsigned cnt;
        const uint8_t* p;
    };

    uint8_t in[kInBuf + kPad];
    const uint8_t* end = in;      // end of loaded bytes (padding included at eof)
    const uint8_t* realEnd = in;  // end of the real input
    bool eof = false;
    int64_t virtualBits = 0;  // zero bits fed beyond the padding
    ReadFn read = nullptr;
    void* readUser = nullptr;

    Table<kCBits, kNumC> c;
    Table<kPBits, kMaxP> p;
    Table<kPBits, kNumT> t;
    MethodParams mp{};
    unsigned blockLeft = 0;

    uint8_t window[kHistoryMax + kChunk + kSlack];

    void startInput(ReadFn r, void* user, Bits& b) {
        read = r;
        readUser = user;
        end = realEnd = in;
        eof = false;
        virtualBits = 0;
        b = {0, 0, in};
    }

    // Makes at least 8 bytes available at b.p, or marks the end of input.
    void fill(Bits& b) {
        const size_t keep = static_cast<size_t>(end - b.p);
        std::memmove(in, b.p, keep);
        b.p = in;
        size_t have = keep;
        while (have < 8 && !eof) {
            const size_t got = read(readUser, in + have, kInBuf - have);
            if (got == 0 || got > kInBuf - have) {
                eof = true;
            } else {
                have += got;
            }
        }
        end = realEnd = in + have;
        if (eof) {
            std::memset(in + have, 0, kPad);
            end = realEnd + kPad;
        }
    }

    // Ensures at least 48 bits in b.buf (zeros past the input's end).
    void refillSlow(Bits& b) {
        if (b.p + 8 > end && !eof) fill(b);
        if (b.p + 8 <= end) {
            b.buf |= LoadBE64(b.p) >> b.cnt;
            b.p += (63 - b.cnt) >> 3;
            b.cnt |= 56;
            return;
        }
        // Past the padding: feed zeros, counted so the overrun shows.
        if (b.cnt < 56) {
            virtualBits += 56 - b.cnt;
            b.cnt = 56;
        }
    }

    // Whether more bits were consumed than the input holds.
    bool overrun(const Bits& b) const {
        if (!eof) return false;
        return static_cast<int64_t>(b.cnt) + 8 * static_cast<int64_t>(realEnd - b.p) - virtualBits < 0;
    }

    // Whether the input holds nothing after the bits read but the padding of
    // the last byte (encoders flush the final partial byte with zero bits).
    bool atEnd(const Bits& b) {
        const int64_t unread = static_cast<int64_t>(b.cnt) + 8 * static_cast<int64_t>(realEnd - b.p) - virtualBits;
        if (unread >= 8) return false;
        if (eof) return true;
        uint8_t probe;
        return read(readUser, &probe, 1) == 0;
    }

    uint32_t getBits(Bits& b, unsigned n) {  // n <= 16
        if (b.cnt < 48) refillSlow(b);
        if (n == 0) return 0;
        const auto v = static_cast<uint32_t>(b.buf >> (64 - n));
        b.buf <<= n;
        b.cnt -= n;
        return v;
    }

    // A code length of the pre-tree or position tree: three bits, and 7
    // extended by one for each following 1 bit up to a 0 bit.
    bool readLength(Bits& b, uint8_t& out) {
        unsigned len = getBits(b, 3);
        if (len == 7) {
            while (getBits(b, 1) == 1) {
                if (++len > kMaxCodeLen) return false;
            }
        }
        out = static_cast<uint8_t>(len);
        return true;
    }

    bool readPreTree(Bits& b) {
        const unsigned n = getBits(b, 5);
        if (n == 0) {
            t.single(getBits(b, 5));
            return true;
        }
        if (n > kNumT) return false;
        uint8_t lengths[kNumT] = {};
        for (unsigned i = 0; i < n; ++i) {
            if (!readLength(b, lengths[i])) return false;
            if (i == 2) {
                // After the third length, two bits give a run of zero lengths.
                const unsigned skip = getBits(b, 2);
                for (unsigned k = 0; k < skip && i + 1 < n; ++k) lengths[++i] = 0;
            }
        }
        return t.build(lengths, n);
    }

    bool readCTree(Bits& b) {
        const unsigned n = getBits(b, 9);
        if (n == 0) {
            const unsigned sym = getBits(b, 9);
            if (sym >= kNumC) return false;
            c.single(sym);
            return true;
        }
        if (n > kNumC) return false;
        uint8_t lengths[kNumC];
        unsigned i = 0;
        while (i < n) {
            if (b.cnt < 48) refillSlow(b);
            const uint32_t x = t.lookup(static_cast<uint32_t>(b.buf >> 48));
            if (x & kNone) return false;
            b.buf <<= x & 0x1F;
            b.cnt -= x & 0x1F;
            const unsigned sym = x >> 16;
            if (sym <= 2) {
                unsigned run = 1;
                if (sym == 1) run = getBits(b, 4) + 3;
                if (sym == 2) run = getBits(b, 9) + 20;
                run = std::min(run, n - i);
                std::memset(lengths + i, 0, run);
                i += run;
            } else {
                if (sym - 2 > kMaxCodeLen) return false;
                lengths[i++] = static_cast<uint8_t>(sym - 2);
            }
        }
        return c.build(lengths, n);
    }

    bool readPTree(Bits& b) {
        const unsigned n = getBits(b, mp.positionBits);
        if (n == 0) {
            const unsigned sym = getBits(b, mp.positionBits);
            if (sym >= mp.positionCodes) return false;
            p.single(sym);
            return true;
        }
        if (n > mp.positionCodes) return false;
        uint8_t lengths[kMaxP] = {};
        for (unsigned i = 0; i < n; ++i) {
            if (!readLength(b, lengths[i])) return false;
        }
        return p.build(lengths, n);
    }

    // A block: its symbol count, then the three tables.
    Status readBlock(Bits& b) {
        const unsigned count = getBits(b, 16);
        const bool ok = count != 0 && readPreTree(b) && readCTree(b) && readPTree(b);
        if (overrun(b)) return Status::InputEnded;
        if (!ok) return Status::BrokenTable;
        blockLeft = count;
        return Status::Ok;
    }
};

bool MethodFromName(const char* name, Method& method) {
    if (name == nullptr || std::strncmp(name, "-lh", 3) != 0 || name[4] != '-') return false;
    switch (name[3]) {
        case '4': method = Method::Lh4; return true;
        case '5': method = Method::Lh5; return true;
        case '6': method = Method::Lh6; return true;
        case '7': method = Method::Lh7; return true;
        default: return false;
    }
}

// Not zeroed: the window and tables are a third of a MiB, one per member, and
// every byte of them is written before it is read.
Decoder::Decoder() : state_(std::make_unique_for_overwrite<State>()) {}
Decoder::~Decoder() = default;

Status Decoder::decode(Method method, uint64_t originalSize, ReadFn read, void* readUser, SinkFn sink, void* sinkUser) {
    produced_ = 0;
    if (originalSize == 0) return Status::Ok;
    State& s = *state_;
    s.mp = ParamsOf(method);
    s.blockLeft = 0;
    const size_t history = size_t{1} << (s.mp.positionCodes - 1);
    State::Bits b;
    s.startInput(read, readUser, b);

    uint8_t* const win = s.window;
    uint8_t* const chunkEnd = win + history + kChunk;
    uint8_t* op = win;        // next byte to write
    uint8_t* emitFrom = win;  // first byte not yet handed to the sink
    Status status = Status::Ok;

    // Hands [emitFrom, upTo) to the sink; returns whether the original size is reached.
    auto emit = [&](uint8_t* upTo) {
        const uint64_t left = originalSize - produced_;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(upTo - emitFrom), left));
        if (n > 0) sink(sinkUser, emitFrom, n);
        produced_ += n;
        emitFrom += n;
        return produced_ == originalSize;
    };

    // The hot loop keeps the bit reader, block count and tables in locals:
    // stores through the byte pointer would otherwise force them back to
    // memory on every output byte. They go back to State around slow calls.
    uint64_t bits = b.buf;
    unsigned cnt = b.cnt;
    const uint8_t* ip = b.p;
    const uint8_t* inEnd = s.end;
    unsigned blockLeft = 0;
    const uint32_t* const ct = s.c.e;
    const uint32_t* const pt = s.p.e;
    constexpr unsigned kCSub = decltype(s.c)::kSubBits;
    constexpr unsigned kPSub = decltype(s.p)::kSubBits;

    for (;;) {
        // Decode up to the chunk's end or the original size, whichever is first.
        const uint64_t want = originalSize - produced_ - static_cast<uint64_t>(op - emitFrom);
        uint8_t* const limit = want < static_cast<uint64_t>(chunkEnd - op) ? op + want : chunkEnd;
        while (op < limit) {
            if (blockLeft == 0) {
                b = {bits, cnt, ip};
                status = s.readBlock(b);
                bits = b.buf;
                cnt = b.cnt;
                ip = b.p;
                inEnd = s.end;
                if (status != Status::Ok) break;
                blockLeft = s.blockLeft;
            }
            --blockLeft;
            if (cnt < 48) {
                if (ip + 8 <= inEnd) {
                    bits |= LoadBE64(ip) >> cnt;
                    ip += (63 - cnt) >> 3;
                    cnt |= 56;
                } else {
                    b = {bits, cnt, ip};
                    s.refillSlow(b);
                    bits = b.buf;
                    cnt = b.cnt;
                    ip = b.p;
                    inEnd = s.end;
                    if (s.overrun(b)) {
                        status = Status::InputEnded;
                        break;
                    }
                }
            }
            uint32_t x = ct[bits >> (64 - kCBits)];
            if (x & (kLink | kNone)) {
                if (x & kLink) x = ct[(x >> 16) + ((bits >> (64 - kMaxCodeLen)) & ((1u << kCSub) - 1))];
                if (x & kNone) {
                    status = Status::BrokenTable;
                    break;
                }
            }
            bits <<= x & 0x1F;
            cnt -= x & 0x1F;
            const unsigned sym = x >> 16;
            if (sym < 256) {
                *op++ = static_cast<uint8_t>(sym);
                continue;
            }
            const unsigned len = sym - 253;
            x = pt[bits >> (64 - kPBits)];
            if (x & (kLink | kNone)) {
                if (x & kLink) x = pt[(x >> 16) + ((bits >> (64 - kMaxCodeLen)) & ((1u << kPSub) - 1))];
                if (x & kNone) {
                    status = Status::BrokenTable;
                    break;
                }
            }
            bits <<= x & 0x1F;
            cnt -= x & 0x1F;
            const unsigned pbits = x >> 16;
            size_t dist = pbits + 1;  // bit counts 0 and 1 mean positions 0 and 1
            if (pbits > 1) {
                const unsigned extra = pbits - 1;
                dist = (size_t{1} << extra) + static_cast<size_t>(bits >> (64 - extra)) + 1;
                bits <<= extra;
                cnt -= extra;
            }
            if (dist > static_cast<size_t>(op - win)) {
                status = Status::BadDistance;
                break;
            }
            const uint8_t* src = op - dist;
            if (dist >= 8) {
                for (unsigned i = 0; i < len; i += 8) std::memcpy(op + i, src + i, 8);
            } else if (dist == 1) {
                std::memset(op, *src, len);
            } else {
                for (unsigned i = 0; i < len; ++i) op[i] = src[i];
            }
            op += len;
        }
        b = {bits, cnt, ip};
        if (status != Status::Ok) {
            // Only what was decoded from real input is handed on.
            if (status != Status::InputEnded) emit(op);
            return status;
        }
        if (emit(op)) {
            if (s.overrun(b)) return Status::InputEnded;
            // Every symbol of every block, and every whole byte, belongs to the data.
            if (op != emitFrom || blockLeft != 0 || !s.atEnd(b)) return Status::EndMismatch;
            return Status::Ok;
        }
        // The chunk is full: keep the history, start the next one after it.
        std::memmove(win, op - history, history);
        op = win + history;
        emitFrom = op;
    }
}

}  // namespace tessel::arc::lh
