#include "archivers/arj/arj_fastest.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "archivers/codecs/checksums.h"

namespace tessel::arc::arj {

namespace {

// Code parameters: a length prefix of up to 7 one-bits starting at width 0,
// a pointer prefix of up to 4 one-bits starting at width 9; matches are at
// least 3 bytes long.
constexpr int kLenStart = 0;
constexpr int kLenStop = 7;
constexpr int kPtrStart = 9;
constexpr int kPtrStop = 13;
constexpr uint32_t kMinMatch = 3;

constexpr size_t kInputChunk = kFastestInput;
// The output runs straight through the window; once past kSlideAt its CRC is
// taken and the last kKeep bytes (more than any pointer reaches) move to the
// front. Copies may write up to 8 bytes past a match, inside the slack.
constexpr size_t kKeep = 16384;  // pointers reach at most 15872 bytes back
constexpr size_t kMaxMatch = 256;
constexpr size_t kSlideAt = kFastestWindow - kMaxMatch - 16;
static_assert(kSlideAt > 2 * kKeep);

// Reads the member's bytes MSB first; past the end it feeds zeros and counts them.
class BitReader {
public:
    BitReader(const FileReader& file, uint64_t offset, uint32_t size, unsigned char* buffer)
        : file_(file), next_(offset), left_(size), buffer_(buffer) {}

    // Makes at least 56 bits available: one length code and one pointer code
    // (at most 15 + 18 bits) or a length code and a literal.
    void refill() {
        if (end_ - pos_ >= 8) {
            // Eight bytes at once; only the whole bytes that fit are counted.
            uint64_t word;
            std::memcpy(&word, buffer_ + pos_, 8);
            bits_ |= ByteSwap(word) >> count_;
            pos_ += static_cast<size_t>((63 - count_) >> 3);
            count_ |= 56;
            return;
        }
        while (count_ <= 56) {
            if (pos_ == end_) fillBuffer();
            uint64_t byte = 0;
            if (pos_ < end_) {
                byte = buffer_[pos_++];
            } else {
                ++padded_;
            }
            bits_ |= byte << (56 - count_);
            count_ += 8;
        }
    }
    uint32_t leadingOnes() const { return static_cast<uint32_t>(std::countl_one(bits_)); }

    // Symbols the buffered input surely holds (at most 31 bits each, and
    // the refill's 8-byte word), read without refilling from the file.
    size_t bufferedSymbols() const { return end_ - pos_ >= 16 ? (end_ - pos_ - 16) / 8 : 0; }

    // Decodes n symbols into out (room for n of the longest copies), all
    // of whose pointers reach inside the output; returns the bytes written.
    size_t decodeStretch(unsigned char* out, size_t n);
    // A literal's code starts with a 0 bit: tested without counting ones.
    bool literalNext() const { return static_cast<int64_t>(bits_) >= 0; }
    int available() const { return count_; }
    // Takes n bits (n <= 32) from those refill() made available.
    uint32_t take(int n) {
        const uint32_t v = n == 0 ? 0 : static_cast<uint32_t>(bits_ >> (64 - n));
        bits_ <<= n;
        count_ -= n;
        return v;
    }
    // Bits taken beyond the member's bytes.
    bool overrun() const { return padded_ * 8 > static_cast<uint64_t>(count_); }
    // Whether nothing of the member is left but the last byte's padding bits.
    bool atEnd() const {
        return left_ == 0 && static_cast<int64_t>(count_) + 8 * static_cast<int64_t>(end_ - pos_) -
                                     8 * static_cast<int64_t>(padded_) <
                                 8;
    }

private:
    static uint64_t ByteSwap(uint64_t v) {
        static_assert(std::endian::native == std::endian::little, "the word refill assumes a little-endian host");
        return __builtin_bswap64(v);
    }
    void fillBuffer() {
        pos_ = end_ = 0;
        if (left_ == 0) return;
        const size_t want = left_ < kInputChunk ? left_ : kInputChunk;
        const size_t got = file_.readAt(next_, buffer_, want);
        next_ += got;
        left_ = got == want ? left_ - static_cast<uint32_t>(want) : 0;  // a failed read ends the input
        end_ = got;
    }

