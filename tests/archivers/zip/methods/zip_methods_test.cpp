// The member decoders over real archives of each method, and over damaged
// copies of every member: cut short, with bytes after the stream, bits flipped,
// a wrong size in the header, a failing read.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "archivers/zip/methods/zip_method.h"
#include "archivers/zip/methods/zip_members.h"

namespace {

using namespace tessel::arc::zip;
using tessel::zip_tests::RawMember;
using tessel::zip_tests::ReadMembers;

const std::string kData = TESSEL_TEST_DATA "/zip/methods/";

struct Fixture {
    const char* file;
    std::set<uint16_t> methods;  // what its members must include
};

// Written by: PKZIP (Shrink, Reduce 1-4, Implode 4K/2 trees and 8K/3 trees),
// method_writer.py (all four Implode forms, zstd under 93 and 20, two frames,
// windows of 2 GiB and 3.75 TiB over a small member),
// 7zz (Deflate64, bzip2, LZMA with and without end marker, xz, PPMd), Python (LZMA),
// method_writer.py again (Deflate64 length code 285, distance codes 30 and 31).
const Fixture kFixtures[] = {
    {"pkware-methods.zip", {1, 2, 3, 4, 5, 6}},
    {"imploded.zip", {6}},
    {"deflate64.zip", {9}},
    {"deflate64-long-far.zip", {9}},
    {"bzip2.zip", {12}},
    {"lzma-eos.zip", {14}},
    {"lzma-no-eos.zip", {14}},
    {"lzma-python.zip", {14}},
    {"xz.zip", {95}},
    {"ppmd.zip", {98}},
    {"zstd.zip", {20, 93}},
    {"zstd-long.zip", {93}},
};

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.file; }

// `piece` is the most the read function hands over per call.
MethodResult Decode(const RawMember& m, const std::vector<uint8_t>& data, uint64_t size, size_t piece = 1 << 20,
                    long failAfter = -1) {
    MethodInput in;
    in.method = m.method;
    in.flags = m.flags;
    in.packedSize = data.size();
    in.size = size;
    size_t at = 0;
    in.read = [&](uint8_t* buffer, size_t capacity) -> long {
        if (failAfter >= 0 && at >= static_cast<size_t>(failAfter)) return -1;
        const size_t n = std::min({capacity, piece, data.size() - at});
        std::memcpy(buffer, data.data() + at, n);
        at += n;
        return static_cast<long>(n);
    };
    const MethodDecoder decoder = FindMethodDecoder(m.method);
    if (!decoder) return {MethodStatus::Broken, 0, 0, "no decoder"};
    return decoder(in);
}

// Accepted as the member the header describes: what a damaged copy must never be.
bool PassesAsGood(const MethodResult& r, const RawMember& m) {
    return r.status == MethodStatus::Ok && r.crc == m.crc && r.size == m.size;
}

std::vector<RawMember> Members(const Fixture& f) {
    std::vector<RawMember> all = ReadMembers(kData + f.file), coded;
    for (auto& m : all)
        if (m.method != 0 && m.method != 8) coded.push_back(std::move(m));
    return coded;
}

class MethodFixture : public testing::TestWithParam<Fixture> {};

TEST_P(MethodFixture, EveryMemberDecodesToItsCrcAndSize) {
    const auto members = Members(GetParam());
    ASSERT_FALSE(members.empty());
    std::set<uint16_t> seen;
    for (const auto& m : members) {
        SCOPED_TRACE(m.name);
        seen.insert(m.method);
        const MethodResult r = Decode(m, m.data, m.size);
        EXPECT_EQ(r.status, MethodStatus::Ok) << r.reason;
        EXPECT_EQ(r.size, m.size);
        EXPECT_EQ(r.crc, m.crc);
        // Pieces of any size, down to single bytes, give the same answer.
        for (size_t piece : {1u, 7u, 4099u}) {
            const MethodResult p = Decode(m, m.data, m.size, piece);
            EXPECT_EQ(p.status, MethodStatus::Ok) << "pieces of " << piece << ": " << p.reason;
            EXPECT_EQ(p.crc, m.crc) << "pieces of " << piece;
        }
    }
    EXPECT_EQ(seen, GetParam().methods);
}

