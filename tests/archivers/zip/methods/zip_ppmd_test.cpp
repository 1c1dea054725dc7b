// The PPMd member decoder (ZIP method 98) on members 7zz writes at test time:
// several orders, memory sizes and both restoration methods, with inputs large
// enough that the model's memory runs out; and damaged copies of them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archivers/zip/methods/decoders.h"

namespace fs = std::filesystem;
using tessel::arc::zip::DecodePpmd;
using tessel::arc::zip::MethodInput;
using tessel::arc::zip::MethodResult;
using tessel::arc::zip::MethodStatus;

namespace {

// Holds what FirstMember takes from the central header (method, CRC-32, uncompressed size) and the
// packed bytes cut from behind the local header; a default Member with method 0 comes back when no
// central header is found, which makes SetUp's method assertion fail.
struct Member {
    uint16_t method = 0;
    uint32_t crc = 0;
    uint64_t size = 0;
    std::vector<uint8_t> data;  // the compressed bytes
};

// Little-endian reads with no bounds check, so o + 1 must lie inside b; the bytes 0x50 0x4B give
// 0x4B50.
uint32_t Le16(const std::vector<uint8_t>& b, size_t o) { return b[o] | (b[o + 1] << 8); }
// Builds the 32-bit value from two 16-bit halves, so the bytes "PK\x05\x06" read as 0x06054b50,
// the end record signature.
uint32_t Le32(const std::vector<uint8_t>& b, size_t o) { return Le16(b, o) | (Le16(b, o + 2) << 16); }

// The first member of a small ZIP as 7zz writes it (one disk, no Zip64).
Member FirstMember(const fs::path& zip) {
    std::ifstream f(zip, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), {});
    Member m;
    // The end record's fixed part is 22 bytes, so the backward scan starts where a record with no
    // comment would begin and stops at the first signature, or at offset 0.
    size_t eocd = b.size() - 22;
    while (eocd > 0 && Le32(b, eocd) != 0x06054b50) eocd--;
    // Offset 16 of the end record holds the central directory's offset.
    const size_t cd = Le32(b, eocd + 16);
    if (Le32(b, cd) != 0x02014b50) return m;
    // Central header fields: method at 10, CRC-32 at 16, compressed size at 20, uncompressed size
    // at 24, local header offset at 42.
    m.method = static_cast<uint16_t>(Le16(b, cd + 10));
    m.crc = Le32(b, cd + 16);
    const uint32_t packed = Le32(b, cd + 20);
    m.size = Le32(b, cd + 24);
    const size_t local = Le32(b, cd + 42);
    // A local header is 30 fixed bytes, then the name (length at 26) and the extra field (length
    // at 28); for a 4-byte name and no extra, the data starts at local + 34.
    const size_t start = local + 30 + Le16(b, local + 26) + Le16(b, local + 28);
    m.data.assign(b.begin() + static_cast<long>(start), b.begin() + static_cast<long>(start + packed));
    return m;
}

// Hands the bytes over in pieces of `chunk`, as the module's reader would.
MethodResult Decode(const std::vector<uint8_t>& data, uint64_t size, size_t chunk = 4093, bool failRead = false) {
    // pos is captured by reference, so each call of the read lambda continues where the last one
    // stopped, and a call at the end returns 0.
    size_t pos = 0;
    MethodInput in;
    in.method = 98;
    in.packedSize = data.size();
    in.size = size;
    in.read = [&](uint8_t* buf, size_t cap) -> long {
        // Once half the data has been handed over, every later call returns -1; with 64 bytes in
        // 16-byte pieces, the calls at pos 0 and 16 succeed and the third fails.
        if (failRead && pos >= data.size() / 2) return -1;
        // Each call hands over at most the caller's capacity, the piece size and what is left.
        const size_t n = std::min({cap, chunk, data.size() - pos});
        if (n > 0) std::memcpy(buf, data.data() + pos, n);  // an empty copy has no data pointer
        pos += n;
        return static_cast<long>(n);
    };
    return DecodePpmd(in);
}

// Words of made-up syllables in lines of varied length: text the model keeps
// learning from, so that a small memory fills and the model is rebuilt.
std::string MakeText(size_t bytes) {
    static const char* const kSyllables[] = {"ka", "to", "re", "mi", "su", "na", "lo", "pe", "qu", "zi",
                                             "ar", "en", "th", "sh", "or", "ul", "ix", "ba", "de", "fo"};
    // A fixed seed gives the same text on every run.
    uint32_t x = 12345;
    auto rnd = [&](uint32_t n) {
        x = x * 1103515245u + 12345u;
        return (x >> 8) % n;
    };
    std::vector<std::string> words;
    for (int i = 0; i < 8000; i++) {
        std::string w;
        // Each of the 8000 words has one to four syllables.
        for (uint32_t k = rnd(4) + 1; k != 0; k--) w += kSyllables[rnd(20)];
        words.push_back(w);
    }
    std::string s;
    while (s.size() < bytes) {
        // Sentences of 3 to 15 words, the last followed by ".\n"; the result can overshoot bytes
        // by up to one sentence.
        for (uint32_t k = rnd(13) + 3; k != 0; k--) s += words[rnd(8000)] + (k == 1 ? ".\n" : " ");
    }
    return s;
}

