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
    for (;;) {
        if (input.cur == input.end && !input.refill()) break;
        if (!inStream && !bz.start()) return Fail(MethodStatus::NoMemory, "out of memory", total, crc);
        inStream = true;
        bz.s.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(input.cur));
        bz.s.avail_in = static_cast<unsigned>(input.end - input.cur);
        bz.s.next_out = reinterpret_cast<char*>(out.get());
        bz.s.avail_out = kOut;
        const int rc = BZ2_bzDecompress(&bz.s);
        input.cur = reinterpret_cast<const uint8_t*>(bz.s.next_in);
        const size_t produced = kOut - bz.s.avail_out;
        crc = Crc32(crc, out.get(), produced);
        total += produced;
        if (total > in.size)
            return Fail(MethodStatus::Broken, "stream runs past the size its header gives", total, crc);
        if (rc == BZ_STREAM_END) {
            inStream = false;
            ++streams;
            continue;
        }
        if (rc == BZ_DATA_ERROR_MAGIC && streams > 0) {
            uint64_t extra = static_cast<uint64_t>(input.end - input.cur);
            while (input.refill()) extra += static_cast<uint64_t>(input.end - input.cur);
            return Fail(MethodStatus::Broken, std::to_string(extra) + " bytes after the end of the stream", total, crc);
        }
        if (rc == BZ_MEM_ERROR) return Fail(MethodStatus::NoMemory, "out of memory", total, crc);
        if (rc != BZ_OK) return Fail(MethodStatus::Broken, "compressed data broken", total, crc);
    }
    if (input.readError()) return Fail(MethodStatus::ReadError, "read error", total, crc);
    // Drain output the decoder still holds for a stream whose input is all in.
    while (inStream) {
        bz.s.next_in = nullptr;
        bz.s.avail_in = 0;
        bz.s.next_out = reinterpret_cast<char*>(out.get());
        bz.s.avail_out = kOut;
        const int rc = BZ2_bzDecompress(&bz.s);
        const size_t produced = kOut - bz.s.avail_out;
        crc = Crc32(crc, out.get(), produced);
        total += produced;
        if (total > in.size)
            return Fail(MethodStatus::Broken, "stream runs past the size its header gives", total, crc);
        if (rc == BZ_STREAM_END) {
            inStream = false;
        } else if (rc != BZ_OK) {
            return Fail(MethodStatus::Broken, "compressed data broken", total, crc);
        } else if (produced == 0) {
            return Fail(MethodStatus::CutShort, "data ends inside the stream", total, crc);
        }
    }
    if (total == 0 && in.size == 0 && input.delivered() == 0) return Fail(MethodStatus::CutShort, "no data");
    if (total != in.size) return Fail(MethodStatus::Broken, "stream ends before the size its header gives", total, crc);
    MethodResult r;
    r.size = total;
    r.crc = crc;
    return r;
}

}  // namespace tessel::arc::zip
