// Deflate64 ("enhanced deflate", method 9): deflate with a 64 KiB window,
// length code 285 carrying 16 extra bits (lengths 3..65538) and distance codes
// 30 and 31 in use.
#include "archivers/zip/methods/decoders.h"
#include "archivers/zip/methods/method_io.h"

namespace tessel::arc::zip {

namespace {

using namespace detail;

constexpr size_t kWindow = 64 * 1024;
constexpr size_t kMaxMatch = 65538;

constexpr uint16_t kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr uint32_t kDistBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct Tables {
    PrefixTable lit;
    PrefixTable dist;
    PrefixTable lengths;
};

enum class Step { Ok, Broken, Stop };

class Decoder {
public:
    Decoder(const MethodInput& in, InputBuffer& input, Tables& t)
        : in_(in), bits_(input), out_(kWindow, kMaxMatch, in.size), t_(t) {
        out_.setSink(in.sink);
    }

    MethodResult run(InputBuffer& input) {
        if (!out_.ok()) return Fail(MethodStatus::NoMemory, "out of memory");
        bool final = false;
        while (!final) {
            bits_.fill();
            final = bits_.get(1);
            const uint32_t type = bits_.get(2);
            if (bits_.overran()) return cut(input);
            bool ok = false;
            if (type == 0) {
                ok = stored();
            } else if (type == 1) {
                ok = fixedTables() && block();
            } else if (type == 2) {
                ok = dynamicTables() && block();
            } else {
                reason_ = "bad block type";
            }
            if (input.readError()) return Fail(MethodStatus::ReadError, "read error");
            if (bits_.overran()) return cut(input);
            if (!ok) return Fail(MethodStatus::Broken, reason_, out_.total(), out_.crc());
        }
        const uint64_t total = out_.total();
        const uint32_t crc = out_.crc();
        return FinishStream(input, total, crc, in_.size, [&] {
            bits_.alignToByte();
            return bits_.unreadBytes();
        });
    }

private:
    MethodResult cut(InputBuffer& input) {
        if (input.readError()) return Fail(MethodStatus::ReadError, "read error");
        return Fail(MethodStatus::CutShort, "data ends inside the stream", out_.total(), out_.crc());
    }

    bool tooLong() {
        if (out_.total() <= in_.size) return false;
        reason_ = "stream runs past the size its header gives";
        return true;
    }

    bool stored() {
        bits_.alignToByte();
        const uint32_t len = bits_.get(16);
        const uint32_t nlen = bits_.get(16);
        if (bits_.overran()) return false;
        if ((len ^ 0xFFFF) != nlen) {
            reason_ = "stored block length check fails";
            return false;
        }
        uint8_t* d = out_.room(len);
        const size_t got = bits_.copyBytes(d, len);
        out_.advance(got);
        if (got < len) {
            bits_.get(8);  // past the end: marks the overrun
            return false;
        }
        return !tooLong();
    }

    bool fixedTables() {
        if (fixedReady_) return true;
        uint8_t lens[320];
        std::fill(lens, lens + 144, 8);
        std::fill(lens + 144, lens + 256, 9);
        std::fill(lens + 256, lens + 280, 7);
        std::fill(lens + 280, lens + 288, 8);
        std::fill(lens + 288, lens + 320, 5);
        t_.lit.buildCanonical(lens, 288, 10);
        t_.dist.buildCanonical(lens + 288, 32, 8);
        fixedReady_ = true;
        return true;
    }

