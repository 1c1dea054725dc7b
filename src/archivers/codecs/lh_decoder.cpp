#include "archivers/codecs/lh_decoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "archivers/codecs/lh_tables.h"

namespace tessel::arc::lh {

namespace {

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
    Table<kTBits, kNumT> t;
    MethodParams mp{};
    // A position code's entry value: the distance's base (bits 16-31) and
    // the count of extra bits that follow the code (bits 8-12). Code c
    // means 1 + c for c < 2, else 1 + 2^(c-1) + the c-1 extra bits.
    uint32_t positions[kMaxP];

    // The block's code lengths, kept for the combined table; a single
    // symbol tree (no lengths) is its symbol, else -1.
    uint8_t cLengths[kNumC];
    uint16_t cCodes[kNumC];
    unsigned cCount = 0;
    int cSingle = -1;
    uint8_t pLengths[kMaxP];
    uint16_t pCodes[kMaxP];
    unsigned pCount = 0;
    int pSingle = -1;
    uint64_t f[1u << kFBits];

    void buildFast() {
        BuildCombined(f, {cLengths, cCodes, cCount, cSingle}, {pLengths, pCodes, pCount, pSingle}, positions);
    }

    State() {
        for (unsigned c = 0; c < kMaxP; ++c) {
            const uint32_t extra = c < 2 ? 0 : c - 1;
            const uint32_t base = c < 2 ? c + 1 : (1u << extra) + 1;
            positions[c] = (base << 16) | (extra << 8);
        }
    }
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

    // Reads more input after what is left at b.p, at least 8 bytes unless
    // the input ends first (then marks the end).
    void fill(Bits& b) {
        const size_t keep = static_cast<size_t>(end - b.p);
        std::memmove(in, b.p, keep);
        b.p = in;
        size_t have = keep;
        do {
            const size_t got = read(readUser, in + have, kInBuf - have);
            if (got == 0 || got > kInBuf - have) {
                eof = true;
            } else {
                have += got;
            }
        } while (have < 8 && !eof);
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
            cSingle = static_cast<int>(sym);
            return true;
        }
        if (n > kNumC) return false;
        cSingle = -1;
        cCount = n;
        uint8_t* const lengths = cLengths;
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
        return c.build(lengths, n, nullptr, cCodes);
    }

    bool readPTree(Bits& b) {
        const unsigned n = getBits(b, mp.positionBits);
        if (n == 0) {
            const unsigned sym = getBits(b, mp.positionBits);
            if (sym >= mp.positionCodes) return false;
            p.single(sym, positions);
            pSingle = static_cast<int>(sym);
            return true;
        }
        if (n > mp.positionCodes) return false;
        pSingle = -1;
        pCount = n;
        uint8_t* const lengths = pLengths;
        std::fill_n(lengths, kMaxP, 0);
        for (unsigned i = 0; i < n; ++i) {
            if (!readLength(b, lengths[i])) return false;
        }
        return p.build(lengths, n, positions, pCodes);
    }

