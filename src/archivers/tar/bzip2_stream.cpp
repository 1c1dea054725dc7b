// bzip2: every stream of the file (parallel writers write several), each
// block's CRC and each stream's combined CRC, through our own decoder, which
// decodes the blocks ahead on the other cores.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "archivers/codecs/bzip2_decoder.h"
#include "archivers/kit/thread_budget.h"
#include "archivers/tar/stream_input.h"

namespace tessel::arc::tar {

// The decoder pulls its input through the callback and fills out in 1 MiB pieces, which go to the
// sink as they come. A negative read ends the loop, and the decoder's status becomes the failure.
// After a clean end, any bytes past the last stream are judged by CheckTrailing.
StreamResult DecodeBzip2(Input& in, Sink& sink) {
    StreamResult r;
    constexpr size_t kOut = 1u << 20;
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[kOut]);
    if (!out) {
        r.failure = NoMemory();
        return r;
    }
    const uint64_t start = in.pos();
    Bzip2Decoder decoder(
        [&in](uint8_t* buffer, size_t capacity) -> long {
            const std::span<const uint8_t> s = in.peek();
            // A return of -1 reports a read error and 0 reports the end of the file. Otherwise the
            // callback returns the count copied, and in moves past those bytes.
            if (s.empty()) return in.readError() ? -1 : 0;
            const size_t n = std::min(s.size(), capacity);
            std::memcpy(buffer, s.data(), n);
            in.consume(n);
            return static_cast<long>(n);
        },
        {.threads = ModuleThreadCount()});
    long n = 0;
    while ((n = decoder.read(out.get(), kOut)) > 0) sink.take(out.get(), static_cast<size_t>(n));
    // streams() gives the number of streams finished, so the name points at the one being decoded.
    // For example, a fault inside the second stream reads "bzip2 stream 2".
    const std::string what = "bzip2 stream " + std::to_string(decoder.streams() + 1);
    if (n < 0) {
        switch (decoder.status()) {
            case Bzip2Status::CutShort: r.failure = CutShort(in, what); break;
            case Bzip2Status::ReadError: r.failure = {kReadError, "read error"}; break;
            case Bzip2Status::NoMemory: r.failure = NoMemory(); break;
            case Bzip2Status::Unsupported: r.failure = {kUnsupportedMethod, what + ": " + decoder.reason()}; break;
            default: r.failure = Broken(what, decoder.reason()); break;
        }
        return r;
    }
    if (decoder.bytesAfter() > 0) {
        // The callback has already consumed input beyond the stream's end. Seeking back to start
        // plus streamBytes lets CheckTrailing judge every byte after the last stream.
        in.seek(start + decoder.streamBytes());
        r.failure = CheckTrailing(in, r.trailing);
        if (r.failure.code != kOk) return r;
    }
    const unsigned streams = decoder.streams();
    r.checked = "bzip2: " + std::to_string(streams) + (streams == 1 ? " stream" : " streams") +
                ", every block CRC and stream CRC verified";
    return r;
}

}  // namespace tessel::arc::tar
