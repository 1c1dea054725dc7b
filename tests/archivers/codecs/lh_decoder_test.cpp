// Our -lh4- to -lh7- decoder against lhasa's: every fixture member of those
// methods (LZH) and of ARJ methods 1 to 3, larger archives made here when lha
// and arj are installed, and hand-made streams for each kind of damage.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "archivers/codecs/checksums.h"
#include "archivers/arj/arj_check.h"
#include "archivers/arj/arj_headers.h"
#include "archivers/kit/file_reader.h"
#include "archivers/fuzz/lh_reference.h"
#include "archivers/lzh/lzh_check.h"
#include "archivers/lzh/lzh_header.h"
#include "archivers/result_codes.h"

namespace {

namespace fs = std::filesystem;
using namespace tessel::arc;
using lh::Method;
using lh::Status;

struct Member {
    std::string where;  // archive and member, for messages
    Method method;
    std::vector<uint8_t> packed;
    uint64_t originalSize;
    uint32_t crc;
    bool lzh;  // CRC-16 (LZH) or CRC-32 (ARJ)
};

std::vector<uint8_t> ReadRange(const FileReader& f, uint64_t at, uint64_t n) {
    std::vector<uint8_t> v(static_cast<size_t>(n));
    v.resize(f.readAt(at, v.data(), v.size()));
    return v;
}

std::vector<Member> LzhMembers(const std::string& path) {
    std::vector<Member> out;
    FileReader file;
    if (!file.open(path)) return out;
    lzh::Source src(file);
    const lzh::FirstHeader first = lzh::FindFirstHeader(src);
    if (!first.found) return out;
    uint64_t at = first.offset;
    for (int guard = 0; guard < 10000; ++guard) {
        const lzh::HeaderRead hr = lzh::ReadHeader(src, at);
        if (hr.status != lzh::HeaderStatus::Ok) break;
        const lzh::MemberHeader& h = hr.header;
        Method m;
        if (lh::MethodFromName(h.method, m) && h.dataOffset + h.packedSize <= file.size()) {
            out.push_back(
                {path + ":" + h.name, m, ReadRange(file, h.dataOffset, h.packedSize), h.originalSize, h.crc, true});
        }
        at = h.dataOffset + h.packedSize;
    }
    return out;
}

std::vector<Member> ArjMembers(const std::string& path) {
    std::vector<Member> out;
    FileReader file;
    if (!file.open(path)) return out;
    const auto start = arj::FindMainHeader(file);
    if (!start) return out;
    arj::Header h;
    if (arj::ReadHeader(file, *start, h) != arj::HeaderStatus::Ok) return out;
    uint64_t at = h.dataOffset;
    for (int guard = 0; guard < 10000; ++guard) {
        if (arj::ReadHeader(file, at, h) != arj::HeaderStatus::Ok) break;
        at = h.dataOffset + h.packedSize;
        if (h.method >= 1 && h.method <= 3 && !(h.flags & arj::kFlagGarbled) && at <= file.size()) {
            out.push_back({path + ":" + h.name, Method::Lh6, ReadRange(file, h.dataOffset, h.packedSize),
                           h.originalSize, h.crc, false});
        }
    }
    return out;
}

std::vector<Member> MembersIn(const fs::path& dir) {
    std::vector<Member> all;
    if (!fs::is_directory(dir)) return all;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& p : files) {
        const std::string ext = p.extension().string();
        std::vector<Member> m;
        if (ext == ".lzh" || ext == ".lha" || (ext == ".exe" && dir.filename() == "lzh")) m = LzhMembers(p.string());
        if (ext == ".arj" || (ext.size() == 4 && ext[1] == 'a' && isdigit(ext[2])) ||
            (ext == ".exe" && dir.filename() == "arj")) {
            m = ArjMembers(p.string());
        }
        all.insert(all.end(), m.begin(), m.end());
    }
    return all;
}

uint32_t CrcOf(const Member& m, const std::vector<uint8_t>& data) {
    return m.lzh ? Crc16(0, data.data(), data.size()) : Crc32(0, data.data(), data.size());
}

// Fixtures whose data decodes to the right bytes while the stream does not
// end with it; lhasa stops at the original size and passes them.
bool DamagedAtTheEnd(const Member& m) {
    for (const char* name :
         {"bad-count-lh5.lzh", "bad-stray-byte-lh5.lzh", "bad-count-m1.arj", "bad-stray-byte-m1.arj"}) {
        if (m.where.find(std::string("/") + name + ":") != std::string::npos) return true;
    }
    return false;
}

