// The tar walk on its own: the header fields it reads, the pax records it
// parses, and the same verdict whatever pieces the decoded bytes come in.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "archivers/tar/tar_header.h"
#include "archivers/tar/tar_walk.h"

namespace {

using namespace tessel::arc;
using namespace tessel::arc::tar;

// Each field is 12 bytes wide like a tar size field. A value of nullopt means ParseNumber must
// reject the field rather than return a number.
TEST(TarHeader, Numbers) {
    struct Case {
        const char* name;
        std::vector<uint8_t> field;
        std::optional<uint64_t> value;
    };
    // Copies at most 12 characters and NUL-fills the rest. "00000001750" is octal 1750, which is
    // 512 + 7·64 + 5·8 = 1000, and "  1750 " must give the same despite its spaces.
    auto text = [](const char* s) {
        std::vector<uint8_t> f(12, 0);
        for (size_t i = 0; s[i] && i < 12; ++i) f[i] = static_cast<uint8_t>(s[i]);
        return f;
    };
    // A leading 0x80 marks a binary field whose remaining bytes read big-endian. Index 7 is four
    // bytes above the last, so it contributes 2·2^32 = 2^33, one past the 2^33 − 1 that eleven
    // octal digits reach.
    std::vector<uint8_t> base256(12, 0);
    base256[0] = 0x80;
    base256[7] = 0x02;  // 2 << 32: past what 11 octal digits hold
    // All 0xFF begins with the byte that marks a negative base-256 number, which the parser must
    // refuse.
    std::vector<uint8_t> negative(12, 0xFF);
    const Case cases[] = {
        {"octal", text("00000001750"), 1000},
        {"spaces_around", text("  1750 "), 1000},
        {"all_nul", text(""), 0},
        {"base256", base256, uint64_t{2} << 32},
        {"negative_base256", negative, std::nullopt},
        {"not_octal", text("0000000x750"), std::nullopt},
        {"digit_8", text("00000000008"), std::nullopt},
        {"spaces_only", text("           "), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseNumber(c.field.data(), c.field.size()), c.value) << c.name;
}

// A pax record's leading number counts the whole record, digits, space and newline included. "12
// path=abc\n" is 2 + 1 + 8 + 1 = 12, and the two bad-length cases put the record's end past or
// before its newline.
TEST(TarHeader, PaxRecords) {
    struct Case {
        const char* name;
        std::string data;
        bool ok;
    };
    const Case cases[] = {
        {"two_records", "12 path=abc\n16 size=1234567\n", true},
        {"padding_nuls", std::string("12 path=abc\n") + std::string(500, '\0'), true},
        {"value_with_newline_and_equals", "14 path=a=b\nc\n", true},
        {"length_too_long", "99 path=abc\n", false},
        {"length_too_short", "5 path=abc\n", false},
        {"no_newline", "12 path=abcd", false},
        {"no_keyword", "8 =abcd\n", false},
        {"no_length", "path=abc\n", false},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(ParsePax(c.data, why).has_value(), c.ok) << c.name << ": " << why;
    }
    // The length, not the first newline, ends a record: "14 path=a=b\nc\n" is 2 + 1 + 10 + 1 = 14.
    // The value is split at the first '=' only, so it keeps the later '=' and the embedded
    // newline.
    std::string why;
    const auto r = ParsePax("14 path=a=b\nc\n", why);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->records.at(0).second, "a=b\nc");
}

// A missing or unreadable file gives an empty vector, which the caller stops on with ASSERT_FALSE.
std::vector<uint8_t> ReadFixture(const char* name) {
    std::ifstream in(std::string(TESSEL_TEST_DATA "/tar/") + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Walked {
    int members = 0;
    int32_t code = kOk;
    std::string lines;
    std::string note;
};

// Feeds the bytes in pieces of at most piece bytes, the last one shorter, so 1030 bytes with piece
// 513 go as 513, 513 and 4. piece must be above zero or the loop never advances. finish is called
// once, after all the bytes.
Walked Walk(const std::vector<uint8_t>& bytes, size_t piece) {
    TarWalk walk;
    for (size_t at = 0; at < bytes.size(); at += piece) {
        walk.take(bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    walk.finish(true);
    Walked w{walk.members(), walk.first().code, {}, walk.note()};
    for (const WalkLine& l : walk.lines()) {
        w.lines += l.verdict.name + "|" + l.verdict.detail + "|" + l.verdict.failure.reason + "\n";
    }
    return w;
}

// Headers, extended headers, sparse maps and end blocks cut across every
// kind of piece boundary give the same walk as the bytes in one piece.
TEST(TarWalk, SameVerdictWhateverThePieces) {
    for (const char* name :
         {"good-gnu.tar", "good-pax.tar", "good-sparse-gnu.tar", "good-sparse-pax00.tar", "good-sparse-pax10.tar",
          "bad-sparse-map-pax10.tar", "bad-pax-record.tar", "cut-member.tar", "good-junk-after-end.tar"}) {
        const std::vector<uint8_t> bytes = ReadFixture(name);
        ASSERT_FALSE(bytes.empty()) << name;
        const Walked whole = Walk(bytes, bytes.size());
        // Pieces of 1 and 7 split every header field. 511 and 513 put edges just before and after
        // each 512-byte block boundary, and 4096 holds several blocks per piece.
        for (size_t piece : {size_t{1}, size_t{7}, size_t{511}, size_t{513}, size_t{4096}}) {
            const Walked w = Walk(bytes, piece);
            EXPECT_EQ(w.members, whole.members) << name << " in pieces of " << piece;
            EXPECT_EQ(w.code, whole.code) << name << " in pieces of " << piece;
            EXPECT_EQ(w.lines, whole.lines) << name << " in pieces of " << piece;
            EXPECT_EQ(w.note, whole.note) << name << " in pieces of " << piece;
        }
    }
}

// A header written by hand: name, size and type, checksum made right.
std::vector<uint8_t> Header(const std::string& name, uint64_t size, char type) {
    // Fields sit at fixed ustar offsets: the name from 0, the mode at 100 and the version "00" at
    // 263. The name must fit before offset 100, or the mode overwrites its tail.
    std::vector<uint8_t> b(kBlock, 0);
    std::copy(name.begin(), name.end(), b.begin());
    std::snprintf(reinterpret_cast<char*>(&b[100]), 8, "%07o", 0644);
    std::snprintf(reinterpret_cast<char*>(&b[kSizeField]), 12, "%011llo", static_cast<unsigned long long>(size));
    b[kTypeField] = static_cast<uint8_t>(type);
    std::copy_n("ustar", 6, &b[kMagicField]);
    b[263] = '0';
    b[264] = '0';
    // The checksum is summed with its own eight bytes as spaces, then written as six octal digits
    // and a NUL, which leaves the eighth byte a space.
    std::fill_n(&b[kChecksumField], 8, ' ');
    unsigned sum = 0;
    for (uint8_t c : b) sum += c;
    std::snprintf(reinterpret_cast<char*>(&b[kChecksumField]), 8, "%06o", sum);
    return b;
}

void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& b) { to.insert(to.end(), b.begin(), b.end()); }

// What no tool here writes, made by hand.
TEST(TarWalk, CraftedArchives) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t code;
        const char* has;
    };
    std::vector<uint8_t> data(kBlock, 'x');
    std::vector<uint8_t> end(2 * kBlock, 0);

    // A GNU long name whose member never comes.
    std::vector<uint8_t> orphanName = Header("././@LongLink", 5, 'L');
    Append(orphanName, {'l', 'o', 'n', 'g', '\0'});
    // Pads the 5-byte long name to a full block, so the walk meets the end blocks where a member
    // should follow.
    orphanName.resize(2 * kBlock);
    Append(orphanName, end);

    // pax "size" overrides the header's (as for members past 8 GiB).
    std::vector<uint8_t> paxSize = Header("PaxHeaders/a", 12, 'x');
    std::vector<uint8_t> rec(kBlock, 0);
    // The record is 2 + 1 + 8 + 1 = 12 bytes. The member header below says size 0, so only the pax
    // size makes the walk take the 'x' block as data instead of reading it as a header.
    std::copy_n("12 size=512\n", 12, rec.begin());
    Append(paxSize, rec);
    Append(paxSize, Header("a", 0, '0'));
    Append(paxSize, data);
    Append(paxSize, end);

    // A vendor type letter with data: passed over by its size.
    std::vector<uint8_t> vendor = Header("a", 512, 'A');
    Append(vendor, data);
    Append(vendor, end);

    // Just a header claiming 1 GiB of long name, with no data or end blocks after it; the expected
    // line must still say too large.
    std::vector<uint8_t> huge = Header("././@LongLink", uint64_t{1} << 30, 'L');

    const Case cases[] = {
        {"long_name_without_member", orphanName, kBrokenHeader, "extended header not followed by its member"},
        {"pax_size_overrides", paxSize, kOk, "a|512 bytes|"},
        {"vendor_type", vendor, kOk, "a|type A, 512 bytes|"},
        {"huge_extended_header", huge, kBrokenHeader, "too large"},
    };
    for (const Case& c : cases) {
        const Walked w = Walk(c.bytes, c.bytes.size());
        EXPECT_EQ(w.code, c.code) << c.name << "\n" << w.lines;
        EXPECT_NE(w.lines.find(c.has), std::string::npos) << c.name << "\n" << w.lines;
    }
}

}  // namespace
