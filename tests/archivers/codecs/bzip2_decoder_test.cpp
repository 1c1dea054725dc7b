// Our bzip2 decoder against libbz2: data of several shapes at every block
// size, streams one after another and what follows them, and damaged
// streams, where each flipped byte must give an error exactly when libbz2's
// decoder gives one, and otherwise the same output; with one thread and with
// blocks decoded ahead on a second.
#include <bzlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archivers/codecs/bzip2_decoder.h"

namespace {

using tessel::arc::Bzip2Decoder;
using tessel::arc::Bzip2Options;
using tessel::arc::Bzip2Status;
using Bytes = std::vector<uint8_t>;

Bytes Text(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    static const char* words[] = {"archive ", "member ", "header ", "checked ", "\n", "CRC ", "0123 ", "tessel "};
    Bytes b;
    while (b.size() < size) {
        const char* w = words[rng() % 8];
        b.insert(b.end(), w, w + std::strlen(w));
    }
    b.resize(size);
    return b;
}
Bytes Random(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(size);
    for (auto& c : b) c = static_cast<uint8_t>(rng());
    return b;
}
// Runs of every length around the run-length step's limits (4, 4 + 255),
// and one very long run.
Bytes Runs(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < size) {
        const size_t len = rng() % 8 == 0 ? 100000 : rng() % 300;
        b.insert(b.end(), std::min(len, size - b.size()), static_cast<uint8_t>(rng() % 3));
    }
    return b;
}
Bytes AllBytes(size_t size) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 7 + i / 256);
    return b;
}

// A short pattern over and over: blocks whose links form several short
// cycles instead of one.
Bytes Repeating(const std::string& pattern, size_t times) {
    Bytes b;
    for (size_t i = 0; i < times; ++i) b.insert(b.end(), pattern.begin(), pattern.end());
    return b;
}

Bytes Compress(const Bytes& data, int level) {
    static char none[1];
    unsigned len = static_cast<unsigned>(data.size() + data.size() / 50 + 1024);
    Bytes out(len);
    EXPECT_EQ(
        BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &len,
                                 data.empty() ? none : const_cast<char*>(reinterpret_cast<const char*>(data.data())),
                                 static_cast<unsigned>(data.size()), level, 0, 0),
        BZ_OK);
    out.resize(len);
    return out;
}

// libbz2's verdict on one stream: the output, or false.
bool Reference(const Bytes& packed, size_t maxOut, Bytes& out) {
    unsigned len = static_cast<unsigned>(maxOut);
    out.assign(len, 0);
    const int rc = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &len,
                                              const_cast<char*>(reinterpret_cast<const char*>(packed.data())),
                                              static_cast<unsigned>(packed.size()), 0, 0);
    out.resize(len);
    return rc == BZ_OK;
}

struct Result {
    Bytes data;
    bool ok = false;
    Bzip2Status status = Bzip2Status::Ok;
    unsigned streams = 0;
    uint64_t streamBytes = 0;
    uint64_t after = 0;
};

// Ours, the input given in pieces of `piece` bytes, the output taken in odd sizes.
Result Decode(const Bytes& packed, unsigned threads, size_t piece = 4096, long failAt = -1) {
    size_t pos = 0;
    Bzip2Decoder dec(
        [&](uint8_t* buf, size_t cap) -> long {
            if (failAt >= 0 && pos >= static_cast<size_t>(failAt)) return -1;
            const size_t n = std::min({cap, piece, packed.size() - pos});
            if (n > 0) std::memcpy(buf, packed.data() + pos, n);  // an empty input has no data pointer
            pos += n;
            return static_cast<long>(n);
        },
        Bzip2Options{.threads = threads});
    Result r;
    uint8_t buf[7777];
    long n;
    while ((n = dec.read(buf, sizeof buf)) > 0) r.data.insert(r.data.end(), buf, buf + n);
    r.ok = n == 0;
    r.status = dec.status();
    r.streams = dec.streams();
    r.streamBytes = dec.streamBytes();
    r.after = dec.bytesAfter();
    EXPECT_EQ(dec.totalOut(), r.data.size());
    EXPECT_EQ(r.ok, r.status == Bzip2Status::Ok);
    return r;
}

TEST(Bzip2Decoder, DecodesEveryShapeAtEveryBlockSize) {
    struct Shape {
        const char* name;
        Bytes data;
    };
    const Shape shapes[] = {
        {"text", Text(250000, 1)},         {"random", Random(230000, 2)},     {"runs", Runs(600000, 3)},
        {"all bytes", AllBytes(70000)},    {"one byte", Bytes{'x'}},          {"empty", Bytes{}},
        {"abab", Repeating("ab", 150000)}, {"abc", Repeating("abc", 100001)},
    };
    for (const auto& shape : shapes) {
        for (int level = 1; level <= 9; ++level) {
            SCOPED_TRACE(std::string(shape.name) + " -" + std::to_string(level));
            const Bytes packed = Compress(shape.data, level);
            for (unsigned threads : {1u, 2u}) {
                const Result r = Decode(packed, threads, level % 2 ? 4096 : 1 << 20);
                ASSERT_TRUE(r.ok) << static_cast<int>(r.status);
                EXPECT_TRUE(r.data == shape.data);
                EXPECT_EQ(r.streams, 1u);
                EXPECT_EQ(r.streamBytes, packed.size());
                EXPECT_EQ(r.after, 0u);
            }
        }
    }
}

