// The shared pieces of the modules: the name text and the header field view.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "archivers/kit/le_bytes.h"
#include "archivers/kit/member_report.h"
#include "archivers/kit/member_tally.h"
#include "archivers/kit/name_text.h"
#include "archivers/kit/outer_archive.h"

namespace {

using namespace tessel::arc;

TEST(NameText, Table) {
    const struct {
        const char* name;
        std::string raw;
        const char* shown;
    } cases[] = {
        {"ascii", "dir/a.txt", "dir/a.txt"},
        {"cp932", "\x83\x65\x83\x58\x83\x67.txt", "テスト.txt"},
        {"cp932_halfwidth_kana", "\xB6\xC5.txt", "ｶﾅ.txt"},
        {"utf8_not_cp932", "\xC3\xA9t\xC3\xA9.txt", "été.txt"},
        {"neither", "a\xFF\xFE.txt", "a??.txt"},
        {"control_characters", "a\nb\tc\x7F", "a?b?c?"},
    };
    for (const auto& c : cases) EXPECT_EQ(NameText(c.raw), c.shown) << c.name;
}

TEST(LeView, FieldsInsideAndPastTheEnd) {
    const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    const LeView v(bytes, sizeof bytes);
    EXPECT_EQ(v[U8{0}], 0x01);
    EXPECT_EQ(v[U16{1}], 0x0302);
    EXPECT_EQ(v[U32{2}], 0x06050403u);
    EXPECT_EQ(v[U64{1}], 0x0908070605040302ull);
    // A field that does not lie wholly inside reads as 0, never past the bytes.
    EXPECT_FALSE(v.holds(U32{6}));
    EXPECT_EQ(v[U32{6}], 0u);
    EXPECT_EQ(v[U16{100}], 0);
    EXPECT_EQ(v.text(7, 5), "");
    EXPECT_EQ(v.from(8)[U8{0}], 0x09);
    EXPECT_EQ(v.from(20).size(), 0u);
}

TEST(MemberReport, LinesAndSummary) {
    std::string text;
    MemberReport r(text);
    r.ok("a.txt", "stored, 3 bytes");
    r.error("b.txt", "CRC mismatch");
    r.note("next volume missing");
    r.error("c.txt", "broken header");
    r.summary("XYZ", 3);
    EXPECT_EQ(text,
              "OK     a.txt  (stored, 3 bytes)\n"
              "ERROR  b.txt  CRC mismatch\n"
              "NOTE   next volume missing\n"
              "ERROR  c.txt  broken header\n"
              "XYZ: 3 members, 2 failed: CRC mismatch\n");
    std::string good;
    MemberReport g(good);
    g.summary("XYZ", 0);
    EXPECT_EQ(good, "XYZ: 0 members, all OK\n");
}

TEST(MemberReport, SkippedMembersInTheSummary) {
    std::string onlySkipped;
    MemberReport s(onlySkipped);
    s.ok("a.txt", "stored, 3 bytes");
    s.skip("b.txt", "goes on in x2.cab, which is missing");
    s.summary("XYZ", 2);
    EXPECT_EQ(onlySkipped,
              "OK     a.txt  (stored, 3 bytes)\n"
              "SKIP   b.txt  goes on in x2.cab, which is missing\n"
              "XYZ: 2 members, 1 skipped: goes on in x2.cab, which is missing\n");
    std::string both;
    MemberReport b(both);
    b.skip("a.txt", "starts in x0.cab, which is missing");
    b.error("b.txt", "CRC mismatch");
    b.summary("XYZ", 2);
    EXPECT_TRUE(both.ends_with("XYZ: 2 members, 1 failed: CRC mismatch, 1 skipped\n")) << both;
}

TEST(MemberReport, CappedLinesStillEndWithTheSummary) {
    std::string text;
    MemberReport r(text);
    for (int i = 0; i < 10000; ++i) r.error("member-with-a-longish-name-" + std::to_string(i), "CRC mismatch");
    r.summary("XYZ", 10000);
    EXPECT_LT(text.size(), MemberReport::kCap + 256);
    EXPECT_NE(text.find("...\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("XYZ: 10000 members, 10000 failed: CRC mismatch\n"));
}

// A report longer than the caller's buffer keeps whole lines, a visible mark
// and always its summary; only a buffer too small for the summary cuts it.
TEST(MemberReport, FitKeepsWholeLinesAndTheSummary) {
    const std::string text =
        "OK     a  (x)\nOK     b  (x)\nERROR  c  CRC mismatch\nZIP: 3 members, 1 failed: CRC mismatch\n";
    struct Row {
        size_t room;
        std::string want;
    } rows[] = {
        {text.size(), text},
        {text.size() - 1, "OK     a  (x)\nOK     b  (x)\n...\nZIP: 3 members, 1 failed: CRC mismatch\n"},
        {60, "OK     a  (x)\n...\nZIP: 3 members, 1 failed: CRC mismatch\n"},
        {44, "...\nZIP: 3 members, 1 failed: CRC mismatch\n"},
        {20, text.substr(0, 20)},
        {0, ""},
    };
    for (const Row& r : rows) {
        const std::string got = FitReport(text, r.room);
        EXPECT_EQ(got, r.want) << r.room;
        EXPECT_LE(got.size(), r.room);
    }
    // A report already capped by MemberReport gets no second mark.
    EXPECT_EQ(FitReport("a\n...\nbbbbbbbb\nS\n", 13), "a\n...\nS\n");
}

// The tally decides the code every module returns: the first failure in
// member order, else the skipped members, else 0; faults of the archive are
// lines but no members.
TEST(MemberTally, CodeAndSummaryFromTheVerdicts) {
    const Failure crc{kMemberChecksum, "CRC mismatch"};
    const Failure header{kBrokenHeader, "broken header"};
    struct Row {
        const char* what;
        std::function<void(MemberTally&)> walk;
        int32_t code;
        const char* summary;
    } rows[] = {
        {"all OK", [](MemberTally& t) { t.take(MemberVerdict::Ok("a", "stored, 1 bytes")); }, kOk,
         "XYZ: 1 members, all OK\n"},
        {"skipped only: their number",
         [](MemberTally& t) {
             t.take(MemberVerdict::Skipped("a", "in x.z01, which is missing"));
             t.take(MemberVerdict::Skipped("b", "in x.z01, which is missing"));
             t.take(MemberVerdict::Ok("c", "stored, 1 bytes"));
         },
         2, "XYZ: 3 members, 2 skipped: in x.z01, which is missing\n"},
        {"the first failure decides, skips aside",
         [&](MemberTally& t) {
             t.take(MemberVerdict::Skipped("a", "gone"));
             t.take(MemberVerdict::Failed("b", crc));
             t.take(MemberVerdict::Failed("c", header));
         },
         kMemberChecksum, "XYZ: 3 members, 2 failed: CRC mismatch, 1 skipped\n"},
        {"a fault is no member, and may come first",
         [&](MemberTally& t) {
             t.fault("(central directory)", header);
             t.take(MemberVerdict::Failed("a", crc));
         },
         kBrokenHeader, "XYZ: 1 members, 2 failed: broken header\n"},
        {"unnamed members skipped with one line",
         [](MemberTally& t) { t.skipped("(central directory)", "in x.z01, which is missing", 40); }, 40,
         "XYZ: 0 members, 40 skipped: in x.z01, which is missing\n"},
        {"a verdict of code 0 is OK", [](MemberTally& t) { t.take(MemberVerdict::Of("a", {}, "stored")); }, kOk,
         "XYZ: 1 members, all OK\n"},
    };
    for (const Row& r : rows) {
        std::string text;
        MemberTally tally(text, "XYZ");
        r.walk(tally);
        EXPECT_EQ(tally.finish(), r.code) << r.what;
        EXPECT_TRUE(text.ends_with(r.summary)) << r.what << "\n" << text;
    }
}

TEST(MemberTally, WholeArchiveFailureAndNotes) {
    std::string text;
    MemberTally tally(text, "XYZ");
    EXPECT_EQ(tally.archiveFailure({kCannotOpen, kCannotOpenReason}), kCannotOpen);
    EXPECT_EQ(text, "ERROR  (archive)  cannot open the file\nXYZ: 0 members, 1 failed: cannot open the file\n");

    std::string noted;
    MemberTally t(noted, "XYZ");
    MemberVerdict v = MemberVerdict::Ok("a", "deflate, 3");
    v.note = "a remark";
    t.take(v);
    EXPECT_EQ(t.finish(), kOk);
    EXPECT_EQ(noted, "OK     a  (deflate, 3)\nNOTE   a remark\nXYZ: 1 members, all OK\n");
}

// Verdicts made on several threads come back in member order.
TEST(MemberTally, TestMembersTakesInMemberOrder) {
    for (unsigned threads : {1u, 4u}) {
        std::string text;
        MemberTally tally(text, "XYZ");
        TestMembers(tally, 20, threads, [](size_t i) {
            return i % 7 == 3 ? MemberVerdict::Failed("m" + std::to_string(i), {kMemberChecksum, "CRC mismatch"})
                              : MemberVerdict::Ok("m" + std::to_string(i), "stored");
        });
        EXPECT_EQ(tally.members(), 20);
        EXPECT_EQ(tally.finish(), kMemberChecksum);
        EXPECT_EQ(text.find("ERROR  m3  "), text.find("ERROR")) << threads;
        EXPECT_LT(text.find("OK     m2  "), text.find("ERROR  m3  ")) << threads;
    }
}

}  // namespace

namespace {

using namespace tessel::arc;

// The locator's rule over made-up probes: which archive is the file's own,
// whatever formats there are.
struct FakeFind {
    bool starts = false;
    std::optional<ArchiveExtent> extent;
};
FakeFind g_first, g_second;

const ArchiveProbe kFakeProbes[] = {
    {ArchiveKind::Lzh, [](const FileReader&) { return g_first.starts; },
     [](const FileReader&) { return g_first.extent; }},
    {ArchiveKind::Zip, [](const FileReader&) { return g_second.starts; },
     [](const FileReader&) { return g_second.extent; }},
};

TEST(OuterArchiveRule, TheOutermostOfTheArchivesFound) {
    using E = std::optional<ArchiveExtent>;
    const struct {
        const char* what;
        FakeFind first, second;
        ArchiveKind kind;
        uint64_t start;
    } rows[] = {
        {"an archive from the first byte wins at once",
         {false, E{{100, 900}}},
         {true, E{{0, 900}}},
         ArchiveKind::Zip,
         0},
        {"one stored inside the other is passed over",
         {false, E{{100, 900}}},
         {false, E{{200, 300}}},
         ArchiveKind::Lzh,
         100},
        {"the stub's own small archive, then the one to the end",
         {false, E{{100, 150}}},
         {false, E{{200, 900}}},
         ArchiveKind::Zip,
         200},
        {"found at offset 0 by the search", {false, E{{0, 900}}}, {false, E{{50, 60}}}, ArchiveKind::Lzh, 0},
        {"nothing found", {}, {}, ArchiveKind::None, 0},
    };
    FileReader none;
    for (const auto& r : rows) {
        g_first = r.first;
        g_second = r.second;
        const OuterArchive got = FindOuterArchive(none, kFakeProbes);
        EXPECT_EQ(got.kind, r.kind) << r.what;
        EXPECT_EQ(got.start, r.start) << r.what;
    }
}

}  // namespace
