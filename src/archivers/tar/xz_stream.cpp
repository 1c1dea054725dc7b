// xz: every stream of the file, each block's check (CRC-32, CRC-64 or
// SHA-256) and each index, through liblzma. Blocks that carry their sizes
// (as multi-threaded xz writes them) are decoded on several threads.
#include <lzma.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "archivers/kit/thread_budget.h"
#include "archivers/tar/stream_input.h"

namespace tessel::arc::tar {

namespace {

constexpr uint8_t kMagic[6] = {0xFD, '7', 'z', 'X', 'Z', 0x00};

bool StartsStream(Input& in) {
    uint8_t m[6] = {};
    return in.file().readExact(in.pos(), m, sizeof m) && std::equal(m, m + 6, kMagic);
}

struct Lzma {
    lzma_stream s = LZMA_STREAM_INIT;
    ~Lzma() { lzma_end(&s); }
};

lzma_ret Start(lzma_stream& s) {
    const uint32_t flags = LZMA_TELL_UNSUPPORTED_CHECK | LZMA_TELL_NO_CHECK;
    const unsigned threads = ModuleThreadCount();
    if (threads > 1) {
        lzma_mt mt{};
        mt.flags = flags;
        mt.threads = threads;
        // Beyond this the decoder goes on with one thread rather than fail.
        mt.memlimit_threading = std::max<uint64_t>(lzma_physmem() / 4, 64u << 20);
        mt.memlimit_stop = UINT64_MAX;
        const lzma_ret rc = lzma_stream_decoder_mt(&s, &mt);
        if (rc == LZMA_OK) return rc;
    }
    return lzma_stream_decoder(&s, UINT64_MAX, flags);
}

const char* CheckName(lzma_check c) {
    switch (c) {
        case LZMA_CHECK_NONE: return "no check";
        case LZMA_CHECK_CRC32: return "CRC-32";
        case LZMA_CHECK_CRC64: return "CRC-64";
        case LZMA_CHECK_SHA256: return "SHA-256";
        default: return "check";
    }
}

}  // namespace

StreamResult DecodeXz(Input& in, Sink& sink) {
    StreamResult r;
    constexpr size_t kOut = 1u << 20;
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[kOut]);
    if (!out) {
        r.failure = NoMemory();
        return r;
    }
    unsigned streams = 0;
    bool unchecked = false;  // a stream written with no check of its data
    lzma_check lastCheck = LZMA_CHECK_NONE;
    for (;;) {
        const std::string what = "xz stream " + std::to_string(streams + 1);
        Lzma lz;
        if (const lzma_ret rc = Start(lz.s); rc != LZMA_OK) {
            r.failure = rc == LZMA_MEM_ERROR ? NoMemory() : Failure{kModuleFault, "xz decoder failed to start"};
            return r;
        }
        for (;;) {
            const std::span<const uint8_t> s = in.peek();
            lz.s.next_in = s.data();
            lz.s.avail_in = s.size();
            lz.s.next_out = out.get();
            lz.s.avail_out = kOut;
            const lzma_ret rc = lzma_code(&lz.s, s.empty() ? LZMA_FINISH : LZMA_RUN);
            in.consume(s.size() - lz.s.avail_in);
            const size_t produced = kOut - lz.s.avail_out;
            if (produced > 0) sink.take(out.get(), produced);
            if (rc == LZMA_OK) continue;
            if (rc == LZMA_STREAM_END) break;
            if (rc == LZMA_NO_CHECK) {
                unchecked = true;
                continue;
            }
            if (rc == LZMA_GET_CHECK) continue;
            switch (rc) {
                case LZMA_UNSUPPORTED_CHECK:
                    r.failure = {kUnsupportedMethod,
                                 what + ": check type " + std::to_string(lzma_get_check(&lz.s)) + " not supported"};
                    break;
                case LZMA_MEM_ERROR:
                case LZMA_MEMLIMIT_ERROR: r.failure = NoMemory(); break;
                case LZMA_FORMAT_ERROR: r.failure = {kBrokenHeader, what + ": stream header broken"}; break;
                case LZMA_OPTIONS_ERROR:
                    r.failure = {kUnsupportedMethod,
                                 what + ": a filter or option of a block that liblzma cannot decode"};
                    break;
                case LZMA_BUF_ERROR: r.failure = CutShort(in, what); break;
                case LZMA_DATA_ERROR:
                    r.failure = Broken(what, "compressed data broken, or a block check, index or footer mismatch");
                    break;
                default: r.failure = Broken(what, "decoder error " + std::to_string(static_cast<int>(rc))); break;
            }
            if (in.readError()) r.failure = {kReadError, "read error"};
            return r;
        }
        lastCheck = lzma_get_check(&lz.s);
        ++streams;
        // Stream padding (zeros, in fours) may stand between streams.
        uint64_t zeros = 0;
        for (std::span<const uint8_t> s = in.peek(); !s.empty(); s = in.peek()) {
            size_t k = 0;
            while (k < s.size() && s[k] == 0) ++k;
            in.consume(k);
            zeros += k;
            if (k < s.size()) break;
        }
        if (in.atEnd()) {
            if (zeros > 0) r.trailing = std::to_string(zeros) + " zero bytes after the end of the stream (padding)";
            break;
        }
        if (zeros % 4 != 0 || !StartsStream(in)) {
            in.seek(in.pos() - zeros);
            r.failure = CheckTrailing(in, r.trailing);
            break;
        }
    }
    if (r.failure.code == kOk) {
        r.checked = "xz: " + std::to_string(streams) + (streams == 1 ? " stream" : " streams") + ", every block's " +
                    CheckName(lastCheck) + " and the index verified";
        if (unchecked) {
            r.checked = "xz: " + std::to_string(streams) + (streams == 1 ? " stream" : " streams") +
                        " written without a check of the data; the index verified";
            r.dataChecked = false;
        }
    }
    return r;
}

}  // namespace tessel::arc::tar
