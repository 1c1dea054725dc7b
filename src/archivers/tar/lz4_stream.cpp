// LZ4: every frame of the file, with its block checksums, content checksum
// and content size where the frame has them (liblz4's frame decoder), and
// the legacy format `lz4 -l` writes, which has no checksum at all.
#include <lz4.h>
#include <lz4frame.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "archivers/tar/stream_input.h"

namespace tessel::arc::tar {

namespace {

constexpr uint32_t kFrameMagic = 0x184D2204;
constexpr uint32_t kLegacyMagic = 0x184C2102;
constexpr size_t kLegacyBlock = 8u << 20;  // a legacy block decodes to at most 8 MiB

bool Word(const Input& in, uint64_t pos, uint32_t& w) {
    uint8_t b[4];
    if (!in.file().readExact(pos, b, 4)) return false;
    w = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return true;
}

bool Skippable(uint32_t magic) { return (magic & 0xFFFFFFF0u) == 0x184D2A50u; }

// A legacy stream from in (past its magic): blocks until the file ends or a
// frame's magic begins.
Failure DecodeLegacy(Input& in, Sink& sink, const std::string& what, std::unique_ptr<uint8_t[]>& block,
                     std::unique_ptr<uint8_t[]>& packed) {
    if (!block) block.reset(new (std::nothrow) uint8_t[kLegacyBlock]);
    const size_t bound = static_cast<size_t>(LZ4_compressBound(kLegacyBlock));
    if (!packed) packed.reset(new (std::nothrow) uint8_t[bound]);
    if (!block || !packed) return NoMemory();
    for (;;) {
        uint32_t n = 0;
        if (!Word(in, in.pos(), n)) break;  // the end of the file (or fewer than 4 bytes left: judged as trailing)
        if (n == kFrameMagic || n == kLegacyMagic || Skippable(n)) break;
        if (n > bound) break;  // no block: what follows is judged as trailing bytes
        uint8_t size[4];
        (void)in.exact(size, 4);
        if (!in.exact(packed.get(), n)) return CutShort(in, what);
        const int got =
            LZ4_decompress_safe(reinterpret_cast<const char*>(packed.get()), reinterpret_cast<char*>(block.get()),
                                static_cast<int>(n), static_cast<int>(kLegacyBlock));
        if (got < 0) return Broken(what, "compressed data broken");
        sink.take(block.get(), static_cast<size_t>(got));
    }
    return {};
}

}  // namespace

StreamResult DecodeLz4(Input& in, Sink& sink) {
    StreamResult r;
    LZ4F_dctx* raw = nullptr;
    if (LZ4F_isError(LZ4F_createDecompressionContext(&raw, LZ4F_VERSION))) {
        r.failure = NoMemory();
        return r;
    }
    std::unique_ptr<LZ4F_dctx, LZ4F_errorCode_t (*)(LZ4F_dctx*)> ctx(raw, LZ4F_freeDecompressionContext);
    // As large as the largest block, so blocks are decoded straight into it.
    constexpr size_t kOut = 4u << 20;
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[kOut]);
    std::unique_ptr<uint8_t[]> block, packed;
    if (!out) {
        r.failure = NoMemory();
        return r;
    }
    unsigned frames = 0, legacy = 0, skippable = 0, unchecked = 0, blockChecked = 0;
    for (;;) {
        uint32_t magic = 0;
        if (in.atEnd()) break;
        const bool known =
            Word(in, in.pos(), magic) && (magic == kFrameMagic || magic == kLegacyMagic || Skippable(magic));
        if (!known) {
            if (frames + legacy + skippable == 0) {
                r.failure = {kBrokenHeader, "lz4 frame 1: no frame header"};
            } else {
                r.failure = CheckTrailing(in, r.trailing);
            }
            break;
        }
        const std::string what = "lz4 frame " + std::to_string(frames + legacy + skippable + 1);
        if (magic == kLegacyMagic) {
            in.seek(in.pos() + 4);
            ++legacy;
            if (Failure f = DecodeLegacy(in, sink, what, block, packed); f.code != kOk) {
                r.failure = std::move(f);
                return r;
            }
            continue;
        }
        if (magic == kFrameMagic) {
            uint8_t flg = 0;
            if (in.file().readExact(in.pos() + 4, &flg, 1)) {
                if (!(flg & 0x04)) ++unchecked;  // no content checksum
                if (flg & 0x10) ++blockChecked;
            }
            ++frames;
        } else {
            ++skippable;
        }
        // Input in the pieces the decoder asks for, so each block's output is
        // handed on before the next block (or the frame's checksum) is read.
        size_t hint = 7;  // the shortest frame header
        for (;;) {
            const std::span<const uint8_t> s = in.peek();
            size_t used = std::min(s.size(), hint);
            size_t made = kOut;
            hint = LZ4F_decompress(ctx.get(), out.get(), &made, s.data(), &used, nullptr);
            if (LZ4F_isError(hint)) {
                const std::string name = LZ4F_getErrorName(hint);
                if (name.find("allocation") != std::string::npos) {
                    r.failure = NoMemory();
                } else if (name.find("ontentChecksum") != std::string::npos ||
                           name.find("lockChecksum") != std::string::npos) {
                    r.failure = Broken(what, "checksum mismatch (" + name + ")");
                } else {
                    r.failure = Broken(what, "compressed data broken (" + name + ")");
                }
                return r;
            }
            in.consume(used);
            if (made > 0) sink.take(out.get(), made);
            if (hint == 0) break;  // the frame's last byte was read
            if (s.empty() && made == 0) {
                r.failure = CutShort(in, what);
                return r;
            }
        }
    }
    if (r.failure.code == kOk) {
        const unsigned all = frames + legacy;
        r.checked = "lz4: " + std::to_string(all) + (all == 1 ? " frame" : " frames");
        if (skippable > 0) r.checked += " (and " + std::to_string(skippable) + " skippable)";
        if (legacy + unchecked == 0) {
            r.checked += blockChecked > 0 ? ", content and block checksums verified" : ", content checksum verified";
        } else {
            r.checked += ", " + std::to_string(legacy + unchecked) +
                         " without a content checksum (legacy or unflagged): their data unchecked";
            r.dataChecked = false;
        }
    }
    return r;
}

}  // namespace tessel::arc::tar
