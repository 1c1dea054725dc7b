// The method-4 decoder on streams written here by a small encoder: every kind
// of token (literals, runs that overlap their source, the longest match, the
// farthest pointer), outputs long enough to slide the window several times,
// and the damage each status stands for.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "archivers/codecs/checksums.h"
#include "archivers/arj/arj_fastest.h"
#include "archivers/kit/file_reader.h"

namespace {

using namespace tessel::arc;
using namespace tessel::arc::arj;
using Bytes = std::vector<uint8_t>;

class BitWriter {
public:
    void put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            acc_ = static_cast<uint8_t>((acc_ << 1) | ((value >> i) & 1));
            if (++fill_ == 8) {
                out_.push_back(acc_);
                acc_ = 0;
                fill_ = 0;
            }
        }
    }
    Bytes finish() {
        if (fill_ > 0) out_.push_back(static_cast<uint8_t>(acc_ << (8 - fill_)));
        return out_;
    }

private:
    Bytes out_;
    uint8_t acc_ = 0;
    int fill_ = 0;
};

// The code the decoder reads: up to stop-start one-bits, a zero unless the
// cap was reached, then start+ones bits above the prefix's base.
void PutCode(BitWriter& w, uint32_t v, int start, int stop) {
    uint32_t ones = 0;
    while (static_cast<int>(ones) < stop - start && v >= (1u << start) * ((1u << (ones + 1)) - 1)) ++ones;
    w.put((1u << ones) - 1, static_cast<int>(ones));
    if (static_cast<int>(ones) < stop - start) w.put(0, 1);
    w.put(v - (1u << start) * ((1u << ones) - 1), start + static_cast<int>(ones));
}

struct Stream {
    Bytes packed;
    Bytes plain;
};

void Literal(Stream& s, BitWriter& w, uint8_t b) {
    PutCode(w, 0, 0, 7);
    w.put(b, 8);
    s.plain.push_back(b);
}
void Match(Stream& s, BitWriter& w, uint32_t distance, uint32_t length) {
    PutCode(w, length - 2, 0, 7);
    PutCode(w, distance - 1, 9, 13);
    for (uint32_t k = 0; k < length; ++k) s.plain.push_back(s.plain[s.plain.size() - distance]);
}

// Random tokens until size bytes of output: text-like literals, matches of
// every distance class (short overlapping runs often) and length.
Stream Random(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Stream s;
    BitWriter w;
    while (s.plain.size() < size) {
        const size_t have = s.plain.size();
        const uint32_t pick = rng() % 10;
        if (have < 8 || pick < 3) {
            Literal(s, w, static_cast<uint8_t>('a' + rng() % 26));
            continue;
        }
        uint32_t distance = pick < 5 ? 1 + rng() % 8 : 1 + rng() % std::min<size_t>(have, 15872);
        uint32_t length = pick == 9 ? 256 : 3 + rng() % 40;
        length = static_cast<uint32_t>(std::min<size_t>(length, size - have));
        if (length < 3) {
            Literal(s, w, 'z');
            continue;
        }
        Match(s, w, distance, length);
    }
    s.packed = w.finish();
    return s;
}

struct Decoded {
    FastestStatus status;
    uint32_t crc;
};

Decoded Decode(const Bytes& packed, uint32_t originalSize, size_t lead = 5) {
    // The stream sits behind a few bytes of other data, as in an archive.
    char path[] = "/tmp/arj-fastest-XXXXXX";
    const int fd = ::mkstemp(path);
    const Bytes before(lead, 0xEE);
    const Bytes after(16, 0xFF);  // what follows must not be read as this member's bits
    for (const Bytes* part : {&before, &packed, &after}) {
        EXPECT_EQ(::write(fd, part->data(), part->size()), static_cast<ssize_t>(part->size()));
    }
    ::close(fd);
    FileReader reader;
    EXPECT_TRUE(reader.open(path));
    std::vector<unsigned char> window(kFastestWindow), input(kFastestInput);
    const FastestResult r =
        DecodeFastest(reader, lead, static_cast<uint32_t>(packed.size()), originalSize, {window.data(), input.data()});
    ::unlink(path);
    return {r.status, r.crc};
}