// Decodes each member both ways; a member whose CRC holds must decode cleanly
// and identically, any other must at least agree with lhasa as far as both got.
void CompareAll(const std::vector<Member>& members, int& intact) {
    lh::Decoder dec;
    for (const Member& m : members) {
        SCOPED_TRACE(m.where);
        const lh::OursResult ours = lh::DecodeOurs(dec, m.method, m.packed.data(), m.packed.size(), m.originalSize);
        const std::vector<uint8_t> ref = lh::DecodeLhasa(m.method, m.packed.data(), m.packed.size(), m.originalSize);
        EXPECT_TRUE(lh::SameAsLhasa(ours, ref, m.originalSize));
        EXPECT_EQ(dec.produced(), ours.out.size());
        const bool refIntact = ref.size() == m.originalSize && CrcOf(m, ref) == m.crc;
        if (DamagedAtTheEnd(m)) {
            EXPECT_TRUE(refIntact);
            EXPECT_EQ(ours.status, Status::EndMismatch);
            EXPECT_EQ(ours.out, ref);
        } else if (refIntact) {
            ++intact;
            EXPECT_EQ(ours.status, Status::Ok);
            EXPECT_EQ(CrcOf(m, ours.out), m.crc);
            // The same again with input handed over a few bytes at a time.
            const lh::OursResult slow =
                lh::DecodeOurs(dec, m.method, m.packed.data(), m.packed.size(), m.originalSize, 7);
            EXPECT_EQ(slow.status, Status::Ok);
            EXPECT_TRUE(slow.out == ref);
        } else {
            EXPECT_TRUE(ours.status != Status::Ok || CrcOf(m, ours.out) != m.crc);
        }
    }
}

TEST(LhDecoder, MatchesLhasaOnEveryFixtureMember) {
    const fs::path data = TESSEL_TEST_DATA;
    std::vector<Member> members = MembersIn(data / "lzh");
    const std::vector<Member> arjMembers = MembersIn(data / "arj");
    members.insert(members.end(), arjMembers.begin(), arjMembers.end());
    ASSERT_GE(members.size(), 10u);
    int intact = 0;
    CompareAll(members, intact);
    EXPECT_GE(intact, 8);
}

bool OnPath(const char* tool) {
    const std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Larger archives, made here because the tools cannot be assumed at test time.
TEST(LhDecoder, MatchesLhasaOnLargerArchivesWhenToolsExist) {
    if (!OnPath("lha") || !OnPath("arj")) GTEST_SKIP() << "lha or arj not installed";
    char tmpl[] = "/tmp/lh-decoder-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    std::mt19937 rng(11);
    {
        // Text-like data, a run-heavy file, noise, and a file whose copies
        // reach far back (a block repeated after 40 KiB of noise).
        std::ofstream text(dir / "text.txt", std::ios::binary);
        const char* words[] = {"tessel", "var", "archive", "member", "huffman", "window", "block", "lzss", "\n"};
        for (int i = 0; i < 150000; ++i) text << words[rng() % 9] << (rng() % 5 ? " " : "");
        std::ofstream runs(dir / "runs.bin", std::ios::binary);
        for (int i = 0; i < 3000; ++i) runs << std::string(rng() % 400 + 1, static_cast<char>('a' + rng() % 3));
        std::ofstream noise(dir / "noise.bin", std::ios::binary);
        for (int i = 0; i < 300000; ++i) noise.put(static_cast<char>(rng()));
        std::ofstream far(dir / "far.bin", std::ios::binary);
        std::string block;
        for (int i = 0; i < 20000; ++i) block.push_back(static_cast<char>(rng()));
        for (int k = 0; k < 6; ++k) {
            far << block;
            for (int i = 0; i < 40000; ++i) far.put(static_cast<char>(rng()));
        }
    }
    const std::string cd = "cd '" + dir.string() + "' && ";
    const std::string files = " text.txt runs.bin noise.bin far.bin >/dev/null 2>&1";
    for (const char* o : {"o5", "o6", "o7"}) {
        ASSERT_EQ(std::system((cd + "lha c2" + o + " big-" + o + ".lzh" + files).c_str()), 0);
    }
    for (const char* m : {"1", "2", "3"}) {
        ASSERT_EQ(std::system((cd + "arj a -m" + m + " -y big-m" + m + ".arj" + files).c_str()), 0);
    }
    std::vector<Member> members;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string ext = e.path().extension().string();
        std::vector<Member> m = ext == ".lzh" ? LzhMembers(e.path().string()) : ArjMembers(e.path().string());
        members.insert(members.end(), m.begin(), m.end());
    }
    fs::remove_all(dir);
    EXPECT_GE(members.size(), 12u);  // the noise is stored, not packed
    int intact = 0;
    CompareAll(members, intact);
    EXPECT_EQ(intact, static_cast<int>(members.size()));
}

