// Our deflate decoder and CRC-32 against zlib's, fed as the modules feed them:
// in small pieces, with a preceding block as dictionary, and damaged; and
// LHA's CRC-16 against its bit-by-bit definition.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <limits>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "archivers/codecs/checksums.h"
#include "archivers/codecs/fast_inflate.h"

namespace {

using tessel::arc::Crc16;
using tessel::arc::Crc32;
using tessel::arc::Inflater;
using tessel::arc::InflateStatus;
using Bytes = std::vector<uint8_t>;

// Text-like data with repeats, then random bytes: both kinds of deflate block.
Bytes Sample(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    static const char* words[] = {"archive ", "member ", "header ", "checked ", "\n", "CRC ", "0123 "};
    Bytes b;
    while (b.size() < size * 3 / 4) {
        const char* w = words[rng() % 7];
        b.insert(b.end(), w, w + std::strlen(w));
    }
    while (b.size() < size) b.push_back(static_cast<uint8_t>(rng()));
    b.resize(size);
    return b;
}

// Raw deflate by zlib, optionally with a preset dictionary.
Bytes Deflate(const Bytes& data, int level, const Bytes& dictionary = {}) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    if (!dictionary.empty()) deflateSetDictionary(&z, dictionary.data(), static_cast<uInt>(dictionary.size()));
    Bytes out(deflateBound(&z, data.size()) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct Decoded {
    Bytes data;
    InflateStatus status = InflateStatus::More;
    uint32_t crc = 0;
    uint64_t streamBytes = 0;
};

// Feeds `packed` in pieces of inPiece bytes into an output buffer of outPiece
// bytes, as a module streaming a member through its fixed buffers does.
Decoded Inflate(const Bytes& packed, size_t inPiece, size_t outPiece, const Bytes& dictionary = {}) {
    Inflater inf;
    inf.reset(dictionary, true);
    Decoded d;
    Bytes out(outPiece);
    size_t pos = 0;
    for (;;) {
        const size_t n = std::min(inPiece, packed.size() - pos);
        const auto step = inf.inflate({packed.data() + pos, n}, out);
        pos += step.consumed;
        d.data.insert(d.data.end(), out.begin(), out.begin() + static_cast<long>(step.produced));
        d.status = step.status;
        if (step.status != InflateStatus::More) break;
        if (pos == packed.size() && step.produced == 0) break;  // input used up, stream not ended
    }
    d.crc = inf.crc();
    d.streamBytes = inf.streamInputBytes();
    return d;
}

TEST(FastCrc32, MatchesZlibAndChains) {
    const Bytes data = Sample(300000, 1);
    for (size_t n : {size_t{0}, size_t{1}, size_t{7}, size_t{64}, size_t{4097}, data.size()}) {
        EXPECT_EQ(Crc32(0, data.data(), n), crc32(0, data.data(), static_cast<uInt>(n))) << n;
    }
    const uint32_t split = Crc32(Crc32(0, data.data(), 1000), data.data() + 1000, data.size() - 1000);
    EXPECT_EQ(split, crc32(0, data.data(), static_cast<uInt>(data.size())));
    EXPECT_EQ(Crc32(0, "123456789", 9), 0xCBF43926u);  // the check value of this CRC
}

// The CRC-16 of LHA one bit at a time, from its definition.
uint16_t Crc16Bitwise(uint16_t crc, const uint8_t* p, size_t n) {
    while (n--) {
        crc ^= *p++;
        for (int k = 0; k < 8; ++k) crc = static_cast<uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}

// Long runs take a folding path, short ones and the tail a table: every
// length around the switch and the fold widths, at several starts, with a
// running CRC carried in, must give the definition's value.
TEST(Crc16, MatchesItsDefinitionAtAnyLengthStartAndRunningValue) {
    const Bytes data = Sample(70000, 2);
    std::mt19937 rng(3);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 400; ++n) lengths.push_back(n);
    for (size_t n : {1023, 1024, 1025, 4096 + 63, 65536, 69000}) lengths.push_back(n);
    for (size_t n : lengths) {
        for (size_t start : {size_t{0}, size_t{1}, size_t{13}}) {
            const auto running = static_cast<uint16_t>(rng());
            ASSERT_EQ(Crc16(running, data.data() + start, n), Crc16Bitwise(running, data.data() + start, n))
                << "length " << n << " start " << start;
        }
    }
    EXPECT_EQ(Crc16(0, reinterpret_cast<const uint8_t*>("123456789"), 9), 0xBB3D);  // the check value
}

TEST(FastInflate, RoundTripAgainstZlibInPiecesOfAnySize) {
    struct Case {
        size_t size;
        int level;
        size_t inPiece, outPiece;
    };
    const Case cases[] = {
        {0, 6, 64, 64},            // empty stream
        {1, 6, 1, 1},              // one byte, byte at a time
        {200000, 0, 4096, 65536},  // stored blocks
        {200000, 1, 1, 7},         // tiny pieces both ways
        {200000, 9, 65536, 4096},  // output is the bottleneck
        {1 << 20, 6, 1 << 20, 1 << 21},
    };
    for (const Case& c : cases) {
        const Bytes data = Sample(c.size, static_cast<uint32_t>(c.size));
        const Decoded d = Inflate(Deflate(data, c.level), c.inPiece, c.outPiece);
        EXPECT_EQ(d.status, InflateStatus::End) << c.size << "/" << c.level;
        EXPECT_TRUE(d.data == data) << c.size << "/" << c.level;
        EXPECT_EQ(d.crc, crc32(0, data.data(), static_cast<uInt>(data.size())));
    }
}

TEST(FastInflate, StopsAtTheStreamsEndAndCountsItsBytes) {
    const Bytes data = Sample(50000, 3);
    Bytes packed = Deflate(data, 6);
    const size_t streamSize = packed.size();
    packed.insert(packed.end(), {'C', 'K', 1, 2, 3, 4, 5, 6, 7, 8, 9});  // what follows in the file
    const Decoded d = Inflate(packed, packed.size(), 1 << 17);
    EXPECT_EQ(d.status, InflateStatus::End);
    EXPECT_TRUE(d.data == data);
    EXPECT_EQ(d.streamBytes, streamSize);
}

// An MSZIP block may copy from the block before it: only the previous output
// as dictionary decodes it.
TEST(FastInflate, DictionaryFromThePreviousBlock) {
    const Bytes first = Sample(32768, 4);
    Bytes second(first.begin() + 1000, first.begin() + 20000);  // all of it repeats the first block
    const Bytes packed = Deflate(second, 9, first);

    const Decoded with = Inflate(packed, 1 << 16, 32768, first);
    EXPECT_EQ(with.status, InflateStatus::End);
    EXPECT_TRUE(with.data == second);
    EXPECT_EQ(with.crc, crc32(0, second.data(), static_cast<uInt>(second.size())));

    // A longer dictionary counts only with its last 32 KiB, as for zlib.
    Bytes longer = Sample(10000, 9);
    longer.insert(longer.end(), first.begin(), first.end());
    EXPECT_TRUE(Inflate(packed, 1 << 16, 32768, longer).data == second);

    const Decoded without = Inflate(packed, 1 << 16, 32768);
    EXPECT_FALSE(without.status == InflateStatus::End && without.data == second);
}

TEST(FastInflate, DamageIsReportedNotDecodedAsData) {
    const Bytes data = Sample(100000, 5);
    const Bytes good = Deflate(data, 6);
    struct Case {
        const char* what;
        Bytes packed;
        InflateStatus expect;
    };
    Bytes badType = {0x07, 0x00};                                      // final block of the reserved type 3
    Bytes badStored = {0x01, 0x05, 0x00, 0x00, 0x00};                  // stored length 5 with a wrong complement
    Bytes badDistance = Deflate(Bytes(100, 'a'), 6, Bytes(100, 'a'));  // copies from a dictionary it lacks
    Bytes cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    const Case cases[] = {
        {"reserved block type", badType, InflateStatus::Broken},
        {"stored length complement", badStored, InflateStatus::Broken},
        {"distance before the start", badDistance, InflateStatus::Broken},
        {"cut short", cut, InflateStatus::More},  // wants input the file does not have
    };
    for (const Case& c : cases) {
        const Decoded d = Inflate(c.packed, 4096, 4096);
        EXPECT_EQ(d.status, c.expect) << c.what;
    }
    // Flipped bits in the middle: either broken or decoded to other data,
    // which the CRC then catches; never the original with a clean end.
    for (size_t at : {good.size() / 3, good.size() / 2, good.size() - 10}) {
        Bytes bad = good;
        bad[at] ^= 0x5A;
        const Decoded d = Inflate(bad, 4096, 4096);
        EXPECT_FALSE(d.status == InflateStatus::End && d.crc == crc32(0, data.data(), static_cast<uInt>(data.size())))
            << at;
    }
    // A broken decoder stays broken until reset.
    Inflater inf;
    Bytes out(64);
    EXPECT_EQ(inf.inflate(badType, out).status, InflateStatus::Broken);
    EXPECT_EQ(inf.inflate(good, out).status, InflateStatus::Broken);
    inf.reset();
    EXPECT_NE(inf.inflate(good, out).status, InflateStatus::Broken);
}

// A member read through a callback, as a module reads it from the archive.
TEST(FastInflate, WholeStreamThroughACallback) {
    const Bytes data = Sample(300000, 6);
    const Bytes packed = Deflate(data, 6);
    const uint32_t crc = crc32(0, data.data(), static_cast<uInt>(data.size()));
    struct Case {
        const char* what;
        size_t available;  // bytes of the stream the reader has
        long failAt;       // the reader reports an error once this far (-1: never)
        uint64_t stopAfter;
        InflateStatus status;
        bool readError, tooLong;
    };
    const uint64_t any = std::numeric_limits<uint64_t>::max();
    const Case cases[] = {
        {"intact", packed.size(), -1, any, InflateStatus::End, false, false},
        {"intact, the header's size exactly", packed.size(), -1, data.size(), InflateStatus::End, false, false},
        {"cut short", packed.size() / 2, -1, any, InflateStatus::More, false, false},
        {"read error", packed.size(), 5000, any, InflateStatus::More, true, false},
        {"longer than the header says", packed.size(), -1, 1000, InflateStatus::More, false, true},
    };
    Inflater inf;
    Bytes in(4096), out(16384);
    for (const Case& c : cases) {
        size_t pos = 0;
        const auto read = [&](uint8_t* buf, size_t cap) -> long {
            if (c.failAt >= 0 && pos >= static_cast<size_t>(c.failAt)) return -1;
            const size_t n = std::min({cap, c.available - pos, size_t{1000}});  // short reads too
            std::memcpy(buf, packed.data() + pos, n);
            pos += n;
            return static_cast<long>(n);
        };
        const auto r = tessel::arc::InflateAll(inf, read, in, out, c.stopAfter);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.readError, c.readError) << c.what;
        EXPECT_EQ(r.tooLong, c.tooLong) << c.what;
        if (c.status == InflateStatus::End) {
            EXPECT_EQ(r.size, data.size()) << c.what;
            EXPECT_EQ(r.crc, crc) << c.what;
        }
    }
}

}  // namespace
