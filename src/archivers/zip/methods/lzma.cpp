// LZMA (method 14, through liblzma) and xz (method 95). A ZIP LZMA member
// starts with a 4-byte header (the writer's version, then the size of the
// properties, 5) and the 5 property bytes; the raw stream follows, with an end
// marker or without (flag bit 1 says which; both are accepted as long as the
// stream gives exactly the member's size).
#include <lzma.h>

#include "archivers/codecs/checksums.h"
#include "archivers/zip/methods/decoders.h"
#include "archivers/zip/methods/method_io.h"

namespace tessel::arc::zip {

namespace {

using namespace detail;

// Dictionaries beyond what any LZMA writer offers are refused, not allocated.
constexpr uint64_t kMaxDictionary = uint64_t{1536} << 20;

// One decoder of each kind per thread, kept across members: liblzma keeps its
// dictionary when the next member needs one of the same size, which saves
// allocating (and the kernel zeroing) a fresh one per member. The output buffer
// is large so the decoded bytes come out in few, long copies.
constexpr size_t kOut = 256 * 1024;
// Dictionaries up to this size stay allocated between members; a member whose
// dictionary is no larger reuses the kept one (a larger dictionary decodes the
// same stream the same way).
constexpr uint64_t kKeepDictionary = uint64_t{64} << 20;

struct CachedStream {
    lzma_stream s = LZMA_STREAM_INIT;
    uint64_t dict = 0;  // the dictionary size the decoder was last set up with (LZMA)
    std::unique_ptr<uint8_t[]> out;
    ~CachedStream() { lzma_end(&s); }
    void drop() {
        lzma_end(&s);
        s = LZMA_STREAM_INIT;
        dict = 0;
    }
};

thread_local CachedStream tLzma;
thread_local CachedStream tXz;

// Runs an initialised decoder over the member's data (the bytes from `pending`
// on first) to its end; the output is counted and CRC'd only.
MethodResult Pump(const MethodInput& in, InputBuffer& input, lzma_stream& s, const std::unique_ptr<uint8_t[]>& out) {
    uint64_t total = 0;
    uint32_t crc = 0;
    for (;;) {
        if (input.cur == input.end) input.refill();
        if (input.readError()) return Fail(MethodStatus::ReadError, "read error", total, crc);
        const bool last = input.cur == input.end;
        s.next_in = input.cur;
        s.avail_in = static_cast<size_t>(input.end - input.cur);
        s.next_out = out.get();
        s.avail_out = kOut;
        const lzma_ret rc = lzma_code(&s, last ? LZMA_FINISH : LZMA_RUN);
        input.cur = s.next_in;
        const size_t produced = kOut - s.avail_out;
        crc = Crc32(crc, out.get(), produced);
        total += produced;
        if (total > in.size)
            return Fail(MethodStatus::Broken, "stream runs past the size its header gives", total, crc);
        if (rc == LZMA_STREAM_END) break;
        if (rc == LZMA_OK) {
            if (last && produced == 0) return Fail(MethodStatus::CutShort, "data ends inside the stream", total, crc);
            continue;
        }
        if (rc == LZMA_BUF_ERROR) return Fail(MethodStatus::CutShort, "data ends inside the stream", total, crc);
        if (rc == LZMA_MEM_ERROR || rc == LZMA_MEMLIMIT_ERROR)
            return Fail(MethodStatus::NoMemory, "out of memory", total, crc);
        return Fail(MethodStatus::Broken, rc == LZMA_FORMAT_ERROR ? "not an xz stream" : "compressed data broken",
                    total, crc);
    }
    return FinishStream(input, total, crc, in.size, [&] {
        uint64_t extra = static_cast<uint64_t>(input.end - input.cur);
        while (input.refill()) extra += static_cast<uint64_t>(input.end - input.cur);
        return extra;
    });
}

// Decodes with the thread's decoder `c` (already set up for this member). A
// decoder that failed is dropped rather than trusted with the next member.
MethodResult Run(const MethodInput& in, InputBuffer& input, CachedStream& c) {
    if (!c.out) c.out.reset(new (std::nothrow) uint8_t[kOut]);
    if (!c.out) {
        c.drop();
        return Fail(MethodStatus::NoMemory, "out of memory");
    }
    MethodResult r = Pump(in, input, c.s, c.out);
    // Memory beyond the kept size is given back (xz's dictionary is only known
    // to liblzma, hence asked of it).
    if (r.status != MethodStatus::Ok || lzma_memusage(&c.s) > kKeepDictionary + (uint64_t{1} << 20)) c.drop();
    return r;
}

}  // namespace

MethodResult DecodeLzma(const MethodInput& in) {
    InputBuffer input(in.read, in.packedSize);
    if (!input.ok()) return Fail(MethodStatus::NoMemory, "out of memory");
    uint8_t header[9];
    size_t have = 0;
    while (have < sizeof header && input.more()) {
        const size_t k = std::min<size_t>(sizeof header - have, static_cast<size_t>(input.end - input.cur));
        std::memcpy(header + have, input.cur, k);
        input.cur += k;
        have += k;
    }
    if (input.readError()) return Fail(MethodStatus::ReadError, "read error");
    if (have < sizeof header) return Fail(MethodStatus::CutShort, "data ends inside the LZMA header");
    if (header[2] != 5 || header[3] != 0) return Fail(MethodStatus::Broken, "LZMA properties size is not 5");
    const unsigned p = header[4];
    if (p >= 9 * 5 * 5) return Fail(MethodStatus::Broken, "bad LZMA properties");
    lzma_options_lzma opt{};
    opt.lc = p % 9;
    opt.lp = (p / 9) % 5;
    opt.pb = p / 45;
    if (opt.lc + opt.lp > LZMA_LCLP_MAX) return Fail(MethodStatus::Broken, "bad LZMA properties");
    uint64_t dict =
        uint64_t{header[5]} | uint64_t{header[6]} << 8 | uint64_t{header[7]} << 16 | uint64_t{header[8]} << 24;
    // No match reaches before the member's first byte: a dictionary larger
    // than the member is never needed.
    dict = std::max<uint64_t>(LZMA_DICT_SIZE_MIN, std::min(dict, in.size));
    if (dict > kMaxDictionary) return Fail(MethodStatus::NoMemory, "LZMA dictionary too large");
    if (tLzma.dict >= dict && tLzma.dict <= kKeepDictionary) dict = tLzma.dict;
    opt.dict_size = static_cast<uint32_t>(dict);
    // With the end marker flagged, the marker ends the stream (the size is
    // compared afterwards); without, the size does. (liblzma 5.4's option to
    // accept a marker after a known size misreads some valid streams when the
    // input arrives in small pieces, so it is not used.)
    const uint64_t known = (in.flags & 2) ? UINT64_MAX : in.size;
    opt.ext_flags = 0;
    opt.ext_size_low = static_cast<uint32_t>(known);
    opt.ext_size_high = static_cast<uint32_t>(known >> 32);
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    // Set up again on the same stream: liblzma reuses the decoder and, for the
    // same size, its dictionary.
    const lzma_ret rc = lzma_raw_decoder(&tLzma.s, filters);
    if (rc != LZMA_OK) {
        tLzma.drop();
        if (rc == LZMA_MEM_ERROR) return Fail(MethodStatus::NoMemory, "out of memory");
        return Fail(MethodStatus::Broken, "bad LZMA properties");
    }
    tLzma.dict = dict;
    return Run(in, input, tLzma);
}

MethodResult DecodeXz(const MethodInput& in) {
    InputBuffer input(in.read, in.packedSize);
    if (!input.ok()) return Fail(MethodStatus::NoMemory, "out of memory");
    const lzma_ret rc = lzma_stream_decoder(&tXz.s, kMaxDictionary + (uint64_t{64} << 20), 0);
    if (rc != LZMA_OK) {
        tXz.drop();
        return Fail(MethodStatus::NoMemory, "out of memory");
    }
    return Run(in, input, tXz);
}

}  // namespace tessel::arc::zip
