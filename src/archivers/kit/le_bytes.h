// Little-endian header fields read from bytes in memory. Each header layout is
// written once as named fields (offset and width) beside a short layout
// comment, and read through one bounds-checked view instead of bare offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessel::arc {

// A field of type T (uint8_t, uint16_t, uint32_t or uint64_t) at a byte offset.
template <typename T>
struct LeField {
    size_t offset;
    constexpr size_t end() const { return offset + sizeof(T); }
};

using U8 = LeField<uint8_t>;
using U16 = LeField<uint16_t>;
using U32 = LeField<uint32_t>;
using U64 = LeField<uint64_t>;

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t Le64(const uint8_t* p) { return Le32(p) | (static_cast<uint64_t>(Le32(p + 4)) << 32); }

// A view of n bytes. A field that does not lie wholly inside reads as 0, so a
// layout applied to a short header can never read past it; callers check the
// header's length before they trust its fields.
class LeView {
public:
    LeView(const uint8_t* data, size_t size) : p_(data), n_(size) {}

    size_t size() const { return n_; }
    const uint8_t* data() const { return p_; }
    template <typename T>
    bool holds(LeField<T> f) const {
        return f.end() <= n_;
    }

    template <typename T>
    T operator[](LeField<T> f) const {
        if (!holds(f)) return 0;
        const uint8_t* q = p_ + f.offset;
        if constexpr (sizeof(T) == 1) {
            return *q;
        } else if constexpr (sizeof(T) == 2) {
            return Le16(q);
        } else if constexpr (sizeof(T) == 4) {
            return Le32(q);
        } else {
            return Le64(q);
        }
    }

    // Bytes [offset, offset + len) as text; empty when they do not lie inside.
    std::string_view text(size_t offset, size_t len) const {
        if (offset > n_ || len > n_ - offset) return {};
        return {reinterpret_cast<const char*>(p_ + offset), len};
    }
    // The view from offset on (empty past the end).
    LeView from(size_t offset) const { return offset > n_ ? LeView(p_ + n_, 0) : LeView(p_ + offset, n_ - offset); }

private:
    const uint8_t* p_;
    size_t n_;
};

}  // namespace tessel::arc
