// gzip: every member of the file in turn, each one's header (with its own
// CRC-16 when flagged), deflate data (ISA-L) and trailer CRC-32 and size.
#include <memory>
#include <new>
#include <string>

#include "archivers/codecs/checksums.h"
#include "archivers/codecs/fast_inflate.h"
#include "archivers/tar/stream_input.h"

namespace tessel::arc::tar {

namespace {

constexpr uint8_t kFlagHeaderCrc = 2, kFlagExtra = 4, kFlagName = 8, kFlagComment = 16;
constexpr size_t kKeptName = 4096;  // longer stored names are kept only in part (the report shows them)

// Reads a member's header from in; on success in stands at its deflate data.
Failure ReadHeader(Input& in, const std::string& what, std::string& name) {
    uint8_t h[10];
    if (!in.exact(h, sizeof h)) return CutShort(in, what);
    if (h[0] != 0x1F || h[1] != 0x8B) return {kBrokenHeader, what + ": no gzip header"};
    if (h[2] != 8)
        return {kUnsupportedMethod, what + ": compression method " + std::to_string(h[2]) + " (not deflate)"};
    const uint8_t flags = h[3];
    if (flags & 0xE0) return {kBrokenHeader, what + ": header broken (reserved flags set)"};
    uint32_t crc = Crc32(0, h, sizeof h);
    if (flags & kFlagExtra) {
        uint8_t len[2];
        if (!in.exact(len, 2)) return CutShort(in, what);
        crc = Crc32(crc, len, 2);
        for (unsigned left = len[0] | (len[1] << 8); left > 0; --left) {
            uint8_t b;
            if (!in.byte(b)) return CutShort(in, what);
            crc = Crc32(crc, &b, 1);
        }
    }
    for (const uint8_t flag : {kFlagName, kFlagComment}) {
        if (!(flags & flag)) continue;
        for (uint8_t b = 1; b != 0;) {
            if (!in.byte(b)) return CutShort(in, what);
            crc = Crc32(crc, &b, 1);
            if (flag == kFlagName && b != 0 && name.size() < kKeptName) name += static_cast<char>(b);
        }
    }
    if (flags & kFlagHeaderCrc) {
        uint8_t stored[2];
        if (!in.exact(stored, 2)) return CutShort(in, what);
        if ((crc & 0xFFFF) != static_cast<uint32_t>(stored[0] | (stored[1] << 8)))
            return {kHeaderChecksum, what + ": header CRC-16 mismatch"};
    }
    return {};
}

}  // namespace

StreamResult DecodeGzip(Input& in, Sink& sink) {
    StreamResult r;
    constexpr size_t kOut = 256 * 1024;
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[kOut]);
    if (!out) {
        r.failure = NoMemory();
        return r;
    }
    Inflater inflater;
    unsigned members = 0;
    for (;;) {
        const std::string what = "gzip member " + std::to_string(members + 1);
        std::string name;
        if (Failure f = ReadHeader(in, what, name); f.code != kOk) {
            r.failure = std::move(f);
            return r;
        }
        if (members == 0) r.storedName = std::move(name);
        inflater.reset({}, true);
        const uint64_t dataStart = in.pos();
        uint64_t total = 0;
        bool full = false;  // the last call filled the output: the decoder may hold more without input
        for (;;) {
            const std::span<const uint8_t> s = in.peek();
            if (s.empty() && !full) {
                r.failure = CutShort(in, what);
                return r;
            }
            const Inflater::Step step = inflater.inflate(s, {out.get(), kOut});
            in.consume(step.consumed);
            full = step.produced == kOut;
            if (step.produced > 0) sink.take(out.get(), step.produced);
            total += step.produced;
            if (step.status == InflateStatus::Broken) {
                r.failure = Broken(what, "compressed data broken");
                return r;
            }
            if (step.status == InflateStatus::End) break;
            if (step.consumed == 0 && step.produced == 0) {  // no progress: input used up, or never valid
                r.failure = s.empty() ? CutShort(in, what) : Broken(what, "compressed data broken");
                return r;
            }
        }
        // The decoder reads ahead; the trailer follows the stream's last byte.
        in.seek(dataStart + inflater.streamInputBytes());
        uint8_t t[8];
        if (!in.exact(t, sizeof t)) {
            r.failure = CutShort(in, what);
            return r;
        }
        const uint32_t crc = t[0] | (t[1] << 8) | (t[2] << 16) | (static_cast<uint32_t>(t[3]) << 24);
        const uint32_t size = t[4] | (t[5] << 8) | (t[6] << 16) | (static_cast<uint32_t>(t[7]) << 24);
        if (crc != inflater.crc()) {
            r.failure = Broken(what, "CRC-32 mismatch");
            return r;
        }
        if (size != static_cast<uint32_t>(total)) {
            r.failure = Broken(what, "size in the trailer does not match the data");
            return r;
        }
        ++members;
        // Another member follows only where its magic is; what else follows is judged as trailing bytes.
        const std::span<const uint8_t> next = in.peek();
        if (next.empty()) break;
        uint8_t magic[2] = {next[0], 0};
        if (next.size() >= 2) {
            magic[1] = next[1];
        } else if (!in.file().readExact(in.pos() + 1, &magic[1], 1)) {
            magic[1] = 0;
        }
        if (magic[0] != 0x1F || magic[1] != 0x8B) {
            r.failure = CheckTrailing(in, r.trailing);
            break;
        }
    }
    if (r.failure.code == kOk) {
        r.checked =
            "gzip: " + std::to_string(members) + (members == 1 ? " member" : " members") + ", CRC-32 and size verified";
    }
    return r;
}

}  // namespace tessel::arc::tar