TEST(ArjFastest, DecodesEveryKindOfToken) {
    struct Case {
        const char* what;
        size_t size;
        uint32_t seed;
    };
    for (const Case& c : {Case{"one literal", 1, 1}, Case{"short", 100, 2}, Case{"one window", 60000, 3},
                          Case{"many slides", 3u << 20, 4}, Case{"many slides, other tokens", 1u << 20, 5}}) {
        const Stream s = Random(c.size, c.seed);
        const Decoded d = Decode(s.packed, static_cast<uint32_t>(s.plain.size()));
        EXPECT_EQ(d.status, FastestStatus::Ok) << c.what;
        EXPECT_EQ(d.crc, Crc32(0, s.plain.data(), s.plain.size())) << c.what;
    }
}

TEST(ArjFastest, TheFarthestPointerAndTheLongestMatch) {
    Stream s;
    BitWriter w;
    for (int i = 0; i < 15872; ++i) Literal(s, w, static_cast<uint8_t>(i * 7));
    Match(s, w, 15872, 256);
    Match(s, w, 1, 256);  // a run of one byte
    Match(s, w, 7, 256);  // overlapping by less than a word
    s.packed = w.finish();
    const Decoded d = Decode(s.packed, static_cast<uint32_t>(s.plain.size()));
    EXPECT_EQ(d.status, FastestStatus::Ok);
    EXPECT_EQ(d.crc, Crc32(0, s.plain.data(), s.plain.size()));
}

TEST(ArjFastest, DamageGivesItsStatus) {
    const Stream good = Random(200000, 9);
    const auto size = static_cast<uint32_t>(good.plain.size());

    Stream early;
    BitWriter w;
    Literal(early, w, 'a');
    Literal(early, w, 'b');
    PutCode(w, 1, 0, 7);   // a match of 3
    PutCode(w, 2, 9, 13);  // from 3 back, one byte before the start
    const Bytes pointerBeforeStart = w.finish();

    Bytes strayByte = good.packed;
    strayByte.push_back(0);
    Stream three;
    BitWriter w3;
    for (uint8_t b : {'a', 'b', 'c'}) Literal(three, w3, b);
    const Bytes threeLiterals = w3.finish();  // 27 bits in 4 bytes

    struct Case {
        const char* what;
        Bytes packed;
        uint32_t originalSize;
        FastestStatus expect;
    };
    const Case cases[] = {
        {"pointer before the first byte", pointerBeforeStart, 10, FastestStatus::PointerBeforeStart},
        {"header says fewer bytes than a match gives", Random(50, 3).packed, 20, FastestStatus::LengthOverrun},
        {"cut short", Bytes(good.packed.begin(), good.packed.begin() + 4000), size, FastestStatus::InputExhausted},
        {"header says more bytes than the stream holds", good.packed, size + 5000, FastestStatus::InputExhausted},
        {"empty stream for a non-empty member", {}, 10, FastestStatus::InputExhausted},
        {"a stray byte after the last code", strayByte, size, FastestStatus::EndMismatch},
        {"header says fewer bytes, codes remain", threeLiterals, 2, FastestStatus::EndMismatch},
        {"only the last byte's padding remains", threeLiterals, 3, FastestStatus::Ok},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.packed, c.originalSize).status, c.expect) << c.what;

    // A flipped byte is caught: a status or a CRC that differs.
    Bytes flipped = good.packed;
    flipped[flipped.size() / 2] ^= 0x10;
    const Decoded d = Decode(flipped, size);
    EXPECT_FALSE(d.status == FastestStatus::Ok && d.crc == Crc32(0, good.plain.data(), good.plain.size()));
}

}  // namespace