// Records with counters, runs of zeros and noise: bytes of every value.
std::string MakeBinary(size_t bytes) {
    uint32_t x = 777;
    std::string s;
    for (uint32_t rec = 0; s.size() < bytes; rec++) {
        x = x * 1664525u + 1013904223u;
        // The top two bits choose the record: 0 a counter record, 1 a run of 0 to 63 zeros
        // (possibly empty), and 2 or 3 24 noise bytes, so about half the records are noise.
        switch (x >> 30) {
            case 0:
                // Byte i is byte (i % 4) of rec XOR i; for rec 0x0102, i = 0 gives 0x02 and i = 1
                // gives 0x00.
                for (int i = 0; i < 16; i++) s += static_cast<char>((rec >> (i % 4 * 8)) ^ i);
                break;
            case 1: s.append((x >> 20) & 63, '\0'); break;
            default:
                for (int i = 0; i < 24; i++) {
                    x = x * 1664525u + 1013904223u;
                    s += static_cast<char>(x >> 24);
                }
        }
    }
    return s;
}

struct Row {
    const char* name;
    const char* input;  // text, binary, tiny
    const char* spec;   // 7zz's PPMd settings
    // Compared with the top four bits of the member's first two bytes, read as a little-endian
    // word.
    unsigned restore;   // the restoration method the settings give
};

// The rows with a=1 expect restoration method 1 and the rest expect 0; the tiny row compresses a
// 280-byte input.
const Row kRows[] = {
    {"o2_1m_text", "text", "o=2:mem=1m", 0},
    {"o8_1m_text_restart", "text", "o=8:mem=1m", 0},
    {"o8_1m_text_cutoff", "text", "o=8:mem=1m:a=1", 1},
    {"o16_1m_text_cutoff", "text", "o=16:mem=1m:a=1", 1},
    {"o16_16m_text", "text", "o=16:mem=16m", 0},
    {"o4_2m_binary_cutoff", "binary", "o=4:mem=2m:a=1", 1},
    {"o8_1m_binary_restart", "binary", "o=8:mem=1m", 0},
    {"o16_1m_binary_cutoff", "binary", "o=16:mem=1m:a=1", 1},
    {"o6_short_text", "tiny", "o=6:mem=1m", 0},
};

