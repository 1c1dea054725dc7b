// lzip: every member of the file, each trailer's CRC-32, data size and member
// size, through lzlib.
#include <cstdint>  // lzlib.h uses uint8_t without including it

#include <lzlib.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "archivers/tar/stream_input.h"

namespace tessel::arc::tar {

StreamResult DecodeLzip(Input& in, Sink& sink) {
    StreamResult r;
    std::unique_ptr<LZ_Decoder, int (*)(LZ_Decoder*)> dec(LZ_decompress_open(), LZ_decompress_close);
    constexpr size_t kOut = 256 * 1024;
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[kOut]);
    if (!dec || LZ_decompress_errno(dec.get()) != LZ_ok || !out) {
        r.failure = NoMemory();
        return r;
    }
    const uint64_t start = in.pos();
    uint64_t membersEnd = start;  // where the last whole member ended
    unsigned members = 0;
    bool justEnded = false;  // a member ended and nothing came out since: a fault now is that member's
    bool finished = false;
    for (;;) {
        // Feed what the decoder takes, then read out all it has.
        const int room = LZ_decompress_write_size(dec.get());
        if (room > 0 && !finished) {
            const std::span<const uint8_t> s = in.peek();
            if (s.empty()) {
                LZ_decompress_finish(dec.get());
                finished = true;
            } else {
                const int n =
                    LZ_decompress_write(dec.get(), s.data(), static_cast<int>(std::min<size_t>(s.size(), room)));
                if (n > 0) in.consume(static_cast<size_t>(n));
            }
        }
        const int got = LZ_decompress_read(dec.get(), out.get(), static_cast<int>(kOut));
        if (got < 0) {
            const std::string what = "lzip member " + std::to_string(justEnded ? members : members + 1);
            switch (LZ_decompress_errno(dec.get())) {
                case LZ_mem_error: r.failure = NoMemory(); break;
                case LZ_header_error:
                    if (members == 0) {
                        r.failure = {kBrokenHeader, what + ": header broken"};
                    } else {
                        // Not another member: bytes after the last one.
                        in.seek(membersEnd);
                        r.failure = CheckTrailing(in, r.trailing);
                        if (r.failure.code == kOk) r.failure = {};
                    }
                    break;
                case LZ_unexpected_eof: r.failure = CutShort(in, what); break;
                default: r.failure = Broken(what, "compressed data broken, or CRC-32 or size mismatch"); break;
            }
            if (r.failure.code != kOk || members == 0) return r;
            break;
        }
        if (got > 0) {
            sink.take(out.get(), static_cast<size_t>(got));
            justEnded = false;
        }
        if (LZ_decompress_member_finished(dec.get())) {
            const uint64_t end = start + LZ_decompress_total_in_size(dec.get());
            if (end != membersEnd) {
                ++members;
                membersEnd = end;
                justEnded = true;
            }
        }
        if (LZ_decompress_finished(dec.get()) == 1) break;
        if (finished && got == 0 && LZ_decompress_member_finished(dec.get()) == 0 && in.atEnd()) {
            // Finished input and nothing more comes out: the decoder reports what it lacks on the next read.
            const int again = LZ_decompress_read(dec.get(), out.get(), static_cast<int>(kOut));
            if (again == 0 && LZ_decompress_finished(dec.get()) != 1) {
                r.failure = CutShort(in, "lzip member " + std::to_string(members + 1));
                return r;
            }
            if (again > 0) sink.take(out.get(), static_cast<size_t>(again));
            if (again < 0) continue;
        }
    }
    if (r.failure.code == kOk) {
        r.checked = "lzip: " + std::to_string(members) + (members == 1 ? " member" : " members") +
                    ", CRC-32 and sizes verified";
    }
    return r;
}

}  // namespace tessel::arc::tar
