// Zstandard: every frame of the file (skippable frames passed over), each
// one's content checksum when it has one and its content size when it gives
// one, through libzstd.
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader: whether a frame has a checksum
#include <zstd.h>
#include <zstd_errors.h>

#include <memory>
#include <new>
#include <string>

#include "archivers/tar/stream_input.h"

namespace tessel::arc::tar {

namespace {

// What the frame at pos says of itself; false when no frame begins there.
bool FrameAt(const Input& in, uint64_t pos, ZSTD_frameHeader& h) {
    uint8_t b[ZSTD_FRAMEHEADERSIZE_MAX] = {};
    const size_t n = in.file().readAt(pos, b, sizeof b);
    return n >= 4 && ZSTD_getFrameHeader(&h, b, n) == 0;
}

}  // namespace

StreamResult DecodeZstd(Input& in, Sink& sink) {
    StreamResult r;
    std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> ctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
    const size_t kOut = ZSTD_DStreamOutSize() * 4;
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[kOut]);
    if (!ctx || !out) {
        r.failure = NoMemory();
        return r;
    }
    // The format's largest window: a frame that asks for more than memory
    // allows fails its allocation and says so.
    ZSTD_DCtx_setParameter(ctx.get(), ZSTD_d_windowLogMax, sizeof(size_t) == 8 ? 31 : 30);
    unsigned frames = 0, skippable = 0, withChecksum = 0, withSize = 0;
    bool atBoundary = true;  // no frame begun and not finished
    for (;;) {
        if (atBoundary) {
            if (in.atEnd()) break;
            ZSTD_frameHeader h{};
            if (!FrameAt(in, in.pos(), h)) {
                if (frames + skippable == 0) {
                    r.failure = {kBrokenHeader, "zstd frame 1: frame header broken"};
                } else {
                    r.failure = CheckTrailing(in, r.trailing);
                }
                break;
            }
            if (h.frameType == ZSTD_skippableFrame) {
                ++skippable;
            } else {
                ++frames;
                if (h.checksumFlag) ++withChecksum;
                if (h.frameContentSize != ZSTD_CONTENTSIZE_UNKNOWN) ++withSize;
            }
            atBoundary = false;
        }
        const std::string what = "zstd frame " + std::to_string(frames + skippable);
        const std::span<const uint8_t> s = in.peek();
        ZSTD_inBuffer ib{s.data(), s.size(), 0};
        ZSTD_outBuffer ob{out.get(), kOut, 0};
        const size_t hint = ZSTD_decompressStream(ctx.get(), &ob, &ib);
        in.consume(ib.pos);
        if (ob.pos > 0) sink.take(out.get(), ob.pos);
        if (ZSTD_isError(hint)) {
            const ZSTD_ErrorCode code = ZSTD_getErrorCode(hint);
            if (code == ZSTD_error_memory_allocation || code == ZSTD_error_frameParameter_windowTooLarge) {
                r.failure = NoMemory();
            } else if (code == ZSTD_error_dictionary_wrong) {
                r.failure = {kUnsupportedMethod, what + ": needs a dictionary that is not in the file"};
            } else if (code == ZSTD_error_checksum_wrong) {
                r.failure = Broken(what, "content checksum mismatch");
            } else {
                r.failure = Broken(what, std::string("compressed data broken (") + ZSTD_getErrorName(hint) + ")");
            }
            return r;
        }
        if (hint == 0) {
            atBoundary = true;
            continue;
        }
        if (s.empty() && ob.pos == 0) {
            r.failure = CutShort(in, what);
            return r;
        }
    }
    if (r.failure.code == kOk) {
        r.checked = "zstd: " + std::to_string(frames) + (frames == 1 ? " frame" : " frames");
        if (skippable > 0) r.checked += " (and " + std::to_string(skippable) + " skippable)";
        if (withChecksum == frames) {
            r.checked += withSize > 0 ? ", content checksum and content size" : ", content checksum";
        } else {
            r.checked += ", " + std::to_string(frames - withChecksum) + " without a content checksum";
            r.checked += withSize > 0 ? "; content size" : "; structure";
            r.dataChecked = false;
        }
        r.checked += " verified";
    }
    return r;
}

}  // namespace tessel::arc::tar