class PpmdTest : public ::testing::TestWithParam<Row> {
protected:
    // ctest runs every test in a process of its own: each process writes only the
    // input and the member its row needs.
    static void SetUpTestSuite() {
        // Without 7zz, ready_ stays false and SetUp skips every test.
        if (std::system("7zz i >/dev/null 2>&1") != 0) return;
        // The process id in the name keeps test processes that run at once from sharing a
        // directory.
        dir_ = fs::temp_directory_path() / ("tessel-ppmd-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        ready_ = true;
    }
    static void TearDownTestSuite() {
        // dir_ is empty when 7zz was missing, so nothing is removed.
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    static void WriteInput(const std::string& kind) {
        // Each input is written once per process; the archive check in SetUp likewise lets the
        // row's later tests reuse the same ZIP.
        if (fs::exists(dir_ / kind)) return;
        std::ofstream out(dir_ / kind);
        if (kind == "text") {
            out << MakeText(1'000'000);
        } else if (kind == "binary") {
            out << MakeBinary(1'000'000);
        } else {
            for (int i = 0; i < 40; i++) out << "tessel ";  // small, yet 7zz still compresses it
        }
    }
    void SetUp() override {
        if (!ready_) GTEST_SKIP() << "7zz is not installed";
        const Row& r = GetParam();
        const fs::path zip = dir_ / (std::string(r.name) + ".zip");
        if (!fs::exists(zip)) {
            WriteInput(r.input);
            // The command runs inside dir_, so the archive stores the bare input name.
            const std::string cmd = "cd '" + dir_.string() + "' && 7zz a -tzip -mm=PPMd:" + r.spec + " " + r.name +
                                    ".zip " + r.input + " >/dev/null 2>&1";
            ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        }
        member_ = FirstMember(zip);
        ASSERT_EQ(member_.method, 98);
        // The damage cases cut and index past the two parameter bytes, so a member must be longer
        // than those.
        ASSERT_GE(member_.data.size(), 6u);
    }
    static inline fs::path dir_;
    static inline bool ready_ = false;
    Member member_;
};

TEST_P(PpmdTest, GoodMemberDecodesToItsCrcAndSize) {
    // The first two data bytes form the parameter word; shifting by 12 leaves the restoration
    // method.
    const unsigned word = Le16(member_.data, 0);
    EXPECT_EQ(word >> 12, GetParam().restore);
    const MethodResult r = Decode(member_.data, member_.size);
    EXPECT_EQ(r.status, MethodStatus::Ok) << r.reason;
    EXPECT_EQ(r.size, member_.size);
    EXPECT_EQ(r.crc, member_.crc);
    // The reader's piece size changes nothing.
    const MethodResult one = Decode(member_.data, member_.size, 1);
    EXPECT_EQ(one.status, MethodStatus::Ok) << one.reason;
    EXPECT_EQ(one.crc, member_.crc);
}

TEST_P(PpmdTest, DamagedCopiesAreCaught) {
    struct Damage {
        const char* what;
        std::vector<uint8_t> data;
        uint64_t size;
        MethodStatus want;  // Broken: Broken, CutShort or a wrong CRC (where a flip lands decides)
    };
    const std::vector<uint8_t>& good = member_.data;
    std::vector<Damage> cases;
    auto flipped = good;
    // This flips the middle byte of the data after the parameter word; for 1002 bytes, that is
    // index 502.
    flipped[2 + (good.size() - 2) / 2] ^= 0x5A;
    cases.push_back({"byte flipped in the middle", flipped, member_.size, MethodStatus::Broken});
    cases.push_back({"cut short", {good.begin(), good.end() - 3}, member_.size, MethodStatus::CutShort});
    cases.push_back({"cut to half",
                     {good.begin(), good.begin() + static_cast<long>(good.size() / 2)},
                     member_.size,
                     MethodStatus::CutShort});
    auto trailing = good;
    trailing.insert(trailing.end(), {0x12, 0x34, 0x56});
    cases.push_back({"trailing garbage", trailing, member_.size, MethodStatus::Broken});
    cases.push_back({"size one byte short", good, member_.size - 1, MethodStatus::Broken});
    cases.push_back({"size one byte long", good, member_.size + 1, MethodStatus::Broken});
    auto order1 = good;
    // Clears the low four bits of the word, which the case name takes as model order 1.
    order1[0] &= 0xF0;
    cases.push_back({"model order 1", order1, member_.size, MethodStatus::Broken});
    auto freeze = good;
    // Sets the restoration nibble to 2 and keeps byte 1's low nibble.
    freeze[1] = static_cast<uint8_t>((freeze[1] & 0x0F) | 0x20);
    cases.push_back({"freeze restoration", freeze, member_.size, MethodStatus::Broken});
    auto restoreF = good;
    // Sets the restoration nibble to 15.
    restoreF[1] |= 0xF0;
    cases.push_back({"restoration method 15", restoreF, member_.size, MethodStatus::Broken});
    cases.push_back({"parameters only", {good.begin(), good.begin() + 2}, member_.size, MethodStatus::CutShort});
    cases.push_back({"one parameter byte", {good.begin(), good.begin() + 1}, member_.size, MethodStatus::CutShort});
    cases.push_back({"no data", {}, member_.size, MethodStatus::CutShort});

    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        const MethodResult r = Decode(d.data, d.size);
        // A Broken case passes as Ok only with a CRC that differs, or as CutShort with a reason
        // given; any other outcome must match the wanted status exactly.
        if (d.want == MethodStatus::Broken && r.status == MethodStatus::Ok) {
            EXPECT_NE(r.crc, member_.crc);
        } else if (d.want == MethodStatus::Broken && r.status == MethodStatus::CutShort) {
            EXPECT_FALSE(r.reason.empty());
        } else {
            EXPECT_EQ(r.status, d.want) << r.reason;
            EXPECT_FALSE(r.reason.empty());
        }
    }
}

TEST_P(PpmdTest, ReadErrorIsPassedOn) {
    if (member_.data.size() < 64) GTEST_SKIP() << "too small to fail halfway";
    // With 16-byte pieces, several reads succeed before the failure, so the error arrives in the
    // middle of decoding.
    const MethodResult r = Decode(member_.data, member_.size, 16, true);
    EXPECT_EQ(r.status, MethodStatus::ReadError);
}

// The test names come from each row's name.
INSTANTIATE_TEST_SUITE_P(Members, PpmdTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
