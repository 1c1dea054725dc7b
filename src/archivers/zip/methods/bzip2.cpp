// bzip2 (method 12), through libbz2. Streams written one after another (as
// parallel bzip2 writers do) are read in turn.
#include <bzlib.h>

#include "archivers/codecs/checksums.h"
#include "archivers/zip/methods/decoders.h"
#include "archivers/zip/methods/method_io.h"

namespace tessel::arc::zip {

using namespace detail;

namespace {

struct Bz {
    bz_stream s{};
    bool live = false;
    ~Bz() { end(); }
    bool start() {
        end();
        s = bz_stream{};
        live = BZ2_bzDecompressInit(&s, 0, 0) == BZ_OK;
        return live;
    }
    void end() {
        if (live) BZ2_bzDecompressEnd(&s);
        live = false;
    }
};

}  // namespace

MethodResult DecodeBzip2(const MethodInput& in) {
    InputBuffer input(in.read, in.packedSize);
    constexpr size_t kOut = 64 * 1024;
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[kOut]);
    Bz bz;
    if (!input.ok() || !out || !bz.start()) return Fail(MethodStatus::NoMemory, "out of memory");
    uint64_t total = 0;
    uint32_t crc = 0;
    bool inStream = false;  // a stream begun and not yet ended
    unsigned streams = 0;
    uint64_t lastEnd = 0;  // input bytes up to the end of the last whole stream
    for (;;) {
        // Once the input is all in, the decoder is run dry: it may still hold
        // output of the stream it is in.
        const bool haveInput = input.cur != input.end || input.refill();
        if (!haveInput && input.readError()) return Fail(MethodStatus::ReadError, "read error", total, crc);
        if (!haveInput && !inStream) break;
        if (!inStream && !bz.start()) return Fail(MethodStatus::NoMemory, "out of memory", total, crc);
        inStream = true;
        bz.s.next_in = haveInput ? reinterpret_cast<char*>(const_cast<uint8_t*>(input.cur)) : nullptr;
        bz.s.avail_in = static_cast<unsigned>(input.end - input.cur);
        bz.s.next_out = reinterpret_cast<char*>(out.get());
        bz.s.avail_out = kOut;
        const int rc = BZ2_bzDecompress(&bz.s);
        if (haveInput) input.cur = reinterpret_cast<const uint8_t*>(bz.s.next_in);
        const size_t produced = kOut - bz.s.avail_out;
        crc = Crc32(crc, out.get(), produced);
        total += produced;
        if (total > in.size)
            return Fail(MethodStatus::Broken, "stream runs past the size its header gives", total, crc);
        if (rc == BZ_STREAM_END) {
            inStream = false;
            ++streams;
            lastEnd = input.delivered() - static_cast<uint64_t>(input.end - input.cur);
            continue;
        }
        if (rc == BZ_DATA_ERROR_MAGIC && streams > 0 && haveInput) {
            // Counted from the last stream's end: the decoder has taken some
            // of them already before it found no stream begins there.
            while (input.refill()) {}
            const uint64_t extra = input.delivered() - lastEnd;
            return Fail(MethodStatus::Broken, std::to_string(extra) + " bytes after the end of the stream", total, crc);
        }
        if (rc == BZ_MEM_ERROR) return Fail(MethodStatus::NoMemory, "out of memory", total, crc);
        if (rc != BZ_OK) return Fail(MethodStatus::Broken, "compressed data broken", total, crc);
        if (!haveInput && produced == 0) return Fail(MethodStatus::CutShort, "data ends inside the stream", total, crc);
    }
    if (total == 0 && in.size == 0 && input.delivered() == 0) return Fail(MethodStatus::CutShort, "no data");
    // The loop above took all of the input: what followed the last stream was answered there.
    return FinishStream(input, total, crc, in.size, [] { return uint64_t{0}; });
}

}  // namespace tessel::arc::zip
