// bzip2: every stream of the file (parallel writers write several), each
// block's CRC and each stream's combined CRC checked by libbz2.
#include <bzlib.h>

#include <memory>
#include <new>
#include <string>

#include "archivers/tar/stream_input.h"

namespace tessel::arc::tar {

namespace {

struct Bz {
    bz_stream s{};
    bool live = false;
    ~Bz() { end(); }
    int start() {
        end();
        s = bz_stream{};
        const int rc = BZ2_bzDecompressInit(&s, 0, 0);
        live = rc == BZ_OK;
        return rc;
    }
    void end() {
        if (live) BZ2_bzDecompressEnd(&s);
        live = false;
    }
};

bool StartsStream(Input& in) {
    uint8_t m[4] = {};
    return in.file().readExact(in.pos(), m, sizeof m) && m[0] == 'B' && m[1] == 'Z' && m[2] == 'h' && m[3] >= '1' &&
           m[3] <= '9';
}

}  // namespace

StreamResult DecodeBzip2(Input& in, Sink& sink) {
    StreamResult r;
    constexpr size_t kOut = 256 * 1024;
    std::unique_ptr<char[]> out(new (std::nothrow) char[kOut]);
    if (!out) {
        r.failure = NoMemory();
        return r;
    }
    Bz bz;
    unsigned streams = 0;
    for (;;) {
        const std::string what = "bzip2 stream " + std::to_string(streams + 1);
        if (!StartsStream(in)) {
            r.failure =
                in.readError() ? Failure{kReadError, "read error"} : Failure{kBrokenHeader, what + ": no bzip2 header"};
            return r;
        }
        if (const int rc = bz.start(); rc != BZ_OK) {
            r.failure = rc == BZ_MEM_ERROR ? NoMemory() : Failure{kModuleFault, "bzip2 decoder failed to start"};
            return r;
        }
        bool full = false;  // the last call filled the output: the decoder may hold more without input
        for (;;) {
            const std::span<const uint8_t> s = in.peek();
            if (s.empty() && !full) {
                r.failure = CutShort(in, what);
                return r;
            }
            const size_t offered = std::min<size_t>(s.size(), 1u << 30);
            bz.s.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(s.data()));
            bz.s.avail_in = static_cast<unsigned>(offered);
            bz.s.next_out = out.get();
            bz.s.avail_out = kOut;
            const int rc = BZ2_bzDecompress(&bz.s);
            in.consume(offered - bz.s.avail_in);
            const size_t produced = kOut - bz.s.avail_out;
            full = bz.s.avail_out == 0;
            if (produced > 0) sink.take(reinterpret_cast<const uint8_t*>(out.get()), produced);
            if (rc == BZ_STREAM_END) break;
            if (rc == BZ_MEM_ERROR) {
                r.failure = NoMemory();
                return r;
            }
            if (rc == BZ_OK && s.empty() && produced == 0) {
                r.failure = CutShort(in, what);
                return r;
            }
            if (rc != BZ_OK) {
                // libbz2 says only "data error" for a block or stream CRC mismatch and for broken codes alike.
                r.failure = Broken(what, "CRC mismatch or compressed data broken");
                return r;
            }
        }
        ++streams;
        if (in.atEnd()) break;
        if (!StartsStream(in)) {
            r.failure = CheckTrailing(in, r.trailing);
            break;
        }
    }
    if (r.failure.code == kOk) {
        r.checked = "bzip2: " + std::to_string(streams) + (streams == 1 ? " stream" : " streams") +
                    ", every block CRC and stream CRC verified";
    }
    return r;
}

}  // namespace tessel::arc::tar