    const FileReader& file_;
    uint64_t next_;
    uint32_t left_;
    unsigned char* buffer_;
    size_t pos_ = 0;
    size_t end_ = 0;
    uint64_t bits_ = 0;
    int count_ = 0;
    uint64_t padded_ = 0;
};

// A prefix of one-bits (at most stop-start), a zero unless the cap was hit,
// then width bits added to the base the prefix selects. The bits must be
// available (refill()).
template <int start, int stop>
[[gnu::always_inline]] inline uint32_t ReadCode(BitReader& in) {
    constexpr uint32_t cap = static_cast<uint32_t>(stop - start);
    const uint32_t ones = std::min(in.leadingOnes(), cap);
    in.take(static_cast<int>(ones) + (ones < cap ? 1 : 0));
    const int width = start + static_cast<int>(ones);
    const uint32_t base = (1u << start) * ((1u << ones) - 1);
    return base + in.take(width);
}

// Copies a match of length bytes from distance back; the source may overlap
// the destination (a run repeats).
inline void CopyMatch(unsigned char* out, uint32_t distance, uint32_t length) {
    const unsigned char* from = out - distance;
    if (distance >= 8) {
        // Eight at a time; each chunk reads bytes written at least 8 before it.
        for (uint32_t k = 0; k < length; k += 8) std::memcpy(out + k, from + k, 8);
    } else {
        for (uint32_t k = 0; k < length; ++k) out[k] = from[k];
    }
}

// One lookup on the next kTableBits bits decodes a literal (a zero bit and
// eight bits), or a copy whose length code and pointer prefix lie in those
// bits (the pointer's value bits follow); anything else is kSlow. Entries
// (64 bits): bits 0-4 the bits the symbol takes in all, bit 6 a literal,
// bit 7 kSlow, bits 8-12 the pointer's value bits, bits 16-20 the bits
// before them, bits 24-31 the literal, bits 32-47 the distance's base (8
// for a literal, whose copy source is ignored), bits 48-56 the bytes written.
constexpr unsigned kTableBits = 12;
constexpr uint64_t kSlow = 0x80;
constexpr uint64_t kLiteral = 0x40;

struct FastTable {
    uint64_t e[1u << kTableBits];
    // Byte i is i: a literal's 16-byte copy source (the bytes after the
    // first are overwritten later).
    unsigned char byteValues[256 + 16] = {};

    FastTable() {
        for (unsigned i = 0; i < 256; ++i) byteValues[i] = static_cast<unsigned char>(i);
        for (uint32_t idx = 0; idx < (1u << kTableBits); ++idx) {
            const uint64_t bits = uint64_t{idx} << (64 - kTableBits);
            e[idx] = entry(bits);
        }
    }

    static uint64_t entry(uint64_t bits) {
        if (static_cast<int64_t>(bits) >= 0) {
            const uint64_t byte = (bits >> 55) & 0xFF;
            return 9 | kLiteral | (uint64_t{9} << 16) | (byte << 24) | (uint64_t{8} << 32) | (uint64_t{1} << 48);
        }
        unsigned used = 0;
        const uint32_t length = Code<kLenStart, kLenStop>(bits, used) - 1 + kMinMatch;
        const unsigned ones =
            std::min<unsigned>(static_cast<unsigned>(std::countl_one(bits << used)), kPtrStop - kPtrStart);
        const unsigned prefix = ones + (ones < kPtrStop - kPtrStart ? 1 : 0);
        if (used + prefix > kTableBits) return kSlow;
        const unsigned width = kPtrStart + ones;
        const uint32_t base = (1u << kPtrStart) * ((1u << ones) - 1) + 1;
        const unsigned before = used + prefix;
        return (before + width) | (uint64_t{width} << 8) | (uint64_t{before} << 16) | (uint64_t{base} << 32) |
               (uint64_t{length} << 48);
    }