TEST(Bzip2Decoder, StreamsOneAfterAnotherAndWhatFollows) {
    const Bytes a = Text(150000, 4), b = Random(1000, 5);
    const Bytes pa = Compress(a, 1), pb = Compress(b, 9);
    Bytes both = pa;
    both.insert(both.end(), pb.begin(), pb.end());
    Bytes ab = a;
    ab.insert(ab.end(), b.begin(), b.end());
    auto with = [&](std::string tail) {
        Bytes v = both;
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    };
    struct Case {
        const char* name;
        Bytes packed;
        bool ok;
        Bzip2Status status;
        uint64_t after;
    };
    const Case cases[] = {
        {"two streams", both, true, Bzip2Status::Ok, 0},
        {"then garbage", with("garbage!"), true, Bzip2Status::Ok, 8},
        // The block magic in the bytes after the end: found by the scan for
        // blocks ahead, never taken for one.
        {"then a block magic", with(std::string("\x31\x41\x59\x26\x53\x59", 6) + std::string(3000, 'z')), true,
         Bzip2Status::Ok, 3006},
        {"then zero bytes", with(std::string(5, '\0')), true, Bzip2Status::Ok, 5},
        {"then a cut magic", with("BZ"), false, Bzip2Status::CutShort, 0},
        {"then a stream header and garbage", with("BZh9garbage!"), false, Bzip2Status::BadData, 0},
    };
    for (const auto& c : cases) {
        for (unsigned threads : {1u, 2u}) {
            SCOPED_TRACE(std::string(c.name) + " threads " + std::to_string(threads));
            const Result r = Decode(c.packed, threads);
            EXPECT_EQ(r.ok, c.ok);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.streams, 2u);
            EXPECT_EQ(r.streamBytes, both.size());
            EXPECT_EQ(r.after, c.after);
            EXPECT_TRUE(r.data == ab);
        }
    }
}

TEST(Bzip2Decoder, RefusesWhatIsNoWholeStream) {
    const Bytes packed = Compress(Text(3000, 6), 9);
    Bytes randomised = packed;
    randomised[14] |= 0x80;  // the bit after the first block's CRC
    struct Case {
        const char* name;
        Bytes packed;
        Bzip2Status status;
        long failAt;
    };
    const Case cases[] = {
        {"empty", {}, Bzip2Status::CutShort, -1},
        {"not bzip2", Bytes{'B', 'Z', 'h', '0', 1, 2, 3, 4}, Bzip2Status::BadData, -1},
        {"magic only", Bytes{'B', 'Z', 'h', '9'}, Bzip2Status::CutShort, -1},
        {"randomised block", randomised, Bzip2Status::Unsupported, -1},
        {"read error", packed, Bzip2Status::ReadError, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = Decode(c.packed, 1, 64, c.failAt);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.status, c.status);
    }
    // Cut anywhere: always "cut short", with either thread count.
    for (size_t len = 1; len < packed.size(); len += 7) {
        for (unsigned threads : {1u, 2u}) {
            const Result r = Decode(Bytes(packed.begin(), packed.begin() + static_cast<long>(len)), threads);
            EXPECT_EQ(r.status, Bzip2Status::CutShort) << "cut at " << len;
        }
    }
}

// Each flip: an error when libbz2 has one, else its output. Every byte of a
// one-block stream; for a three-block stream, the headers, the bytes around
// the block boundaries and the end, and a sample of the rest.
TEST(Bzip2Decoder, FlippedBytesAgreeWithLibbz2) {
    const Bytes small = Compress(Text(5000, 7), 9);
    Bytes mixed = Text(180000, 8);
    const Bytes noise = Random(60000, 9);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    const Bytes more = Runs(60000, 10);
    mixed.insert(mixed.end(), more.begin(), more.end());
    const Bytes multi = Compress(mixed, 1);
    // The block boundaries: where the magic starts, at some bit.
    std::vector<size_t> near;
    for (size_t i = 1; i + 6 < multi.size(); ++i) {
        for (unsigned s = 0; s < 8; ++s) {
            uint64_t v = 0;
            for (int k = 0; k < 7; ++k) v = v << 8 | multi[i + static_cast<size_t>(k)];
            if (((v << s) >> 8 & 0xFFFFFFFFFFFFull) == 0x314159265359ull) near.push_back(i);
        }
    }
    ASSERT_GE(near.size(), 3u);
    auto chosen = [&](const Bytes& packed, size_t i) {
        if (&packed == &small || i < 300 || i + 40 > packed.size() || i % 1009 == 0) return true;
        return std::any_of(near.begin(), near.end(), [&](size_t b) { return i + 24 > b && i < b + 24; });
    };
    for (const Bytes* packed : {&small, &multi}) {
        for (size_t i = 0; i < packed->size(); ++i) {
            if (!chosen(*packed, i)) continue;
            Bytes bad = *packed;
            bad[i] ^= static_cast<uint8_t>(1u << (i % 8));
            Bytes want;
            const bool refOk = Reference(bad, 1 << 20, want);
            for (unsigned threads : {1u, 2u}) {
                const Result r = Decode(bad, threads, 1 << 16);
                ASSERT_EQ(r.ok, refOk) << "byte " << i << " threads " << threads;
                if (refOk) {
                    ASSERT_TRUE(r.data == want) << "byte " << i;
                }
            }
        }
    }
}

}  // namespace
