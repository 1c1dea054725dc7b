// What the member decoders share: the input pulled in large pieces, an LSB-first
// bit reader, the output window whose bytes are CRC'd and dropped, and the
// result each decoder hands back.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "archivers/codecs/checksums.h"
#include "archivers/zip/methods/zip_method.h"

namespace tessel::arc::zip::detail {

inline MethodResult Fail(MethodStatus status, std::string reason, uint64_t size = 0, uint32_t crc = 0) {
    MethodResult r;
    r.status = status;
    r.reason = std::move(reason);
    r.size = size;
    r.crc = crc;
    return r;
}

// A stream that ended well: `total` bytes with CRC-32 `crc`.
inline MethodResult Done(uint64_t total, uint32_t crc) {
    MethodResult r;
    r.size = total;
    r.crc = crc;
    return r;
}

// The member's compressed bytes, read through the caller's function 64 KiB at
// a time (one call per piece, not per byte).
class InputBuffer {
public:
    static constexpr size_t kSize = 64 * 1024;

    // `expected`: the compressed size, so a small member gets a small buffer.
    explicit InputBuffer(const ReadFn& read, uint64_t expected = kSize)
        : read_(read), size_(static_cast<size_t>(std::clamp<uint64_t>(expected, 64, kSize))),
          buf_(new (std::nothrow) uint8_t[size_ + 8]) {}
    bool ok() const { return buf_ != nullptr; }

    // Gets the next piece; false at the end of the data or on a read error.
    bool refill() {
        if (done_) return false;
        const long n = read_(buf_.get(), size_);
        if (n <= 0) {
            done_ = true;
            readError_ = n < 0;
            cur = end = buf_.get();
            return false;
        }
        cur = buf_.get();
        end = cur + std::min<size_t>(static_cast<size_t>(n), size_);
        delivered_ += static_cast<uint64_t>(end - cur);
        return true;
    }
    // True when bytes are left, pulling a new piece if needed.
    bool more() { return cur < end || refill(); }
    bool readError() const { return readError_; }
    uint64_t delivered() const { return delivered_; }

    const uint8_t* cur = nullptr;
    const uint8_t* end = nullptr;

private:
    const ReadFn& read_;
    size_t size_;
    std::unique_ptr<uint8_t[]> buf_;
    uint64_t delivered_ = 0;
    bool done_ = false;
    bool readError_ = false;
};

// LSB-first bits (all PKWARE methods and deflate pack them so). Past the end of
// the data it supplies zero bytes and counts them, so a decoder never stalls:
// overran() then tells a cut-short stream from a broken one.
class BitReader {
public:
    explicit BitReader(InputBuffer& in) : in_(in) {}

    // At least 56 bits in the buffer afterwards.
    inline void fill() {
        if (in_.end - in_.cur >= 8) {
            uint64_t v;
            std::memcpy(&v, in_.cur, 8);
            bits_ |= v << count_;
            in_.cur += (63 - count_) >> 3;
            count_ |= 56;
            return;
        }
        fillSlow();
    }
    inline uint64_t peek() const { return bits_; }
    inline void drop(unsigned n) {
        bits_ >>= n;
        count_ -= n;
    }
    // n <= 32; fills first.
    inline uint32_t get(unsigned n) {
        fill();
        const uint32_t v = static_cast<uint32_t>(bits_ & ((uint64_t{1} << n) - 1));
        drop(n);
        return v;
    }
    unsigned count() const { return count_; }

    // More bits used than the data holds.
    bool overran() const { return padBytes_ * 8 > count_; }
    // Whole bytes of real data not yet used (the buffered bits included); zero
    // bits past the end do not count. Reads the rest of the input to count it.
    uint64_t unreadBytes() {
        uint64_t n = 0;
        if (padBytes_ * 8 < count_) n = (count_ - padBytes_ * 8) / 8;
        n += static_cast<uint64_t>(in_.end - in_.cur);
        in_.cur = in_.end;
        while (in_.refill()) {
            n += static_cast<uint64_t>(in_.end - in_.cur);
            in_.cur = in_.end;
        }
        return n;
    }
    // Drops the bits up to the next byte boundary (deflate's stored blocks).
    void alignToByte() { drop(count_ & 7); }
    // Copies n whole bytes at a byte boundary; returns how many the data held.
    size_t copyBytes(uint8_t* dst, size_t n) {
        size_t done = 0;
        while (done < n && count_ >= 8 && !overran()) {
            dst[done++] = static_cast<uint8_t>(bits_);
            drop(8);
        }
        if (done < n && count_ == 0 && padBytes_ == 0) {
            bits_ = 0;  // drop bytes read ahead: the input moves on without them
            while (done < n && in_.more()) {
                const size_t k = std::min<size_t>(n - done, static_cast<size_t>(in_.end - in_.cur));
                std::memcpy(dst + done, in_.cur, k);
                in_.cur += k;
                done += k;
            }
        }
        return done;
    }

private:
    void fillSlow() {
        while (count_ < 56) {
            if (in_.cur == in_.end && !in_.refill()) {
                ++padBytes_;
                count_ += 8;
                continue;
            }
            bits_ |= uint64_t{*in_.cur++} << count_;
            count_ += 8;
        }
    }

