// UNARJ32J.DLL as the program uses it: loaded from the module directory, called
// through its exports, and driven by the check engine over the fixtures.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "archivers/archiver_api.h"
#include "archivers/arj/arj_check.h"
#include "archivers/common/fuzz_file.h"
#include "check/engine.h"
#include "platform/module_library.h"
#include "support/fakes.h"

namespace {

using namespace tessel;

const std::string kData = TESSEL_TEST_DATA "/arj/";
constexpr const char* kCommand = "t -+ -y1 -hm1";

std::string Fixture(const char* name) { return kData + name; }

// The real module, bound by name like the program does.
struct Module {
    platform::ModuleLibrary lib;
    TesselArcMainFn main = nullptr;
    TesselArcCheckFn check = nullptr;
    TesselArcRunningFn running = nullptr;
    TesselArcVersionFn version = nullptr;
    TesselArcBackgroundFn background = nullptr;

    Module() {
        if (!lib.load(platform::SystemDirectory() + QStringLiteral("/UNARJ32J.DLL"))) return;
        main = reinterpret_cast<TesselArcMainFn>(lib.symbol("Unarj"));
        check = reinterpret_cast<TesselArcCheckFn>(lib.symbol("UnarjCheckArchive"));
        running = reinterpret_cast<TesselArcRunningFn>(lib.symbol("UnarjGetRunning"));
        version = reinterpret_cast<TesselArcVersionFn>(lib.symbol("UnarjGetVersion"));
        background = reinterpret_cast<TesselArcBackgroundFn>(lib.symbol("UnarjSetBackGroundMode"));
    }
    bool ok() const { return main && check && running && version && background; }
    int32_t test(const std::string& path, std::string* report = nullptr) const {
        std::vector<char> out(2048, '\0');
        const std::string command = std::string(kCommand) + " \"" + path + "\"";
        const int32_t code = main(0, command.c_str(), out.data(), static_cast<int32_t>(out.size()));
        if (report) *report = out.data();
        return code;
    }
};

Module& TheModule() {
    static Module m;
    return m;
}

struct Row {
    const char* name;
    const char* file;
    int32_t main;  // Main's code
    int32_t mode0; // recognised
    int32_t mode2; // full test passed
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

const Row kRows[] = {
    {"stored", "good-m0.arj", 0, 1, 1},
    {"method1", "good-m1.arj", 0, 1, 1},
    {"method2", "good-m2.arj", 0, 1, 1},
    {"method3", "good-m3.arj", 0, 1, 1},
    {"method4", "good-m4.arj", 0, 1, 1},
    {"dirs_and_empty", "good-dirs-and-empty.arj", 0, 1, 1},
    {"ext_header_and_no_data", "good-ext-header-and-no-data.arj", 0, 1, 1},
    {"volume_set", "volume-set.arj", 0, 1, 1},
    {"sfx_arj_je", "sfx-je.exe", 0, 1, 1},
    {"sfx_big_stub", "sfx-big-stub.exe", 0, 1, 1},
    {"garbled", "garbled-member.arj", 32778, 1, 0},
    {"bad_crc_stored", "bad-crc-stored.arj", 32780, 1, 0},
    {"bad_data_m1", "bad-data-m1.arj", 32780, 1, 0},
    {"bad_data_m4", "bad-data-m4.arj", 32780, 1, 0},
    {"bad_later_volume", "bad-volume.arj", 32780, 1, 0},
    {"bad_header_crc", "bad-header-crc.arj", 32790, 1, 0},
    {"bad_main_header_crc", "bad-main-header-crc.arj", 32790, 0, 0},
    {"bad_ext_header_crc", "bad-ext-header-crc.arj", 32790, 1, 0},
    {"bad_header_size", "bad-header-size.arj", 32791, 1, 0},
    {"truncated_data", "truncated-data.arj", 32794, 1, 0},
    {"truncated_no_end", "truncated-no-end.arj", 32794, 1, 0},
    {"unknown_method", "unknown-method.arj", 32777, 1, 0},
    {"not_arj", "not-arj.arj", 32795, 0, 0},
    {"missing_file", "no-such-file.arj", 32792, 0, 0},
};

class ArjFixture : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override { ASSERT_TRUE(TheModule().ok()) << "UNARJ32J.DLL not found beside the test binary"; }
};

TEST_P(ArjFixture, ModuleResults) {
    const Row& row = GetParam();
    const std::string path = Fixture(row.file);
    std::string report;
    EXPECT_EQ(TheModule().test(path, &report), row.main) << report;
    EXPECT_EQ(TheModule().check(path.c_str(), 0), row.mode0);
    EXPECT_EQ(TheModule().check(path.c_str(), 2), row.mode2);
    EXPECT_NE(report.find("ARJ: "), std::string::npos) << "summary line missing: " << report;
    if (row.main == 32780) {
        EXPECT_NE(report.find("ERROR"), std::string::npos) << report;
    }
}

// The verdict line the engine writes at each level, through the probed modules.
TEST_P(ArjFixture, EngineVerdicts) {
    const Row& row = GetParam();
    const bool exe = QString::fromLatin1(row.file).endsWith(QStringLiteral(".exe"));
    for (InspectLevel level : {kLevelSimple, kLevelNormal, kLevelDetailed}) {
        Settings settings = DefaultSettings(QStringLiteral("/"));
        ArchiverSet archivers;
        ProbeArchivers(settings, archivers, platform::SystemDirectory());
        ASSERT_TRUE(settings.Arj.Available);
        for (Format f : kAllFormats) OptionOf(settings, f).Check = f == Format::Arj;
        settings.Arj.Exe = true;
        MemoryCheckLog log;
        fakes::RecordingMessages messages;
        CheckEngine engine(settings, archivers, log, messages);
        engine.InspectArchive(QString::fromStdString(Fixture(row.file)), level);

        QString expected;
        if (exe && row.mode0 != 1) {
            expected = VerdictText(kUnrecognisedExe);
        } else if (level == kLevelSimple) {
            expected = QString::fromUtf16(row.mode2 ? u"　この圧縮ファイルは正常です" : u"　圧縮ファイルが異常の可能性があります");
        } else {
            expected = VerdictText(row.main);
        }
        ASSERT_FALSE(log.lines().isEmpty());
        EXPECT_EQ(log.lines().last(), expected) << "level " << level;
        EXPECT_TRUE(log.lines().contains(QString::fromUtf16(u"　ＡＲＪ検査中です"))) << "level " << level;
        const bool good = row.main == 0;
        EXPECT_EQ(log.lines().last() == QString::fromUtf16(u"　この圧縮ファイルは正常です"), good) << "level " << level;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ArjFixture, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

class ArjModule : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(TheModule().ok()); }
    const Module& m = TheModule();
};

TEST_F(ArjModule, OtherCommandsGiveBadCommand) {
    const std::string path = Fixture("good-m1.arj");
    for (const char* verb : {"x", "e", "a", "-t", "l -+"}) {
        const std::string command = std::string(verb) + " \"" + path + "\"";
        char out[64];
        EXPECT_EQ(m.main(0, command.c_str(), out, sizeof out), 32796) << verb;
    }
}

TEST_F(ArjModule, SmallBufferIsNeverOverrun) {
    char out[32];
    std::memset(out, 'Z', sizeof out);
    const std::string command = std::string(kCommand) + " \"" + Fixture("good-m1.arj") + "\"";
    EXPECT_EQ(m.main(0, command.c_str(), out, 10), 0);
    EXPECT_EQ(out[9], '\0');
    EXPECT_EQ(std::strlen(out), 9u);
    for (size_t i = 10; i < sizeof out; ++i) EXPECT_EQ(out[i], 'Z') << i;
}

TEST_F(ArjModule, VersionAndBackground) {
    EXPECT_EQ(m.version(), 100);
    m.background(-1);
    m.background(0);
}

// A FIFO holds Main inside its open() until a writer appears: while it waits,
// GetRunning must say the module is busy.
TEST_F(ArjModule, RunningWhileAnotherThreadIsInsideMain) {
    QTemporaryDir dir;
    const std::string fifo = dir.filePath(QStringLiteral("slow.arj")).toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(m.running(), 0);
    std::atomic<int32_t> code{-1};
    std::thread worker([&] { code = m.test(fifo); });
    bool seen = false;
    for (int i = 0; i < 500 && !seen; ++i) {
        seen = m.running() != 0;
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    { std::ofstream release(fifo); }  // lets the worker's open() return
    worker.join();
    EXPECT_TRUE(seen);
    EXPECT_EQ(code.load(), 32792);  // a FIFO is no archive file
    EXPECT_EQ(m.running(), 0);
}

// Volumes: the first alone, the first two, all three.
TEST_F(ArjModule, VolumeSetCheckedAsFarAsPresent) {
    struct Case {
        const char* name;
        std::vector<const char*> files;
        int members;
        bool noted;
    };
    for (const Case& c : {Case{"first_only", {"volume-set.arj"}, 1, true},
                          Case{"first_two", {"volume-set.arj", "volume-set.a01"}, 2, true},
                          Case{"all", {"volume-set.arj", "volume-set.a01", "volume-set.a02"}, 3, false}}) {
        QTemporaryDir dir;
        for (const char* f : c.files) {
            ASSERT_TRUE(QFile::copy(QString::fromStdString(Fixture(f)), dir.filePath(QString::fromLatin1(f))));
        }
        std::string report;
        EXPECT_EQ(m.test(dir.filePath(QStringLiteral("volume-set.arj")).toStdString(), &report), 0) << c.name;
        EXPECT_NE(report.find("ARJ: " + std::to_string(c.members) + " member(s)"), std::string::npos)
            << c.name << "\n" << report;
        EXPECT_EQ(report.find("NOTE") != std::string::npos, c.noted) << c.name << "\n" << report;
    }
}

std::vector<char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// No cut of a good archive passes: every prefix is caught, and none crashes.
// The prefixes are in-memory files, so the test stays fast.
TEST(ArjTruncation, EveryPrefixFails) {
    for (const char* name : {"good-m1.arj", "good-m4.arj", "good-ext-header-and-no-data.arj"}) {
        const std::vector<char> bytes = ReadAll(Fixture(name));
        ASSERT_FALSE(bytes.empty());
        for (size_t n = 0; n < bytes.size(); ++n) {
            arc::FuzzFile cut(reinterpret_cast<const uint8_t*>(bytes.data()), n);
            ASSERT_FALSE(cut.path().empty());
            std::string report;
            EXPECT_NE(arc::arj::TestArj(cut.path(), report), 0) << name << " cut at " << n;
        }
        arc::FuzzFile whole(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        std::string report;
        EXPECT_EQ(arc::arj::TestArj(whole.path(), report), 0) << name << "\n" << report;
    }
}

TEST(ArjVolumeNames, FollowTheFirstVolumesName) {
    struct Case {
        const char* first;
        int index;
        const char* next;
    };
    for (const Case& c : {Case{"/d/set.arj", 1, "/d/set.a01"}, Case{"/d/SET.ARJ", 2, "/d/SET.A02"},
                          Case{"/d/set.exe", 12, "/d/set.e12"}, Case{"/d.v/set", 1, "/d.v/set.a01"}}) {
        EXPECT_EQ(arc::arj::NextVolumeName(c.first, c.index), c.next) << c.first;
    }
}

}  // namespace
