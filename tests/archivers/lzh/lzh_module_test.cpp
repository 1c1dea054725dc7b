// UNLHA32.DLL on the LZH fixtures: the module's own answers and, through the
// real engine, the verdict line at each level.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "archivers/lzh/lzh_check.h"
#include "check/engine.h"
#include "platform/module_library.h"
#include "support/fakes.h"

namespace {

using namespace tessel;

QString Fixture(const char* name) { return QStringLiteral(TESSEL_TEST_DATA "/lzh/") + QString::fromUtf8(name); }
QString ModulePath() { return platform::SystemDirectory() + QStringLiteral("/UNLHA32.DLL"); }

using MainFn = int32_t (*)(int32_t, const char*, char*, int32_t);
using CheckFn = int32_t (*)(const char*, int32_t);
using RunningFn = int32_t (*)();
using VersionFn = uint16_t (*)();

struct Module {
    Module() {
        EXPECT_TRUE(lib.load(ModulePath())) << ModulePath().toStdString();
        main = reinterpret_cast<MainFn>(lib.symbol("Unlha"));
        check = reinterpret_cast<CheckFn>(lib.symbol("UnlhaCheckArchive"));
        running = reinterpret_cast<RunningFn>(lib.symbol("UnLhaGetRunning"));
        version = reinterpret_cast<VersionFn>(lib.symbol("UnlhaGetVersion"));
    }
    int32_t test(const QString& path, std::string* report = nullptr) const {
        const QByteArray command = "t -+ -y1 -gm1 \"" + path.toUtf8() + "\"";
        char out[2048] = {};
        const int32_t code = main(0, command.constData(), out, sizeof out);
        if (report) *report = out;
        return code;
    }
    platform::ModuleLibrary lib;
    MainFn main = nullptr;
    CheckFn check = nullptr;
    RunningFn running = nullptr;
    VersionFn version = nullptr;
};

struct Row {
    const char* name;
    const char* file;
    int32_t main;   // Main's code
    int32_t mode0;  // CheckArchive mode 0
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// Mode 2 passes exactly when Main gives 0.
const Row kRows[] = {
    {"good_lh0", "good-lh0.lzh", 0, 1},
    {"good_lh5", "good-lh5.lzh", 0, 1},
    {"good_lh6", "good-lh6.lzh", 0, 1},
    {"good_lh7", "good-lh7.lzh", 0, 1},
    {"good_lz4", "good-lz4.lzh", 0, 1},
    {"good_level0", "good-level0.lzh", 0, 1},
    {"good_level1", "good-level1.lzh", 0, 1},
    {"good_level2", "good-level2.lzh", 0, 1},
    {"good_level3", "good-level3.lzh", 0, 1},
    {"good_directory", "good-directory.lzh", 0, 1},
    {"good_empty", "good-empty.lzh", 0, 0},
    {"bad_crc_stored", "bad-crc-stored.lzh", 32780, 1},
    {"bad_data_lh5", "bad-data-lh5.lzh", 32780, 1},
    {"bad_header_checksum", "bad-header-checksum.lzh", 32790, 1},
    {"bad_header_crc", "bad-header-crc.lzh", 32790, 1},
    {"bad_header_middle", "bad-header-middle.lzh", 32791, 1},
    {"bad_header_first", "bad-header-first.lzh", 32791, 1},
    {"bad_unknown_method", "bad-unknown-method.lzh", 32777, 1},
    {"truncated", "truncated.lzh", 32794, 1},
    {"truncated_header", "truncated-header.lzh", 32791, 1},
    {"sfx_small_stub", "sfx-small-stub.exe", 0, 1},
    {"sfx_big_stub", "sfx-big-stub.exe", 0, 1},
    {"bad_sfx_data", "bad-sfx-data.exe", 32780, 1},
    {"not_lzh_exe", "not-lzh.exe", 32795, 0},
    {"not_lzh", "not-lzh.lzh", 32795, 0},
    {"missing", "no-such-file.lzh", 32792, 0},
};

class LzhFixture : public ::testing::TestWithParam<Row> {};

TEST_P(LzhFixture, ModuleAnswers) {
    const Row& row = GetParam();
    Module m;
    ASSERT_NE(m.main, nullptr);
    std::string report;
    EXPECT_EQ(m.test(Fixture(row.file), &report), row.main) << report;
    const QByteArray path = Fixture(row.file).toUtf8();
    EXPECT_EQ(m.check(path.constData(), 0), row.mode0);
    EXPECT_EQ(m.check(path.constData(), 2) != 0, row.main == 0);
    EXPECT_EQ(report.empty(), false);
}

// The verdict line InspectArchive writes at each level.
TEST_P(LzhFixture, EngineVerdicts) {
    const Row& row = GetParam();
    Settings settings = DefaultSettings(QDir::currentPath());
    ArchiverSet archivers;
    ProbeArchivers(settings, archivers, platform::SystemDirectory());
    ASSERT_TRUE(settings.Lzh.Available);
    for (Format f : kAllFormats) OptionOf(settings, f).Check = f == Format::Lzh;
    settings.Lzh.Exe = true;
    const bool isExe = QString::fromUtf8(row.file).endsWith(QStringLiteral(".exe"));
    for (InspectLevel level : {kLevelSimple, kLevelNormal, kLevelDetailed}) {
        MemoryCheckLog log;
        fakes::RecordingMessages messages;
        CheckEngine engine(settings, archivers, log, messages, PathStyle::Posix);
        engine.InspectArchive(Fixture(row.file), level);
        InspectResult expected = row.main;
        if (isExe && row.mode0 != 1) {
            expected = kUnrecognisedExe;
        } else if (level == kLevelSimple) {
            expected = row.main == 0 ? kPassed : kSimpleTestFailed;
        }
        EXPECT_EQ(engine.lastResult(), expected) << "level " << level;
        ASSERT_FALSE(log.lines().isEmpty());
        EXPECT_EQ(log.lines().last(), VerdictText(expected)) << "level " << level;
        // Every damaged fixture is caught at the normal level; no good one is flagged.
        if (level == kLevelNormal) {
            EXPECT_EQ(engine.lastResult() == kPassed, row.main == 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LzhFixture, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LzhModule, OtherCommandsAreRefused) {
    Module m;
    char out[64];
    const QByteArray path = Fixture("good-lh5.lzh").toUtf8();
    for (const char* verb : {"x", "e", "a", "l", "-t"}) {
        const QByteArray command = QByteArray(verb) + " \"" + path + "\"";
        EXPECT_EQ(m.main(0, command.constData(), out, sizeof out), 32796) << verb;
    }
    EXPECT_EQ(m.version(), 100);
}

TEST(LzhModule, SmallBufferIsNeverOverrun) {
    Module m;
    char out[64];
    std::memset(out, 0x5A, sizeof out);
    const QByteArray command = "t -+ -y1 -gm1 \"" + Fixture("bad-data-lh5.lzh").toUtf8() + "\"";
    EXPECT_EQ(m.main(0, command.constData(), out, 10), 32780);
    EXPECT_NE(std::memchr(out, '\0', 10), nullptr);
    for (size_t i = 10; i < sizeof out; ++i) EXPECT_EQ(out[i], 0x5A) << i;
}

TEST(LzhModule, RunningWhileAnotherThreadIsInsideMain) {
    Module m;
    EXPECT_EQ(m.running(), 0);
    std::atomic<bool> seen{false};
    std::thread worker([&] {
        for (int i = 0; i < 100000 && !seen; ++i) m.test(Fixture("sfx-big-stub.exe"));
    });
    for (int i = 0; i < 100000000 && !seen; ++i) {
        if (m.running() != 0) seen = true;
    }
    seen = true;
    worker.join();
    EXPECT_TRUE(seen);
    EXPECT_EQ(m.running(), 0);
}

// Cases made from the fixtures at test time.
class LzhVariants : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = (dir.path() + QLatin1Char('/')).toStdString() + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static std::string read(const char* fixture) {
        std::ifstream in(Fixture(fixture).toStdString(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    QTemporaryDir dir;
};

TEST_F(LzhVariants, EndOfFileWithoutEndMarkEndsTheArchive) {
    std::string s = read("good-lh5.lzh");
    ASSERT_EQ(s.back(), '\0');
    s.pop_back();
    std::string report;
    EXPECT_EQ(arc::lzh::TestArchive(write("no-end-mark.lzh", s), report).code, 0) << report;
}

TEST_F(LzhVariants, EmptyFileIsNotAnArchive) {
    std::string report;
    EXPECT_EQ(arc::lzh::TestArchive(write("empty.lzh", ""), report).code, 32795);
}

TEST_F(LzhVariants, DirectoryIsNoArchive) {
    std::string report;
    EXPECT_EQ(arc::lzh::TestArchive(dir.path().toStdString(), report).code, 32792);
}

TEST_F(LzhVariants, ReportNamesEveryMemberAndTheFailure) {
    std::string report;
    const arc::lzh::TestResult r =
        arc::lzh::TestArchive(Fixture("bad-data-lh5.lzh").toStdString(), report);
    EXPECT_EQ(r.member, "a.txt");
    EXPECT_EQ(report,
              "ERROR  a.txt  CRC mismatch (-lh5-)\n"
              "OK     b.txt  (-lh5-, 2958 bytes)\n"
              "2 members, 1 failed: CRC mismatch\n");
}

// A level 2 archive of one empty stored member with the given extended
// headers (each given as its type and data), and its header CRC left out.
std::string Level2(const std::vector<std::string>& exts) {
    std::string h = std::string("\0\0-lh0-", 7) + std::string(13, '\0') + '\x02' + std::string(3, '\0');
    auto le16 = [](size_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
    h += le16(exts.empty() ? 0 : exts[0].size() + 2);
    for (size_t i = 0; i < exts.size(); ++i) h += exts[i] + le16(i + 1 < exts.size() ? exts[i + 1].size() + 2 : 0);
    h.replace(0, 2, le16(h.size()));
    return h + std::string(1, '\0');
}

struct CraftedRow {
    const char* name;
    std::string bytes;
    int32_t code;
};

void PrintTo(const CraftedRow& row, std::ostream* os) { *os << row.name; }

class LzhCrafted : public LzhVariants, public ::testing::WithParamInterface<CraftedRow> {};

TEST_P(LzhCrafted, GivesItsCode) {
    std::string report;
    EXPECT_EQ(arc::lzh::TestArchive(write("crafted.lzh", GetParam().bytes), report).code, GetParam().code) << report;
}

INSTANTIATE_TEST_SUITE_P(
    Headers, LzhCrafted,
    ::testing::Values(CraftedRow{"level2_plain", Level2({std::string("\x01" "x.txt")}), 0},
                      CraftedRow{"level2_ext_past_header", Level2({std::string("\x01" "x.txt")}).replace(24, 2, "\x40\x00"),
                                 32791},
                      CraftedRow{"level2_ext_too_short", Level2({std::string("\x01" "x.txt")}).replace(24, 2, "\x02\x00"),
                                 32791},
                      CraftedRow{"level2_endless_ext_chain", Level2(std::vector<std::string>(300, std::string("\x7f"))),
                                 32791}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