    // A code as ReadCode reads it, from bits; used gets the bits it took
    // (kSlow's callers only look at codes that fit in the table's bits).
    template <int start, int stop>
    static uint32_t Code(uint64_t bits, unsigned& used) {
        constexpr uint32_t cap = static_cast<uint32_t>(stop - start);
        const uint32_t ones = std::min(static_cast<uint32_t>(std::countl_one(bits)), cap);
        const unsigned prefix = ones + (ones < cap ? 1 : 0);
        const unsigned width = start + ones;
        used = prefix + width;
        if (used > kTableBits) return 0;
        const uint32_t value = width == 0 ? 0 : static_cast<uint32_t>((bits << prefix) >> (64 - width));
        return (1u << start) * ((1u << ones) - 1) + value;
    }
};

}  // namespace

size_t BitReader::decodeStretch(unsigned char* out, size_t n) {
    static const FastTable table;
    const unsigned char* const values = table.byteValues;
    unsigned char* op = out;
    uint64_t bits = bits_;
    int count = count_;
    const unsigned char* ip = buffer_ + pos_;
    auto refill = [&] {
        uint64_t word;
        std::memcpy(&word, ip, 8);
        bits |= ByteSwap(word) >> count;
        ip += (63 - count) >> 3;
        count |= 56;
    };
    refill();
    uint64_t idx = bits >> (64 - kTableBits);
    do {
        const uint64_t e = table.e[idx];
        if (e & kSlow) [[unlikely]] {
            // A long length code or pointer prefix: at most 31 bits, here.
            auto take = [&](int k) {
                const uint32_t v = k == 0 ? 0 : static_cast<uint32_t>(bits >> (64 - k));
                bits <<= k;
                count -= k;
                return v;
            };
            auto code = [&](int start, int stop) {
                const uint32_t cap = static_cast<uint32_t>(stop - start);
                const uint32_t ones = std::min(static_cast<uint32_t>(std::countl_one(bits)), cap);
                take(static_cast<int>(ones) + (ones < cap ? 1 : 0));
                return (1u << start) * ((1u << ones) - 1) + take(start + static_cast<int>(ones));
            };
            const uint32_t length = code(kLenStart, kLenStop) - 1 + kMinMatch;
            const uint32_t distance = code(kPtrStart, kPtrStop) + 1;
            CopyMatch(op, distance, length);
            op += length;
            refill();
            idx = bits >> (64 - kTableBits);
            continue;
        }
        // At least 56 bits are here and a symbol takes at most 25: the
        // next lookup's bits need not wait for the refill.
        const unsigned takeBits = e & 0x1F;
        const unsigned extra = (e >> 8) & 0x1F;
        const size_t ev = static_cast<size_t>(((bits << ((e >> 16) & 0x1F)) >> 1) >> (63 - extra));  // 0 for a literal
        const uint64_t shifted = bits << takeBits;
        idx = shifted >> (64 - kTableBits);
        count -= static_cast<int>(takeBits);
        uint64_t word;
        std::memcpy(&word, ip, 8);
        bits = shifted | (ByteSwap(word) >> count);
        ip += (63 - count) >> 3;
        count |= 56;
        const size_t dist = static_cast<size_t>((e >> 32) & 0xFFFF) + ev;
        const unsigned adv = static_cast<unsigned>(e >> 48) & 0x1FF;
        // A literal is copied from the row of byte values, selected by a
        // mask: the kind of symbol is not predictable.
        const auto copyFrom = reinterpret_cast<uintptr_t>(op - dist);
        const auto literalFrom = reinterpret_cast<uintptr_t>(values + ((e >> 24) & 0xFF));
        const uintptr_t literalMask = 0 - static_cast<uintptr_t>((e >> 6) & 1);
        const auto* src = reinterpret_cast<const unsigned char*>(copyFrom ^ ((copyFrom ^ literalFrom) & literalMask));
        if (adv > 16 || dist < 8) [[unlikely]] {
            CopyMatch(op, static_cast<uint32_t>(dist), adv);
        } else {
            std::memcpy(op, src, 8);
            std::memcpy(op + 8, src + 8, 8);
        }
        op += adv;
    } while (--n > 0);
    bits_ = bits;
    count_ = count;
    pos_ = static_cast<size_t>(ip - buffer_);
    return static_cast<size_t>(op - out);
}

FastestResult DecodeFastest(const FileReader& file, uint64_t offset, uint32_t packedSize, uint32_t originalSize,
                            const FastestScratch& scratch) {
    FastestResult result;
    BitReader in(file, offset, packedSize, scratch.input);
    unsigned char* const window = scratch.window;
    size_t pos = 0;       // next byte of the window to write
    size_t checked = 0;   // the window's bytes before this are in the CRC
    uint64_t before = 0;  // output that has left the window
    uint32_t crc = 0;
    uint32_t left = originalSize;

    while (left > 0) {
        // Past the farthest pointer's reach, and far enough from the end of
        // the data, the window and the buffered input, symbols need no checks.
        if (before + pos >= kKeep) {
            const size_t n = std::min({static_cast<size_t>(left / kMaxMatch),
                                       pos < kSlideAt ? (kSlideAt - pos) / kMaxMatch : 0, in.bufferedSymbols()});
            if (n > 0) {
                const size_t wrote = in.decodeStretch(window + pos, n);
                pos += wrote;
                left -= static_cast<uint32_t>(wrote);
                if (pos >= kSlideAt) {
                    crc = Crc32(crc, window + checked, pos - checked);
                    std::memmove(window, window + pos - kKeep, kKeep);
                    before += pos - kKeep;
                    pos = checked = kKeep;
                }
                continue;
            }
        }
        in.refill();
        if (in.literalNext()) {
            // Literals: the length code 0 (one zero bit) and eight bits; as
            // many as the bits at hand hold before the next refill.
            do {
                window[pos++] = static_cast<unsigned char>(in.take(9));
                --left;
            } while (left > 0 && in.available() >= 9 && in.literalNext());
        } else {
            const uint32_t length = ReadCode<kLenStart, kLenStop>(in) - 1 + kMinMatch;
            const uint32_t distance = ReadCode<kPtrStart, kPtrStop>(in) + 1;
            if (distance > before + pos) {
                result.status = FastestStatus::PointerBeforeStart;
                return result;
            }
            if (length > left) {
                result.status = FastestStatus::LengthOverrun;
                return result;
            }
            CopyMatch(window + pos, distance, length);
            pos += length;
            left -= length;
        }
        if (in.overrun()) {
            result.status = FastestStatus::InputExhausted;
            return result;
        }
        if (pos >= kSlideAt) {
            crc = Crc32(crc, window + checked, pos - checked);
            std::memmove(window, window + pos - kKeep, kKeep);
            before += pos - kKeep;
            pos = checked = kKeep;
        }
    }
    result.crc = Crc32(crc, window + checked, pos - checked);
    // An empty member is not read at all, as with the other methods.
    if (originalSize > 0 && !in.atEnd()) result.status = FastestStatus::EndMismatch;
    return result;
}

}  // namespace tessel::arc::arj
