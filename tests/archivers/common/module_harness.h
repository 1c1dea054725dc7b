// Shared by the module tests of every format: each fixture through the real
// module (bound from the module directory as the program binds it) and through
// the check engine at the three levels; plus the calls every module must answer.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "archivers/result_codes.h"
#include "check/archiver.h"
#include "check/engine.h"
#include "platform/module_library.h"
#include "support/fakes.h"

namespace tessel::module_tests {

struct FixtureRow {
    const char* name;       // test row name
    const char* file;       // under tests/data/<fmt>/
    int32_t main;           // Main's result code
    int32_t mode0;          // CheckArchive mode 0
    const char* reportHas;  // text Main's report must contain
};

inline std::ostream& operator<<(std::ostream& os, const FixtureRow& r) { return os << r.name; }

inline QString ModulePath(Format f) {
    return platform::SystemDirectory() + QLatin1Char('/') + QString::fromLatin1(InfoOf(f).moduleFile);
}

inline std::unique_ptr<Archiver> Bind(Format f) { return BindModule(ModulePath(f), InfoOf(f)); }

// The command the program sends by default: "t -+ -y1 -gm1" for LZH, "-t" for ZIP...
inline QByteArray CommandOf(Format f) {
    return OptionOf(DefaultSettings(QStringLiteral("/")), f).Opt.toUtf8();
}

// Verbs and switches a module must refuse with "bad command": the LZH and ARJ
// modules take "t" and switches, the ZIP and CAB modules the switch "-t".
inline std::vector<const char*> RefusedCommands(Format f) {
    if (f == Format::Lzh || f == Format::Arj) return {"x", "e", "a", "l", "-t", "l -+", "t foo"};
    return {"x", "-x", "e -t", "t", "-l"};
}

// Mode 2 passes exactly when Main finds no damage (skipped members are none).
inline bool PassesFinalTest(const FixtureRow& row) { return row.main >= 0 && row.main <= arc::kMostSkipped; }

// What the engine should end with at a level, given the module's answers.
inline InspectResult ExpectedResult(const FixtureRow& row, bool exe, InspectLevel level) {
    if (exe && row.mode0 != 1) return kUnrecognisedExe;
    const bool passes = PassesFinalTest(row);
    if (level == kLevelSimple) return passes ? kPassed : kSimpleTestFailed;
    return row.main;  // detailed: a failing Main is final; a passing one is confirmed by mode 2
}

struct RunResult {
    int32_t main = -1;
    std::string report;
};

inline RunResult RunMain(Archiver& a, const std::string& path, const QByteArray& command = "-t") {
    std::array<char, 4096> out{};
    RunResult r;
    const QByteArray cmd = command + " \"" + QByteArray::fromStdString(path) + "\"";
    r.main = a.Main(0, cmd, out.data(), static_cast<int32_t>(out.size())).value_or(-1);
    r.report = out.data();
    return r;
}

// The body of the fixture table test for one format.
inline void CheckFixture(Format f, const std::string& dataDir, const FixtureRow& row) {
    std::unique_ptr<Archiver> a = Bind(f);
    ASSERT_NE(a, nullptr);
    const std::string path = dataDir + "/" + row.file;
    const RunResult r = RunMain(*a, path, CommandOf(f));
    EXPECT_EQ(r.main, row.main) << r.report;
    EXPECT_NE(r.report.find(row.reportHas), std::string::npos) << r.report;
    EXPECT_EQ(a->Test(QByteArray::fromStdString(path), 0).value_or(-1), row.mode0);
    EXPECT_EQ(a->Test(QByteArray::fromStdString(path), 2).value_or(-1), PassesFinalTest(row) ? 1 : 0);

    // Through the engine with the module directory probed as the program does.
    Settings settings = DefaultSettings(QStringLiteral("/"));
    ArchiverSet archivers;
    ProbeArchivers(settings, archivers, platform::SystemDirectory());
    for (Format g : kAllFormats) {
        OptionOf(settings, g).Check = (g == f);
        OptionOf(settings, g).Exe = (g == f);
    }
    ASSERT_TRUE(OptionOf(settings, f).Available);
    settings.Dir_Out_Yuko = false;
    const QString qpath = QString::fromStdString(path);
    const bool exe = qpath.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive);
    for (InspectLevel level : {kLevelSimple, kLevelNormal, kLevelDetailed}) {
        MemoryCheckLog log;
        fakes::RecordingMessages messages;
        CheckEngine engine(settings, archivers, log, messages, PathStyle::Posix);
        const int16_t value = engine.InspectArchive(qpath, level);
        const InspectResult want = ExpectedResult(row, exe, level);
        ASSERT_FALSE(log.lines().isEmpty());
        EXPECT_EQ(log.lines().last(), VerdictText(want)) << "level " << level;
        EXPECT_EQ(engine.lastResult(), want) << "level " << level;
        if (want != kUnrecognisedExe) {
            const QString testing = QStringLiteral(u"　") + QString::fromUtf16(InfoOf(f).tag) + QStringLiteral(u"検査中です");
            EXPECT_TRUE(log.lines().contains(testing)) << "level " << level;
        }
        // A good archive (skipped members are no damage) is never flagged; a
        // damaged one always is, from the normal level on.
        EXPECT_EQ(value, PassesFinalTest(row) ? 0 : 1) << "level " << level;
    }
}

