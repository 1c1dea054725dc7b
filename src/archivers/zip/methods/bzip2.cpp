// bzip2 (method 12), on our own decoder. Streams written one after another (as
// parallel bzip2 writers do) are read in turn.
#include "archivers/codecs/bzip2_decoder.h"
#include "archivers/codecs/checksums.h"
#include "archivers/zip/methods/decoders.h"
#include "archivers/zip/methods/method_io.h"

namespace tessel::arc::zip {

using namespace detail;

MethodResult DecodeBzip2(const MethodInput& in) {
    constexpr size_t kOut = 256 * 1024;
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[kOut]);
    if (!out) return Fail(MethodStatus::NoMemory, "out of memory");
    // Large members only: blocks decoded ahead need a megabyte or more of data to pay.
    const unsigned threads = in.packedSize >= (4u << 20) ? in.threads : 1;
    Bzip2Decoder dec(in.read, Bzip2Options{.threads = threads});
    uint64_t total = 0;
    uint32_t crc = 0;
    long n;
    while ((n = dec.read(out.get(), kOut)) > 0) {
        crc = Crc32(crc, out.get(), static_cast<size_t>(n));
        total += static_cast<uint64_t>(n);
        if (total > in.size)
            return Fail(MethodStatus::Broken, "stream runs past the size its header gives", total, crc);
    }
    if (n < 0) {
        switch (dec.status()) {
            case Bzip2Status::CutShort: return Fail(MethodStatus::CutShort, dec.reason(), total, crc);
            case Bzip2Status::ReadError: return Fail(MethodStatus::ReadError, "read error", total, crc);
            case Bzip2Status::NoMemory: return Fail(MethodStatus::NoMemory, "out of memory", total, crc);
            default: return Fail(MethodStatus::Broken, dec.reason(), total, crc);
        }
    }
    if (total != in.size) return Fail(MethodStatus::Broken, "stream ends before the size its header gives", total, crc);
    if (const uint64_t extra = dec.bytesAfter())
        return Fail(MethodStatus::Broken, std::to_string(extra) + " bytes after the end of the stream", total, crc);
    return Done(total, crc);
}

}  // namespace tessel::arc::zip
