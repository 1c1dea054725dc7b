// Zstandard (method 93, and 20, the number first assigned to it), through
// libzstd. A member may hold several frames one after another.
//
// A frame's window descriptor says how much history its decoder must keep, up
// to 3.75 TiB; libzstd keeps all of it (2 GiB for `zstd --long=31` fed from a
// pipe, however small the content) and refuses more than 2 GiB. No frame refers
// back past its own start, so history beyond what is left of the member is never
// used: a descriptor that asks for more is lowered to the smallest window that
// holds the rest of the member before libzstd reads it. The memory then follows
// the member's size, and any window the format allows decodes.
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <optional>

#include "archivers/codecs/checksums.h"
#include "archivers/zip/methods/decoders.h"
#include "archivers/zip/methods/method_io.h"

namespace tessel::arc::zip {

using namespace detail;

namespace {

constexpr uint32_t kFrameMagic = 0xFD2FB528;
constexpr size_t kHeadBytes = 6;  // magic, frame header descriptor, window descriptor
// Never lowered below the largest block: a block's size is bounded by the window too.
constexpr uint64_t kLeastWindow = 128 * 1024;

uint64_t WindowOf(uint8_t descriptor) {
    const uint64_t base = uint64_t{1} << (10 + (descriptor >> 3));
    return base + (base >> 3) * (descriptor & 7);
}

// The window libzstd will keep for the frame starting with `head` (0 when the
// frame gives its content size instead, or is not a zstd frame), after lowering
// a descriptor that asks for more than the `left` bytes the member still holds.
uint64_t LowerWindow(uint8_t* head, size_t n, uint64_t left) {
    if (n < kHeadBytes) return 0;
    const uint32_t magic = head[0] | head[1] << 8 | head[2] << 16 | uint32_t{head[3]} << 24;
    if (magic != kFrameMagic || (head[4] & 0x20) != 0) return 0;  // single segment: no descriptor
    const uint64_t need = std::max(left, kLeastWindow);
    if (WindowOf(head[5]) > need) {
        uint8_t d = 0;
        while (WindowOf(d) < need) ++d;  // WindowOf(255) is past any member's size
        head[5] = d;
    }
    return WindowOf(head[5]);
}

std::string Mib(uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB"; }

MethodResult LibraryFailure(size_t error, uint64_t window, uint64_t total, uint32_t crc) {
    const auto code = ZSTD_getErrorCode(error);
    const std::string needs = window != 0 ? ": its window needs " + Mib(window) : std::string();
    if (code == ZSTD_error_memory_allocation) return Fail(MethodStatus::NoMemory, "out of memory" + needs, total, crc);
    if (code == ZSTD_error_frameParameter_windowTooLarge)
        return Fail(MethodStatus::NoMemory, "zstd window larger than libzstd can hold" + needs, total, crc);
    return Fail(MethodStatus::Broken, std::string("compressed data broken (") + ZSTD_getErrorName(error) + ")", total,
                crc);
}

}  // namespace

MethodResult DecodeZstd(const MethodInput& in) {
    InputBuffer input(in.read, in.packedSize);
    std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> ctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
    const size_t kOut = ZSTD_DStreamOutSize();
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[kOut]);
    if (!input.ok() || !ctx || !out) return Fail(MethodStatus::NoMemory, "out of memory");
    // Windows are bounded above by the lowering, not by libzstd's default limit.
    ZSTD_DCtx_setParameter(ctx.get(), ZSTD_d_windowLogMax, ZSTD_dParam_getBounds(ZSTD_d_windowLogMax).upperBound);
    uint64_t total = 0;
    uint32_t crc = 0;
    uint64_t window = 0;
    size_t hint = 1;  // 0 when the last frame is complete
    std::optional<MethodResult> failed;

    // Decodes from `ib` until it is used up and the output taken, or a frame ends.
    auto run = [&](ZSTD_inBuffer& ib) {
        bool outputFull;
        do {
            ZSTD_outBuffer ob{out.get(), kOut, 0};
            hint = ZSTD_decompressStream(ctx.get(), &ob, &ib);
            crc = Crc32(crc, out.get(), ob.pos);
            total += ob.pos;
            if (ZSTD_isError(hint)) {
                failed = LibraryFailure(hint, window, total, crc);
                return false;
            }
            if (total > in.size) {
                failed = Fail(MethodStatus::Broken, "stream runs past the size its header gives", total, crc);
                return false;
            }
            outputFull = ob.pos == kOut;
        } while (hint != 0 && (ib.pos < ib.size || outputFull));
        return true;
    };

    bool sawInput = false;
    bool frameStart = true;
    while (input.more()) {
        sawInput = true;
        if (frameStart) {
            uint8_t head[kHeadBytes];
            size_t have = 0;
            while (have < kHeadBytes && input.more()) {
                const size_t k = std::min<size_t>(kHeadBytes - have, static_cast<size_t>(input.end - input.cur));
                std::memcpy(head + have, input.cur, k);
                input.cur += k;
                have += k;
            }
            window = LowerWindow(head, have, in.size - std::min(total, in.size));
            frameStart = false;
            ZSTD_inBuffer ib{head, have, 0};
            if (!run(ib)) return *failed;
            // Every frame, skippable ones too, is longer than its first six bytes.
            if (hint == 0) return Fail(MethodStatus::Broken, "compressed data broken (frame too short)", total, crc);
            continue;
        }
        ZSTD_inBuffer ib{input.cur, static_cast<size_t>(input.end - input.cur), 0};
        if (!run(ib)) return *failed;
        input.cur += ib.pos;
        frameStart = hint == 0;
    }
    if (input.readError()) return Fail(MethodStatus::ReadError, "read error", total, crc);
    if (!sawInput || hint != 0) return Fail(MethodStatus::CutShort, "data ends inside the stream", total, crc);
    // The loop above took all of the input: nothing is left after the stream.
    return FinishStream(input, total, crc, in.size, [] { return uint64_t{0}; });
}

}  // namespace tessel::arc::zip