    bool dynamicTables() {
        fixedReady_ = false;
        const unsigned nlit = bits_.get(5) + 257;
        const unsigned ndist = bits_.get(5) + 1;
        const unsigned nclen = bits_.get(4) + 4;
        uint8_t clens[19] = {};
        for (unsigned i = 0; i < nclen; ++i) clens[kCodeLengthOrder[i]] = static_cast<uint8_t>(bits_.get(3));
        if (!t_.lengths.buildCanonical(clens, 19, 7)) {
            reason_ = "bad code length code";
            return false;
        }
        uint8_t lens[320] = {};
        unsigned i = 0;
        while (i < nlit + ndist) {
            bits_.fill();
            const uint32_t e = t_.lengths.lookup(bits_.peek());
            if (!(e & 0xFF)) {
                reason_ = "bad code length code";
                return false;
            }
            bits_.drop(e & 0xFF);
            const unsigned sym = e >> 8;
            if (sym < 16) {
                lens[i++] = static_cast<uint8_t>(sym);
                continue;
            }
            unsigned repeat;
            uint8_t value = 0;
            if (sym == 16) {
                if (i == 0) {
                    reason_ = "length repeat with nothing before it";
                    return false;
                }
                value = lens[i - 1];
                repeat = 3 + bits_.get(2);
            } else if (sym == 17) {
                repeat = 3 + bits_.get(3);
            } else {
                repeat = 11 + bits_.get(7);
            }
            if (i + repeat > nlit + ndist) {
                reason_ = "code lengths overrun the table";
                return false;
            }
            std::fill(lens + i, lens + i + repeat, value);
            i += repeat;
        }
        if (!lens[256]) {
            reason_ = "no end-of-block code";
            return false;
        }
        uint8_t litLens[288] = {}, distLens[32] = {};
        std::copy(lens, lens + nlit, litLens);
        std::copy(lens + nlit, lens + nlit + ndist, distLens);
        if (!t_.lit.buildCanonical(litLens, 288, 10) || !t_.dist.buildCanonical(distLens, 32, 8)) {
            reason_ = "bad Huffman code";
            return false;
        }
        return true;
    }

    bool block() {
        for (;;) {
            bits_.fill();
            uint32_t e = t_.lit.lookup(bits_.peek());
            unsigned len = e & 0xFF;
            if (!len) return badCode();
            bits_.drop(len);
            unsigned sym = e >> 8;
            if (sym < 256) {
                out_.put(static_cast<uint8_t>(sym));
                // A second literal without a refill: two codes fit in the 56 bits.
                e = t_.lit.lookup(bits_.peek());
                len = e & 0xFF;
                if (!len) return badCode();
                sym = e >> 8;
                if (sym < 256) {
                    bits_.drop(len);
                    out_.put(static_cast<uint8_t>(sym));
                    if (out_.total() > in_.size || bits_.overran()) {
                        tooLong();
                        return false;
                    }
                }
                continue;
            }
            if (sym == 256) return true;
            sym -= 257;
            if (sym >= 29) return badCode();
            const unsigned extra = kLenExtra[sym];
            const size_t length = kLenBase[sym] + static_cast<uint32_t>(bits_.peek() & ((1u << extra) - 1));
            bits_.drop(extra);
            bits_.fill();
            e = t_.dist.lookup(bits_.peek());
            len = e & 0xFF;
            if (!len) return badCode();
            bits_.drop(len);
            const unsigned dsym = e >> 8;
            const unsigned dextra = kDistExtra[dsym];
            const size_t dist = kDistBase[dsym] + static_cast<uint32_t>(bits_.peek() & ((1u << dextra) - 1));
            bits_.drop(dextra);
            if (bits_.overran()) return false;
            if (dist > out_.total()) {
                reason_ = "distance reaches before the start";
                return false;
            }
            out_.copy(dist, length);
            if (tooLong()) return false;
        }
    }

    bool badCode() {
        reason_ = "bad Huffman code";
        return false;
    }

    const MethodInput& in_;
    BitReader bits_;
    OutWindow out_;
    Tables& t_;
    bool fixedReady_ = false;
    std::string reason_;
};

}  // namespace

MethodResult DecodeDeflate64(const MethodInput& in) {
    InputBuffer input(in.read, in.packedSize);
    std::unique_ptr<Tables> tables(new (std::nothrow) Tables);
    if (!input.ok() || !tables) return Fail(MethodStatus::NoMemory, "out of memory");
    Decoder d(in, input, *tables);
    return d.run(input);
}

}  // namespace tessel::arc::zip