TEST_P(MethodFixture, CutShortCopiesAreCutShort) {
    for (const auto& m : Members(GetParam())) {
        SCOPED_TRACE(m.name);
        for (size_t keep : {m.data.size() - 1, m.data.size() / 2, size_t{3}}) {
            const std::vector<uint8_t> cut(m.data.begin(), m.data.begin() + static_cast<long>(keep));
            const MethodResult r = Decode(m, cut, m.size);
            EXPECT_EQ(r.status, MethodStatus::CutShort) << "kept " << keep << ": " << r.reason;
        }
    }
}

TEST_P(MethodFixture, BytesAfterTheStreamAreBroken) {
    for (const auto& m : Members(GetParam())) {
        SCOPED_TRACE(m.name);
        std::vector<uint8_t> longer = m.data;
        for (uint8_t b : {0x47, 0x41, 0x52, 0x42, 0x41, 0x47, 0x45}) longer.push_back(b);
        const MethodResult r = Decode(m, longer, m.size);
        EXPECT_EQ(r.status, MethodStatus::Broken) << r.reason;
        EXPECT_FALSE(r.reason.empty());
        // Where a decoder counts them, it counts all seven.
        if (r.reason.find("bytes after") != std::string::npos) {
            EXPECT_EQ(r.reason.rfind("7 bytes after", 0), 0u) << r.reason;
        }
    }
}

TEST_P(MethodFixture, FlippedBitsNeverPassAsGood) {
    for (const auto& m : Members(GetParam())) {
        SCOPED_TRACE(m.name);
        for (size_t at : {m.data.size() / 3, m.data.size() / 2, m.data.size() * 3 / 4}) {
            for (uint8_t bit : {0x01, 0x10, 0x80}) {
                std::vector<uint8_t> damaged = m.data;
                damaged[at] ^= bit;
                const MethodResult r = Decode(m, damaged, m.size);
                EXPECT_FALSE(PassesAsGood(r, m)) << "byte " << at << " bit " << int{bit};
            }
        }
    }
}

TEST_P(MethodFixture, AWrongSizeInTheHeaderIsNoMatch) {
    for (const auto& m : Members(GetParam())) {
        SCOPED_TRACE(m.name);
        for (uint64_t size : {m.size + 1, m.size - 1, m.size / 2, m.size * 1000 + 12345}) {
            const MethodResult r = Decode(m, m.data, size);
            EXPECT_FALSE(r.status == MethodStatus::Ok && r.crc == m.crc) << "size " << size;
        }
    }
}

