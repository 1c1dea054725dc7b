#include "archivers/arj/arj_fastest.h"

#include <bit>
#include <algorithm>

#include "archivers/arj/arj_crc.h"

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

constexpr size_t kWindow = kFastestWindow;
constexpr size_t kMask = kWindow - 1;
constexpr uint64_t kFlushAt = kWindow / 2;
constexpr size_t kInputChunk = kFastestInput;

// Reads the member's bytes MSB first; past the end it feeds zeros and counts them.
class BitReader {
public:
    BitReader(const FileReader& file, uint64_t offset, uint32_t size, unsigned char* buffer)
        : file_(file), next_(offset), left_(size), buffer_(buffer) {}

    uint32_t peekOnes(int cap) {
        refill();
        const int ones = std::countl_one(bits_);
        return static_cast<uint32_t>(ones < cap ? ones : cap);
    }
    uint32_t get(int n) {
        if (n == 0) return 0;
        refill();
        const uint32_t v = static_cast<uint32_t>(bits_ >> (64 - n));
        bits_ <<= n;
        count_ -= n;
        return v;
    }
    // Bits taken beyond the member's bytes.
    bool overrun() const { return padded_ * 8 > static_cast<uint64_t>(count_); }

private:
    void refill() {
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
// then width bits added to the base the prefix selects.
uint32_t ReadCode(BitReader& in, int start, int stop) {
    const uint32_t ones = in.peekOnes(stop - start);
    in.get(static_cast<int>(ones) + (static_cast<int>(ones) < stop - start ? 1 : 0));
    const int width = start + static_cast<int>(ones);
    const uint32_t base = (1u << start) * ((1u << ones) - 1);
    return base + in.get(width);
}

}  // namespace

FastestResult DecodeFastest(const FileReader& file, uint64_t offset, uint32_t packedSize, uint32_t originalSize,
                            const FastestScratch& scratch) {
    FastestResult result;
    BitReader in(file, offset, packedSize, scratch.input);
    unsigned char* const window = scratch.window;
    uint64_t total = 0;
    uint64_t flushed = 0;
    uint32_t crc = 0;
    auto flush = [&] {
        while (flushed < total) {
            const size_t at = flushed & kMask;
            const size_t n = static_cast<size_t>(std::min<uint64_t>(total - flushed, kWindow - at));
            crc = Crc32(crc, window + at, n);
            flushed += n;
        }
    };

    while (total < originalSize) {
        const uint32_t c = ReadCode(in, kLenStart, kLenStop);
        if (c == 0) {
            window[total & kMask] = static_cast<unsigned char>(in.get(8));
            ++total;
        } else {
            const uint32_t length = c - 1 + kMinMatch;
            const uint32_t distance = ReadCode(in, kPtrStart, kPtrStop) + 1;
            if (distance > total) {
                result.status = FastestStatus::PointerBeforeStart;
                return result;
            }
            if (length > originalSize - total) {
                result.status = FastestStatus::LengthOverrun;
                return result;
            }
            uint64_t from = total - distance;
            for (uint32_t k = 0; k < length; ++k) window[(total + k) & kMask] = window[(from + k) & kMask];
            total += length;
        }
        if (in.overrun()) {
            result.status = FastestStatus::InputExhausted;
            return result;
        }
        if (total - flushed >= kFlushAt) flush();
    }
    flush();
    result.crc = crc;
    return result;
}

}  // namespace tessel::arc::arj
