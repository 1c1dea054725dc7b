// Zstandard (method 93, and 20, the number first assigned to it), through
// libzstd. A member may hold several frames one after another.
#include <zstd.h>
#include <zstd_errors.h>

#include "archivers/codecs/checksums.h"
#include "archivers/zip/methods/decoders.h"
#include "archivers/zip/methods/method_io.h"

namespace tessel::arc::zip {

using namespace detail;

MethodResult DecodeZstd(const MethodInput& in) {
    InputBuffer input(in.read, in.packedSize);
    std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> ctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
    const size_t kOut = ZSTD_DStreamOutSize();
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[kOut]);
    if (!input.ok() || !ctx || !out) return Fail(MethodStatus::NoMemory, "out of memory");
    // zstd's own default limit (128 MiB windows), raised for members larger
    // than that up to the format's limit: no valid frame needs a window beyond
    // its content, so a header claiming more gets no such allocation.
    int windowLog = 27;
    while (windowLog < (sizeof(size_t) == 8 ? 31 : 30) && (uint64_t{1} << windowLog) < in.size) ++windowLog;
    ZSTD_DCtx_setParameter(ctx.get(), ZSTD_d_windowLogMax, windowLog);
    uint64_t total = 0;
    uint32_t crc = 0;
    size_t hint = 1;  // 0 when the last frame is complete
    bool sawInput = false;
    while (input.more()) {
        sawInput = true;
        ZSTD_inBuffer ib{input.cur, static_cast<size_t>(input.end - input.cur), 0};
        while (ib.pos < ib.size) {
            ZSTD_outBuffer ob{out.get(), kOut, 0};
            hint = ZSTD_decompressStream(ctx.get(), &ob, &ib);
            crc = Crc32(crc, out.get(), ob.pos);
            total += ob.pos;
            if (ZSTD_isError(hint)) {
                const auto code = ZSTD_getErrorCode(hint);
                if (code == ZSTD_error_memory_allocation)
                    return Fail(MethodStatus::NoMemory, "out of memory", total, crc);
                if (code == ZSTD_error_frameParameter_windowTooLarge)
                    return Fail(MethodStatus::NoMemory, "zstd window too large", total, crc);
                return Fail(MethodStatus::Broken,
                            std::string("compressed data broken (") + ZSTD_getErrorName(hint) + ")", total, crc);
            }
            if (total > in.size)
                return Fail(MethodStatus::Broken, "stream runs past the size its header gives", total, crc);
        }
        input.cur = input.end;
        // Output still held inside the decoder.
        while (hint != 0) {
            ZSTD_outBuffer ob{out.get(), kOut, 0};
            ZSTD_inBuffer none{nullptr, 0, 0};
            hint = ZSTD_decompressStream(ctx.get(), &ob, &none);
            if (ZSTD_isError(hint)) return Fail(MethodStatus::Broken, "compressed data broken", total, crc);
            crc = Crc32(crc, out.get(), ob.pos);
            total += ob.pos;
            if (total > in.size)
                return Fail(MethodStatus::Broken, "stream runs past the size its header gives", total, crc);
            if (ob.pos < kOut) break;  // it needs more input
        }
    }
    if (input.readError()) return Fail(MethodStatus::ReadError, "read error", total, crc);
    if (!sawInput || hint != 0) return Fail(MethodStatus::CutShort, "data ends inside the stream", total, crc);
    // The loop above took all of the input: nothing is left after the stream.
    return FinishStream(input, total, crc, in.size, [] { return uint64_t{0}; });
}

}  // namespace tessel::arc::zip
