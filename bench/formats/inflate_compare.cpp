// Deflate decoding and CRC-32 speed of the libraries we could use, on the
// bench's own content: each file is packed as raw deflate by zlib at level 6
// (what zip -6 writes) and decoded as a module would (streaming through 64 KiB
// buffers where the library streams). Prints the best of several runs, in
// MB/s of decoded output per CPU second, one thread.
//   bench_inflate_compare FILE...
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "archivers/codecs/checksums.h"
#include "archivers/codecs/fast_inflate.h"

using Bytes = std::vector<uint8_t>;

namespace {

Bytes Pack(const Bytes& data) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, data.size()));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

constexpr size_t kBuf = 64 * 1024;

uint32_t ZlibStream(const Bytes& packed) {
    z_stream z{};
    inflateInit2(&z, -15);
    Bytes out(kBuf);
    uint32_t crc = 0;
    size_t pos = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
        const size_t n = std::min(kBuf, packed.size() - pos);
        z.next_in = const_cast<Bytef*>(packed.data() + pos);
        z.avail_in = static_cast<uInt>(n);
        do {
            z.next_out = out.data();
            z.avail_out = kBuf;
            rc = inflate(&z, Z_NO_FLUSH);
            crc = crc32(crc, out.data(), static_cast<uInt>(kBuf - z.avail_out));
        } while (rc == Z_OK && z.avail_out == 0);
        pos += n - z.avail_in;
        if (n == 0) break;
    }
    inflateEnd(&z);
    return crc;
}

uint32_t IsalStream(const Bytes& packed, bool fusedCrc) {
    tessel::arc::Inflater inf;
    inf.reset({}, fusedCrc);
    Bytes out(kBuf);
    uint32_t crc = 0;
    size_t pos = 0;
    for (;;) {
        const size_t n = std::min(kBuf, packed.size() - pos);
        const auto step = inf.inflate({packed.data() + pos, n}, out);
        pos += step.consumed;
        if (!fusedCrc) crc = tessel::arc::Crc32(crc, out.data(), step.produced);
        if (step.status != tessel::arc::InflateStatus::More) break;
        if (n == 0 && step.produced == 0) break;
    }
    return fusedCrc ? inf.crc() : crc;
}

uint32_t LibdeflateWhole(const Bytes& packed, size_t size) {
    static libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    Bytes out(size);  // whole member in memory: what this library needs
    size_t got = 0;
    libdeflate_deflate_decompress(d, packed.data(), packed.size(), out.data(), out.size(), &got);
    return libdeflate_crc32(0, out.data(), got);
}

// This thread's CPU time: on a machine shared with other work, wall time
// would measure the other work too.
double ThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double Best(const std::function<uint32_t()>& run, uint32_t expect, size_t bytes) {
    double best = 1e9;
    for (int i = 0; i < 7; ++i) {
        const double t0 = ThreadSeconds();
        const uint32_t crc = run();
        const double s = ThreadSeconds() - t0;
        if (crc != expect) std::fprintf(stderr, "wrong CRC\n");
        best = std::min(best, s);
    }
    return bytes / best / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    for (int a = 1; a < argc; ++a) {
        std::ifstream in(argv[a], std::ios::binary);
        const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const Bytes packed = Pack(data);
        const uint32_t expect = crc32(0, data.data(), static_cast<uInt>(data.size()));
        const size_t n = data.size();
        std::printf("%s: %zu bytes, packed %.1f%%\n", argv[a], n, 100.0 * packed.size() / n);
        std::printf(
            "  inflate+CRC  zlib stream %7.0f  ISA-L stream+fused CRC %7.0f  ISA-L stream+CRC %7.0f  "
            "libdeflate whole %7.0f MB/s\n",
            Best([&] { return ZlibStream(packed); }, expect, n),
            Best([&] { return IsalStream(packed, true); }, expect, n),
            Best([&] { return IsalStream(packed, false); }, expect, n),
            Best([&] { return LibdeflateWhole(packed, n); }, expect, n));
        std::printf("  CRC-32 only  zlib %7.0f  ISA-L %7.0f  libdeflate %7.0f MB/s\n",
                    Best([&] { return static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(n))); }, expect, n),
                    Best([&] { return tessel::arc::Crc32(0, data.data(), n); }, expect, n),
                    Best([&] { return libdeflate_crc32(0, data.data(), n); }, expect, n));
    }
}