// Writes bits most significant first, as the format reads them.
class BitWriter {
public:
    void put(uint32_t value, unsigned n) {
        for (unsigned i = n; i-- > 0;) {
            cur_ = static_cast<uint8_t>((cur_ << 1) | ((value >> i) & 1));
            if (++used_ == 8) flush();
        }
    }
    std::vector<uint8_t> bytes() {
        std::vector<uint8_t> out = out_;
        if (used_ > 0) out.push_back(static_cast<uint8_t>(cur_ << (8 - used_)));
        return out;
    }

private:
    void flush() {
        out_.push_back(cur_);
        cur_ = 0;
        used_ = 0;
    }
    std::vector<uint8_t> out_;
    uint8_t cur_ = 0;
    unsigned used_ = 0;
};

// A block whose three tables each hold one symbol (no bits per code).
void SingleBlock(BitWriter& w, uint32_t count, uint32_t cSymbol, uint32_t pSymbol) {
    w.put(count, 16);
    w.put(0, 5);  // pre-tree: one symbol
    w.put(0, 5);
    w.put(0, 9);  // literal/length tree: one symbol
    w.put(cSymbol, 9);
    w.put(0, 4);  // position tree (-lh5-): one symbol
    w.put(pSymbol, 4);
}

struct DamageRow {
    const char* name;
    std::vector<uint8_t> stream;
    uint64_t originalSize;
    Status expected;
};

std::vector<DamageRow> DamageRows() {
    std::vector<DamageRow> rows;
    {
        BitWriter w;
        SingleBlock(w, 3, 'x', 0);
        rows.push_back({"three literals", w.bytes(), 3, Status::Ok});
    }
    {
        // 65535 literals, then one copy of 256 at distance 1, over four blocks:
        // crosses the 256 KiB output chunk.
        BitWriter w;
        for (int b = 0; b < 4; ++b) SingleBlock(w, 65535, 'a' + b, 0);
        SingleBlock(w, 100, 509, 0);
        rows.push_back({"chunk boundary", w.bytes(), 4 * 65535 + 100 * 256, Status::Ok});
    }
    {
        BitWriter w;
        SingleBlock(w, 1, 'x', 0);
        SingleBlock(w, 1, 256, 5);  // copy at distance 17+ with one byte of history
        w.put(0, 16);
        rows.push_back({"copy before the start", w.bytes(), 4, Status::BadDistance});
    }
    {
        BitWriter w;
        SingleBlock(w, 0, 'x', 0);
        rows.push_back({"empty block", w.bytes(), 1, Status::BrokenTable});
    }
    {
        BitWriter w;
        w.put(1, 16);
        w.put(3, 5);  // pre-tree with three codes of length 1: over-subscribed
        for (int i = 0; i < 3; ++i) w.put(1, 3);
        w.put(0, 2);
        w.put(0, 32);
        rows.push_back({"over-subscribed pre-tree", w.bytes(), 1, Status::BrokenTable});
    }
    {
        BitWriter w;
        w.put(1, 16);
        w.put(1, 5);  // pre-tree: one length of 7 extended by ten 1 bits (17)
        w.put(7, 3);
        w.put(0x3FF, 10);
        w.put(0, 32);
        rows.push_back({"code length over 16", w.bytes(), 1, Status::BrokenTable});
    }
    {
        BitWriter w;
        w.put(1, 16);
        w.put(0, 5);
        w.put(0, 5);
        w.put(0, 9);
        w.put(510, 9);  // a single literal/length symbol beyond the 510
        w.put(0, 32);
        rows.push_back({"symbol out of range", w.bytes(), 1, Status::BrokenTable});
    }
    {
        BitWriter w;
        w.put(1, 16);
        w.put(0, 5);
        w.put(0, 5);
        w.put(0, 9);
        w.put(256, 9);
        w.put(1, 4);  // position tree: one code of length 1, the other unused
        w.put(1, 3);
        w.put(0xFFFF, 16);
        rows.push_back({"incomplete tree", w.bytes(), 3, Status::BrokenTable});
    }
    {
        BitWriter w;
        SingleBlock(w, 5, 'x', 0);
        std::vector<uint8_t> s = w.bytes();
        s.resize(3);
        rows.push_back({"cut inside the tables", s, 5, Status::InputEnded});
    }
    {
        BitWriter w;
        SingleBlock(w, 2, 'x', 0);
        rows.push_back({"block ends, data does not", w.bytes(), 3, Status::InputEnded});
    }
    // The stream must end with the data.
    {
        BitWriter w;
        SingleBlock(w, 5, 'x', 0);
        rows.push_back({"block count past the data", w.bytes(), 3, Status::EndMismatch});
    }
    {
        BitWriter w;
        SingleBlock(w, 1, 'x', 0);
        SingleBlock(w, 1, 256, 0);  // a copy of three: one byte too many
        rows.push_back({"copy past the data", w.bytes(), 3, Status::EndMismatch});
    }
    {
        BitWriter w;
        SingleBlock(w, 3, 'x', 0);
        SingleBlock(w, 3, 'y', 0);
        rows.push_back({"a block never read", w.bytes(), 3, Status::EndMismatch});
    }
    {
        BitWriter w;
        SingleBlock(w, 3, 'x', 0);
        std::vector<uint8_t> s = w.bytes();
        s.push_back(0);
        rows.push_back({"a stray byte after the last block", s, 3, Status::EndMismatch});
    }
    return rows;
}