// Commands, the output bound, GetRunning, GetVersion for one format.
inline void CheckCommandsAndBuffer(Format f, const std::string& goodArchive) {
    std::unique_ptr<Archiver> a = Bind(f);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Version().value_or(0), 100);
    EXPECT_TRUE(a->Background(0).has_value());
    for (const char* command : RefusedCommands(f)) {
        EXPECT_EQ(RunMain(*a, goodArchive, command).main, arc::kBadCommand) << command;
    }
    EXPECT_EQ(RunMain(*a, goodArchive, CommandOf(f)).main, arc::kOk);
    // A command without a quoted path names no archive.
    std::array<char, 64> small{};
    EXPECT_EQ(a->Main(0, CommandOf(f), small.data(), static_cast<int32_t>(small.size())).value_or(-1), arc::kNoFileName);

    // A buffer of 10 bytes is never written past.
    std::array<char, 64> out;
    out.fill('\x7f');
    const QByteArray cmd = CommandOf(f) + " \"" + QByteArray::fromStdString(goodArchive) + "\"";
    EXPECT_EQ(a->Main(0, cmd, out.data(), 10).value_or(-1), arc::kOk);
    EXPECT_EQ(std::strlen(out.data()), 9u);
    for (size_t i = 10; i < out.size(); ++i) ASSERT_EQ(out[i], '\x7f') << i;
}

inline void CheckRunningWhileInsideMain(Format f, const std::string& tempDir) {
    std::unique_ptr<Archiver> a = Bind(f);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Busy().value_or(-1), 0);
    // Main blocks opening a FIFO until a writer appears: a slow input.
    const std::string fifo = tempDir + "/slow.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int32_t result = -1;
    std::thread worker([&] { result = RunMain(*a, fifo, CommandOf(f)).main; });
    bool seen = false;
    for (int i = 0; i < 2000 && !seen; ++i) {
        seen = a->Busy().value_or(0) != 0;
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(seen);
    // Release the reader: opening and closing the write end.
    FILE* w = std::fopen(fifo.c_str(), "w");
    if (w != nullptr) std::fclose(w);
    worker.join();
    EXPECT_EQ(result, arc::kCannotOpen);  // a FIFO is no archive file
    EXPECT_EQ(a->Busy().value_or(-1), 0);
}

// A path may hold double quotes: the module reads from the first quote to the
// last, so an archive named  say "hi".lzh  is found and tested like any other.
inline void CheckPathWithQuotes(Format f, const std::string& goodArchive, const std::string& tempDir) {
    std::unique_ptr<Archiver> a = Bind(f);
    ASSERT_NE(a, nullptr);
    const std::string ext = goodArchive.substr(goodArchive.find_last_of('.'));
    for (const std::string name : {"say \"hi\"", "\"", "a\" \"b"}) {
        const std::string path = tempDir + "/" + name + ext;
        ASSERT_TRUE(QFile::copy(QString::fromStdString(goodArchive), QString::fromStdString(path))) << path;
        const RunResult r = RunMain(*a, path, CommandOf(f));
        EXPECT_EQ(r.main, arc::kOk) << path << "\n" << r.report;
        EXPECT_EQ(a->Test(QByteArray::fromStdString(path), 0).value_or(-1), 1) << path;
        EXPECT_EQ(a->Test(QByteArray::fromStdString(path), 2).value_or(-1), 1) << path;
    }
}

}  // namespace tessel::module_tests