    // A block: its symbol count, then the three tables.
    Status readBlock(Bits& b) {
        const unsigned count = getBits(b, 16);
        const bool ok = count != 0 && readPreTree(b) && readCTree(b) && readPTree(b);
        if (overrun(b)) return Status::InputEnded;
        if (!ok) return Status::BrokenTable;
        buildFast();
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

    // One symbol: its literal/length code, and for a copy its position code
    // and extra bits. The caller has made at least 48 bits available.
    // Returns false with status set on damage.
    auto symbol = [&]() __attribute__((always_inline)) {
        uint32_t x = ct[bits >> (64 - kCBits)];
        if (x & (kLink | kNone)) [[unlikely]] {
            if (x & kLink) x = ct[(x >> 16) + ((bits >> (64 - kMaxCodeLen)) & ((1u << kCSub) - 1))];
            if (x & kNone) {
                status = Status::BrokenTable;
                return false;
            }
        }
        bits <<= x & 0x1F;
        cnt -= x & 0x1F;
        const unsigned sym = x >> 16;
        if (sym < 256) {
            *op++ = static_cast<uint8_t>(sym);
            return true;
        }
        const unsigned len = sym - 253;
        x = pt[bits >> (64 - kPBits)];
        if (x & (kLink | kNone)) [[unlikely]] {
            if (x & kLink) x = pt[(x >> 16) + ((bits >> (64 - kMaxCodeLen)) & ((1u << kPSub) - 1))];
            if (x & kNone) {
                status = Status::BrokenTable;
                return false;
            }
        }
        // The entry gives the distance's base and its extra bit count.
        const unsigned codeLen = x & 0x1F;
        const unsigned extra = (x >> 8) & 0x1F;
        bits <<= codeLen;
        const size_t dist = (x >> 16) + static_cast<size_t>((bits >> 1) >> (63 - extra));
        bits <<= extra;
        cnt -= codeLen + extra;
        if (dist > static_cast<size_t>(op - win)) [[unlikely]] {
            status = Status::BadDistance;
            return false;
        }
        const uint8_t* src = op - dist;
        if (dist >= 8) [[likely]] {
            for (unsigned i = 0; i < len; i += 8) std::memcpy(op + i, src + i, 8);
        } else if (dist == 1) {
            std::memset(op, *src, len);
        } else {
            for (unsigned i = 0; i < len; ++i) op[i] = src[i];
        }
        op += len;
        return true;
    };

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
            // A stretch of symbols that cannot reach the block's end, the
            // output limit or the input's end needs none of those checks:
            // a symbol writes at most kMaxCopy bytes and takes at most
            // 47 bits, that is 8 bytes of input with the refill's word.
            if (!s.eof && inEnd - ip < 1024) {
                b = {bits, cnt, ip};
                s.fill(b);
                ip = b.p;
                inEnd = s.end;
            }
            const size_t byOut = static_cast<size_t>(limit - op) / kMaxCopy;
            const size_t byIn = inEnd - ip >= 16 ? static_cast<size_t>(inEnd - ip - 16) / 8 : 0;
            size_t n = std::min<size_t>({blockLeft, byOut, byIn});
            if (n > 0 && static_cast<size_t>(op - win) >= history) {
                // Past the first history bytes no distance reaches before
                // the data, so nothing here needs checking but the tables.
                blockLeft -= static_cast<unsigned>(n);
                bool ok = true;
                bits |= LoadBE64(ip) >> cnt;
                ip += (63 - cnt) >> 3;
                cnt |= 56;
                const uint64_t* const ft = s.f;
                uint64_t idx = bits >> (64 - kFBits);
                do {
                    const uint64_t e = ft[idx];
                    if (e & kSlow) [[unlikely]] {
                        ok = symbol();
                        if (!ok) break;
                        bits |= LoadBE64(ip) >> cnt;
                        ip += (63 - cnt) >> 3;
                        cnt |= 56;
                        idx = bits >> (64 - kFBits);
                        continue;
                    }
                    // At least 56 bits are here and a symbol takes at most
                    // 27: the next lookup's bits need not wait for the refill.
                    const unsigned take = e & 0x1F;
                    const unsigned extra = (e >> 8) & 0x1F;
                    const size_t ev = static_cast<size_t>(((bits << ((e >> 16) & 0x1F)) >> 1) >> (63 - extra));
                    const uint64_t shifted = bits << take;
                    idx = shifted >> (64 - kFBits);
                    cnt -= take;
                    bits = shifted | (LoadBE64(ip) >> cnt);
                    ip += (63 - cnt) >> 3;
                    cnt |= 56;
                    const size_t dist = static_cast<size_t>((e >> 32) & 0xFFFF) + ev;
                    const unsigned adv = static_cast<unsigned>(e >> 48) & 0x1FF;
                    // A literal is copied from a row of all byte values: a
                    // load from the output just written would have to wait.
                    // (Selected by a mask: the kind of symbol is not predictable.)
                    const auto copyFrom = reinterpret_cast<uintptr_t>(op - dist);
                    const auto literalFrom = reinterpret_cast<uintptr_t>(kByteValues + ((e >> 24) & 0xFF));
                    const uintptr_t literalMask = 0 - static_cast<uintptr_t>((e >> 6) & 1);
                    const auto* src =
                        reinterpret_cast<const uint8_t*>(copyFrom ^ ((copyFrom ^ literalFrom) & literalMask));
                    if (adv > 16 || dist < 8) [[unlikely]] {
                        if (dist >= 8) {
                            for (unsigned i = 0; i < adv; i += 8) std::memcpy(op + i, src + i, 8);
                        } else {
                            for (unsigned i = 0; i < adv; ++i) op[i] = src[i];
                        }
                    } else {
                        std::memcpy(op, src, 8);
                        std::memcpy(op + 8, src + 8, 8);
                    }
                    op += adv;
                } while (--n > 0);
                if (!ok) break;
                continue;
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
            if (!symbol()) break;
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
