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

}  // namespace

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