    InputBuffer& in_;
    uint64_t bits_ = 0;
    unsigned count_ = 0;
    uint64_t padBytes_ = 0;
};

// The checks every decoder makes once its stream has ended (`total` bytes out,
// CRC-32 `crc`): it gave exactly the header's `size`, no read failed, and no
// whole byte of data follows it. `unread()` counts those bytes, reading the
// rest of the input; it is called only when the size is right.
template <class CountUnread>
MethodResult FinishStream(InputBuffer& input, uint64_t total, uint32_t crc, uint64_t size, CountUnread unread) {
    if (total != size) return Fail(MethodStatus::Broken, "stream ends before the size its header gives", total, crc);
    const uint64_t extra = unread();
    if (input.readError()) return Fail(MethodStatus::ReadError, "read error", total, crc);
    if (extra)
        return Fail(MethodStatus::Broken, std::to_string(extra) + " bytes after the end of the stream", total, crc);
    return Done(total, crc);
}

// The output: the last `history` bytes stay for matches to copy from, the rest
// is CRC'd and dropped whenever the buffer fills. Bytes before the start of the
// stream read as zeros (the old PKWARE methods may point there).
class OutWindow {
public:
    // `maxRun` is the longest piece a decoder writes after one room() call;
    // `expected` the output size, so a small member gets a small buffer.
    OutWindow(size_t history, size_t maxRun, uint64_t expected)
        : history_(history),
          cap_(history + 2 * maxRun + static_cast<size_t>(std::clamp<uint64_t>(expected, 4096, 256 * 1024))),
          buf_(new (std::nothrow) uint8_t[cap_ + 16]) {
        if (buf_) std::memset(buf_.get(), 0, history_);
        pos_ = from_ = history_;
    }
    bool ok() const { return buf_ != nullptr; }

    // Makes room for n more bytes (n <= maxRun) and returns where they go.
    inline uint8_t* room(size_t n) {
        if (pos_ + n > cap_) slide();
        return buf_.get() + pos_;
    }
    inline uint8_t* at() { return buf_.get() + pos_; }
    inline void advance(size_t n) { pos_ += n; }
    inline void put(uint8_t b) {
        if (pos_ >= cap_) slide();
        buf_[pos_++] = b;
    }
    // Copies `len` bytes from `dist` back (dist >= 1, dist <= history).
    inline void copy(size_t dist, size_t len) {
        uint8_t* d = room(len);
        const uint8_t* s = d - dist;
        if (dist >= 8) {
            // Eight at a time; the buffer has slack for the overshoot.
            for (size_t i = 0; i < len; i += 8) std::memcpy(d + i, s + i, 8);
        } else {
            for (size_t i = 0; i < len; ++i) d[i] = s[i];
        }
        pos_ += len;
    }
    uint64_t total() const { return flushed_ + (pos_ - from_); }
    // Hands every byte to `sink` too as it is CRC'd (an empty sink: none).
    void setSink(const std::function<void(const uint8_t*, size_t)>& sink) { sink_ = sink ? &sink : nullptr; }
    uint32_t crc() {
        if (sink_ != nullptr && pos_ > from_) (*sink_)(buf_.get() + from_, pos_ - from_);
        crc_ = Crc32(crc_, buf_.get() + from_, pos_ - from_);
        flushed_ += pos_ - from_;
        from_ = pos_;
        return crc_;
    }

private:
    void slide() {
        crc();
        std::memmove(buf_.get(), buf_.get() + pos_ - history_, history_);
        pos_ = from_ = history_;
    }

    size_t history_;
    size_t cap_;
    std::unique_ptr<uint8_t[]> buf_;
    size_t pos_ = 0;
    size_t from_ = 0;
    uint64_t flushed_ = 0;
    uint32_t crc_ = 0;
    const std::function<void(const uint8_t*, size_t)>* sink_ = nullptr;
};

// A two-level lookup table for prefix codes read LSB first. Entries hold the
// symbol and its code length; a code longer than the first level leads to a
// second-level table. Unused slots are marked invalid (an incomplete code).
class PrefixTable {
public:
    static constexpr uint32_t kInvalid = 0;  // length 0: no code leads here
    static constexpr unsigned kMaxLen = 16;

    // codes[i] (LSB-first, len[i] bits, len 0 = unused) for symbols 0..n-1.
    // False when two codes collide (an over-full code).
    bool build(const uint16_t* codes, const uint8_t* lens, unsigned n, unsigned rootBits);
    // Canonical codes from lengths, as deflate assigns them. False when over-full.
    bool buildCanonical(const uint8_t* lens, unsigned n, unsigned rootBits);

