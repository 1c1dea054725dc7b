// For tests and the fuzz target only: decodes a raw -lh4- to -lh7- stream with
// our decoder and with lhasa's, so the two can be compared. Not linked into
// the modules.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
#include <lha_decoder.h>
}

#include "archivers/codecs/lh_decoder.h"

namespace tessel::arc::lh {

inline const char* MethodName(Method m) {
    switch (m) {
        case Method::Lh4: return "-lh4-";
        case Method::Lh5: return "-lh5-";
        case Method::Lh6: return "-lh6-";
        case Method::Lh7: return "-lh7-";
    }
    return "-lh5-";
}

struct MemoryInput {
    const uint8_t* p;
    size_t left;
    size_t maxPerCall = SIZE_MAX;  // small values exercise the refill path
};

inline size_t ReadMemory(void* user, uint8_t* buf, size_t cap) {
    auto* in = static_cast<MemoryInput*>(user);
    const size_t n = std::min({cap, in->left, in->maxPerCall});
    if (n > 0) std::memcpy(buf, in->p, n);
    in->p += n;
    in->left -= n;
    return n;
}

inline size_t ReadMemoryForLhasa(void* buf, size_t cap, void* user) {
    return ReadMemory(user, static_cast<uint8_t*>(buf), cap);
}

inline void AppendTo(void* user, const uint8_t* data, size_t n) {
    static_cast<std::vector<uint8_t>*>(user)->insert(static_cast<std::vector<uint8_t>*>(user)->end(), data, data + n);
}

struct OursResult {
    Status status;
    std::vector<uint8_t> out;
};

inline OursResult DecodeOurs(Decoder& d, Method m, const uint8_t* data, size_t size, uint64_t originalSize,
                             size_t maxPerCall = SIZE_MAX) {
    MemoryInput in{data, size, maxPerCall};
    OursResult r;
    r.status = d.decode(m, originalSize, ReadMemory, &in, AppendTo, &r.out);
    return r;
}

// lhasa's output: everything its decoder gives before it stops or reaches originalSize.
inline std::vector<uint8_t> DecodeLhasa(Method m, const uint8_t* data, size_t size, uint64_t originalSize) {
    std::vector<uint8_t> out;
    char name[6];
    std::memcpy(name, MethodName(m), sizeof name);
    LHADecoderType* type = lha_decoder_for_name(name);
    if (type == nullptr) return out;
    MemoryInput in{data, size};
    LHADecoder* dec = lha_decoder_new(type, ReadMemoryForLhasa, &in, static_cast<size_t>(originalSize));
    if (dec == nullptr) return out;
    std::vector<uint8_t> buf(64 * 1024);
    while (out.size() < originalSize) {
        const size_t n = lha_decoder_read(dec, buf.data(), buf.size());
        if (n == 0) break;
        out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
    }
    lha_decoder_free(dec);
    return out;
}

// The comparison both the tests and the fuzz target make. lhasa reports no
// reason when it stops, and on damage it reads on (spaces for positions
// before the start, its own reading of incomplete code trees), while ours
// stops at the first fault. So: where ours succeeds, lhasa must give exactly
// the same bytes; where ours fails, what both gave must agree as far as both
// got.
inline bool SameAsLhasa(const OursResult& ours, const std::vector<uint8_t>& ref, uint64_t originalSize) {
    if (ours.status == Status::Ok) return ours.out.size() == originalSize && ref == ours.out;
    const size_t n = std::min(ours.out.size(), ref.size());
    return std::equal(ours.out.begin(), ours.out.begin() + static_cast<std::ptrdiff_t>(n), ref.begin());
}

}  // namespace tessel::arc::lh
