// libFuzzer target: a raw -lh4- to -lh7- stream decoded by our decoder and by
// lhasa's, which must agree (see SameAsLhasa). Input: byte 0 picks the method
// (bits 0-1) and tiny input reads (bit 2); bytes 1-3 give the original size
// (up to 1 MiB); the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "archivers/fuzz/lh_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tessel::arc::lh;
    if (size < 4) return 0;
    static Decoder decoder;
    const Method method = static_cast<Method>(data[0] & 3);
    const size_t perCall = (data[0] & 4) ? 5 : SIZE_MAX;
    const uint64_t originalSize = (data[1] | (data[2] << 8) | (data[3] << 16)) & 0xFFFFF;
    const OursResult ours = DecodeOurs(decoder, method, data + 4, size - 4, originalSize, perCall);
    const std::vector<uint8_t> ref = DecodeLhasa(method, data + 4, size - 4, originalSize);
    if (!SameAsLhasa(ours, ref, originalSize)) std::abort();
    if (decoder.produced() != ours.out.size() || ours.out.size() > originalSize) std::abort();
    return 0;
}