    // Symbol << 8 | length, or kInvalid (length 0).
    inline uint32_t lookup(uint64_t bits) const {
        uint32_t e = table_[bits & rootMask_];
        if (e & kSub) {
            const uint32_t subBits = (e >> 8) & 0xFF;
            const uint32_t base = e >> 16;
            e = table_[base + ((bits >> rootBits_) & ((1u << subBits) - 1))];
        }
        return e;
    }

private:
    static constexpr uint32_t kSub = 0x80;  // in the length byte: a pointer to a subtable
    unsigned rootBits_ = 0;
    uint32_t rootMask_ = 0;
    uint32_t table_[(1u << 11) + (1u << kMaxLen)];
};

inline bool PrefixTable::buildCanonical(const uint8_t* lens, unsigned n, unsigned rootBits) {
    unsigned count[kMaxLen + 1] = {};
    for (unsigned i = 0; i < n; ++i) ++count[lens[i]];
    count[0] = 0;
    uint32_t next[kMaxLen + 2] = {};
    uint32_t code = 0;
    for (unsigned len = 1; len <= kMaxLen; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    uint16_t codes[320];
    for (unsigned i = 0; i < n; ++i) {
        const unsigned len = lens[i];
        if (!len) continue;
        uint32_t c = next[len]++;
        if (c >= (1u << len)) return false;
        uint32_t r = 0;
        for (unsigned b = 0; b < len; ++b) r |= ((c >> b) & 1) << (len - 1 - b);
        codes[i] = static_cast<uint16_t>(r);
    }
    return build(codes, lens, n, rootBits);
}

inline bool PrefixTable::build(const uint16_t* codes, const uint8_t* lens, unsigned n, unsigned rootBits) {
    rootBits_ = rootBits;
    rootMask_ = (1u << rootBits) - 1;
    std::fill(table_, table_ + (1u << rootBits), kInvalid);
    // The longest code under each first-level slot decides its subtable's size.
    uint8_t subBits[1u << 11] = {};
    for (unsigned i = 0; i < n; ++i) {
        if (lens[i] > rootBits) {
            const unsigned slot = codes[i] & rootMask_;
            subBits[slot] = std::max<uint8_t>(subBits[slot], static_cast<uint8_t>(lens[i] - rootBits));
        }
    }
    uint32_t used = 1u << rootBits;
    for (unsigned slot = 0; slot <= rootMask_; ++slot) {
        if (!subBits[slot]) continue;
        const uint32_t size = 1u << subBits[slot];
        if (used + size > sizeof(table_) / sizeof(table_[0]) || used + size > 0xFFFF) return false;
        table_[slot] = used << 16 | uint32_t{subBits[slot]} << 8 | kSub;
        std::fill(table_ + used, table_ + used + size, kInvalid);
        used += size;
    }
    for (unsigned i = 0; i < n; ++i) {
        const unsigned len = lens[i];
        if (!len) continue;
        const uint32_t entry = i << 8 | len;
        if (len <= rootBits) {
            for (uint32_t j = codes[i]; j <= rootMask_; j += 1u << len) {
                if (table_[j] != kInvalid) return false;
                table_[j] = entry;
            }
        } else {
            const uint32_t e = table_[codes[i] & rootMask_];
            const uint32_t sb = (e >> 8) & 0xFF, base = e >> 16;
            const unsigned rest = len - rootBits;
            for (uint32_t j = codes[i] >> rootBits; j < (1u << sb); j += 1u << rest) {
                if (table_[base + j] != kInvalid) return false;
                table_[base + j] = entry;
            }
        }
    }
    return true;
}

// The end of a method without an end code (Shrink, Reduce, Implode): `size`
// bytes came out; the data must hold all bits used and nothing beyond the
// last byte they touch.
inline MethodResult FinishAtSize(InputBuffer& input, BitReader& bits, OutWindow& out) {
    const uint64_t total = out.total();
    const uint32_t crc = out.crc();
    if (input.readError()) return Fail(MethodStatus::ReadError, "read error", total, crc);
    if (bits.overran()) return Fail(MethodStatus::CutShort, "data ends inside the stream", total, crc);
    bits.alignToByte();
    // These methods stop at the size, so `total` is the header's.
    return FinishStream(input, total, crc, total, [&] { return bits.unreadBytes(); });
}

// A fault found while decoding: cut short when the bits ran out first.
inline MethodResult FailInside(InputBuffer& input, BitReader& bits, OutWindow& out, std::string reason) {
    const uint64_t total = out.total();
    const uint32_t crc = out.crc();
    if (input.readError()) return Fail(MethodStatus::ReadError, "read error", total, crc);
    if (bits.overran()) return Fail(MethodStatus::CutShort, "data ends inside the stream", total, crc);
    return Fail(MethodStatus::Broken, std::move(reason), total, crc);
}

}  // namespace tessel::arc::zip::detail