TEST_P(MethodFixture, AFailingReadIsAReadError) {
    for (const auto& m : Members(GetParam())) {
        SCOPED_TRACE(m.name);
        const MethodResult r = Decode(m, m.data, m.size, 512, static_cast<long>(m.data.size() / 2));
        EXPECT_EQ(r.status, MethodStatus::ReadError) << r.reason;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MethodFixture, testing::ValuesIn(kFixtures), [](const auto& info) {
    std::string name = info.param.file;
    name = name.substr(0, name.find('.'));
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

TEST(EmptyMembers, DecodeToNothing) {
    const auto members = ReadMembers(kData + "empty-members.zip");
    ASSERT_EQ(members.size(), 2u);
    for (const auto& m : members) {
        const MethodResult r = Decode(m, m.data, 0);
        EXPECT_EQ(r.status, MethodStatus::Ok) << m.name << ": " << r.reason;
        EXPECT_EQ(r.size, 0u) << m.name;
        EXPECT_EQ(Decode(m, m.data, 1).status, MethodStatus::Broken) << m.name;
    }
}

// The end-marker flag turned over: the stream does not end the way the flag
// says (7zz also fails both). The module reads a member without the flag once
// more as a stream with a marker (the ZIP tests show it passing).
TEST(LzmaEndMarker, AFlagThatContradictsTheStreamIsNoMatch) {
    const struct {
        const char* file;
        MethodStatus status;
    } rows[] = {{"lzma-eos-unflagged.zip", MethodStatus::Broken}, {"lzma-no-eos-flagged.zip", MethodStatus::CutShort}};
    for (const auto& row : rows) {
        const auto members = ReadMembers(kData + row.file);
        ASSERT_FALSE(members.empty()) << row.file;
        for (const auto& m : members) {
            for (size_t piece : {1u, 1u << 20}) {
                const MethodResult r = Decode(m, m.data, m.size, piece);
                EXPECT_EQ(r.status, row.status) << row.file << " " << m.name << " pieces of " << piece;
            }
        }
    }
}

// A thread keeps its LZMA and xz decoders from member to member: members in
// turn, larger before smaller and each followed by a cut-short copy that leaves
// the decoder mid-stream, decode as if each were alone; on one thread and on
// several at once.
TEST(LzmaDecoderReuse, MembersInTurnDecodeAsIfAlone) {
    std::vector<RawMember> members;
    for (const char* file : {"lzma-eos.zip", "lzma-no-eos.zip", "lzma-python.zip", "xz.zip"})
        for (auto& m : ReadMembers(kData + file)) members.push_back(std::move(m));
    ASSERT_GE(members.size(), 8u);
    std::sort(members.begin(), members.end(), [](const RawMember& a, const RawMember& b) { return a.size > b.size; });
    const auto run = [&members] {
        int wrong = 0;
        for (const auto& m : members) {
            if (!PassesAsGood(Decode(m, m.data, m.size), m)) ++wrong;
            const std::vector<uint8_t> half(m.data.begin(), m.data.begin() + static_cast<long>(m.data.size() / 2));
            if (Decode(m, half, m.size).status != MethodStatus::CutShort) ++wrong;
        }
        return wrong;
    };
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(run(), 0);
    std::vector<int> wrong(4, -1);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < wrong.size(); ++i) threads.emplace_back([&, i] { wrong[i] = run(); });
    for (auto& t : threads) t.join();
    for (int w : wrong) EXPECT_EQ(w, 0);
}

// Bits packed as the PKWARE methods and deflate read them: values LSB first,
// Huffman codes most significant bit first.
class BitWriter {
public:
    BitWriter& put(uint32_t value, unsigned count) {
        for (unsigned i = 0; i < count; ++i) bit((value >> i) & 1);
        return *this;
    }
    BitWriter& code(uint32_t value, unsigned count) {
        for (unsigned i = count; i-- > 0;) bit((value >> i) & 1);
        return *this;
    }
    BitWriter& bytes(std::initializer_list<uint8_t> list) {
        for (uint8_t b : list) put(b, 8);
        return *this;
    }
    std::vector<uint8_t> done() const { return out_; }

private:
    void bit(uint32_t b) {
        if (used_ % 8 == 0) out_.push_back(0);
        out_.back() |= static_cast<uint8_t>(b << (used_ % 8));
        ++used_;
    }
    std::vector<uint8_t> out_;
    unsigned used_ = 0;
};

// One fault of each kind a stream can hold, found where it is.
TEST(MethodFaults, EachFaultIsBrokenWithItsReason) {
    const struct {
        const char* what;
        uint16_t method;
        uint16_t flags;
        std::vector<uint8_t> data;
        const char* reason;
    } rows[] = {
        {"Shrink control code 3", 1, 0, BitWriter().put('A', 9).put(256, 9).put(3, 9).done(), "bad control code"},
        {"Shrink code never made", 1, 0, BitWriter().put('A', 9).put(300, 9).put('B', 9).done(), "undefined code"},
        {"Reduce follower set of 40", 2, 0, BitWriter().put(40, 6).put(0, 10).done(), "follower set longer than 32"},
        {"Implode tree of 80 codes and more", 6, 0, BitWriter().bytes({32, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0}).done(),
         "too many codes"},
        {"Implode tree with 64 one-bit codes", 6, 0, BitWriter().bytes({3, 0xF0, 0xF0, 0xF0, 0xF0}).done(),
         "over-full"},
        {"Deflate64 block type 3", 9, 0, BitWriter().put(1, 1).put(3, 2).put(0, 13).done(), "bad block type"},
        {"Deflate64 stored length check", 9, 0, BitWriter().put(1, 1).put(0, 7).bytes({5, 0, 0, 0, 1, 2}).done(),
         "length check"},
        // A literal, then 3 bytes from 5 back: before the first byte.
        {"Deflate64 distance before the start", 9, 0,
         BitWriter().put(1, 1).put(1, 2).code(0x30 + 'a', 8).code(1, 7).code(4, 5).put(0, 1).code(0, 7).done(),
         "before the start"},
    };
    for (const auto& row : rows) {
        RawMember m;
        m.method = row.method;
        m.flags = row.flags;
        const MethodResult r = Decode(m, row.data, 100);
        EXPECT_EQ(r.status, MethodStatus::Broken) << row.what << ": " << r.reason;
        EXPECT_NE(r.reason.find(row.reason), std::string::npos) << row.what << ": " << r.reason;
    }
}

TEST(MethodTable, DecodesTheMethodsOthersDecodeAndNoOthers) {
    for (uint16_t method : {1, 2, 3, 4, 5, 6, 9, 12, 14, 20, 93, 95})
        EXPECT_NE(FindMethodDecoder(method), nullptr) << method;
    // Stored and Deflate stay with the module; Tokenize, AES and unknown numbers stay unsupported.
    for (uint16_t method : {0, 7, 8, 10, 18, 19, 96, 97, 99, 0xFFFF})
        EXPECT_EQ(FindMethodDecoder(method), nullptr) << method;
}

// Data that cannot be what its header claims is answered at once, without
// memory in proportion to the claim.
#if !defined(__SANITIZE_ADDRESS__)
// The address space the process holds now, in bytes.
uint64_t CurrentAddressSpace() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmSize:") {
            uint64_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
        std::getline(status, key);
    }
    return 0;
}