TEST(LhDecoder, DamagedStreams) {
    lh::Decoder dec;
    for (const DamageRow& row : DamageRows()) {
        SCOPED_TRACE(row.name);
        const lh::OursResult ours =
            lh::DecodeOurs(dec, Method::Lh5, row.stream.data(), row.stream.size(), row.originalSize);
        EXPECT_EQ(ours.status, row.expected);
        const std::vector<uint8_t> ref =
            lh::DecodeLhasa(Method::Lh5, row.stream.data(), row.stream.size(), row.originalSize);
        EXPECT_TRUE(lh::SameAsLhasa(ours, ref, row.originalSize));
    }
}

// Where the first member's data begins, through the modules' own walkers.
uint64_t FirstDataOffset(const std::string& path, bool lzh) {
    FileReader file;
    if (!file.open(path)) return 0;
    if (lzh) {
        lzh::Source src(file);
        return lzh::ReadHeader(src, 0).header.dataOffset;
    }
    arj::Header h;
    if (arj::ReadHeader(file, 0, h) != arj::HeaderStatus::Ok) return 0;
    return arj::ReadHeader(file, h.dataOffset, h) == arj::HeaderStatus::Ok ? h.dataOffset : 0;
}

// A pre-tree claiming 31 code lengths (at most 19 exist) in the first block:
// both modules now tell a broken Huffman table from other damage.
TEST(LhDecoder, ModulesReportABrokenTable) {
    struct Row {
        const char* fixture;
        bool lzh;
    };
    for (const Row& row :
         {Row{"lzh/good-lh5.lzh", true}, Row{"lzh/good-lh7.lzh", true}, Row{"arj/good-m1.arj", false}}) {
        SCOPED_TRACE(row.fixture);
        const fs::path from = fs::path(TESSEL_TEST_DATA) / row.fixture;
        const uint64_t at = FirstDataOffset(from.string(), row.lzh);
        ASSERT_GT(at, 0u);
        std::ifstream in(from, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_GT(bytes.size(), at + 2);
        bytes[at + 2] = static_cast<char>(bytes[at + 2] | 0xF8);  // after the 16-bit block size
        const fs::path to =
            fs::temp_directory_path() / ("lh-broken-" + std::to_string(getpid()) + from.extension().string());
        std::ofstream(to, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::string report;
        const int32_t code = row.lzh ? lzh::Test(to.string(), report) : arj::Test(to.string(), report);
        fs::remove(to);
        EXPECT_EQ(code, kBrokenHuffman);
        EXPECT_NE(report.find("broken Huffman table"), std::string::npos) << report;
    }
}

TEST(LhDecoder, MethodNames) {
    Method m;
    EXPECT_TRUE(lh::MethodFromName("-lh4-", m));
    EXPECT_EQ(m, Method::Lh4);
    EXPECT_TRUE(lh::MethodFromName("-lh7-", m));
    EXPECT_EQ(m, Method::Lh7);
    EXPECT_FALSE(lh::MethodFromName("-lh1-", m));
    EXPECT_FALSE(lh::MethodFromName("-lhx-", m));
    EXPECT_FALSE(lh::MethodFromName("-lh5", m));
}

}  // namespace