// A zstd frame that asks for a 2 GiB window over 144 KiB decodes with 64 MiB
// of address space to spare; claimed as 1 GiB of data, it needs a window of
// that size, which the limit refuses: "not enough memory", saying how much,
// never damage. Each decode runs in a child so the limit stays there.
TEST(MethodLimits, ZstdWindowFollowsTheMembersSize) {
    const auto members = ReadMembers(kData + "zstd-long.zip");
    ASSERT_FALSE(members.empty());
    const RawMember& m = members.front();
    auto decodeLimited = [&](uint64_t size) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        if (child == 0) {
            const rlim_t limit = CurrentAddressSpace() + (64u << 20);
            const rlimit rl{limit, limit};
            setrlimit(RLIMIT_AS, &rl);
            const MethodResult r = Decode(m, m.data, size);
            const std::string answer = std::to_string(static_cast<int>(r.status)) + " " + r.reason;
            (void)!write(fds[1], answer.data(), answer.size());
            _exit(0);
        }
        close(fds[1]);
        std::string answer;
        char buf[256];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) answer.append(buf, static_cast<size_t>(n));
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        return answer;
    };
    EXPECT_EQ(decodeLimited(m.size), std::to_string(static_cast<int>(MethodStatus::Ok)) + " ");
    const std::string claimed = decodeLimited(uint64_t{1} << 30);
    EXPECT_EQ(claimed.rfind(std::to_string(static_cast<int>(MethodStatus::NoMemory)) + " ", 0), 0u) << claimed;
    EXPECT_NE(claimed.find("window needs 1024 MiB"), std::string::npos) << claimed;
}
#endif

TEST(MethodLimits, TinyDataClaimingAHugeSizeEndsQuickly) {
    const std::vector<uint8_t> data = {0x00, 0xFF, 0x10, 0x55, 0xAA, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    for (uint16_t method : {1, 2, 5, 6, 9, 12, 14, 20, 95}) {
        RawMember m;
        m.method = method;
        m.flags = 6;
        const MethodResult r = Decode(m, data, uint64_t{1} << 40);
        EXPECT_NE(r.status, MethodStatus::Ok) << method;
        EXPECT_LT(r.size, 1u << 24) << method;
    }
}

}  // namespace
