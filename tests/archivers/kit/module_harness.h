// Shared by the module tests of every format: each fixture through the real
// module (bound from the module directory as the program binds it) and through
// the check engine at the three levels; plus the calls every module must answer.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "archivers/kit/thread_budget.h"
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
inline QByteArray CommandOf(Format f) { return OptionOf(DefaultSettings(QStringLiteral("/")), f).Opt.toUtf8(); }

// Verbs and switches a module must refuse with "bad command": a module whose
// default command begins with the verb "t" (LZH, ARJ, 7Z) takes "t" and
// switches, the others (ZIP, CAB) the switch "-t".
inline std::vector<const char*> RefusedCommands(Format f) {
    if (CommandOf(f) == "t" || CommandOf(f).startsWith("t ")) return {"x", "e", "a", "l", "-t", "l -+", "t foo"};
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
            const QString testing =
                QStringLiteral(u"　") + QString::fromUtf16(InfoOf(f).tag) + QStringLiteral(u"検査中です");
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
    EXPECT_EQ(a->Main(0, CommandOf(f), small.data(), static_cast<int32_t>(small.size())).value_or(-1),
              arc::kNoFileName);

    // A buffer of 10 bytes is never written past.
    std::array<char, 64> out;
    out.fill('\x7f');
    const QByteArray cmd = CommandOf(f) + " \"" + QByteArray::fromStdString(goodArchive) + "\"";
    EXPECT_EQ(a->Main(0, cmd, out.data(), 10).value_or(-1), arc::kOk);
    EXPECT_EQ(std::strlen(out.data()), 9u);
    for (size_t i = 10; i < out.size(); ++i) ASSERT_EQ(out[i], '\x7f') << i;
}

// Busy is non-zero while another thread is inside Main. Main runs over and
// over on a good archive, so nearly all of the worker's time is spent inside
// it and a poller sees Busy however the machine schedules the two threads.
inline void CheckRunningWhileInsideMain(Format f, const std::string& goodArchive) {
    std::unique_ptr<Archiver> a = Bind(f);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Busy().value_or(-1), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> notOk{0};
    std::thread worker([&] {
        while (!stop) {
            if (RunMain(*a, goodArchive, CommandOf(f)).main != arc::kOk) ++notOk;
        }
    });
    bool seen = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        seen = a->Busy().value_or(0) != 0;
        if (!seen) std::this_thread::yield();
    }
    stop = true;
    worker.join();
    EXPECT_TRUE(seen);
    EXPECT_EQ(notOk, 0);
    EXPECT_EQ(a->Busy().value_or(-1), 0);
}

// Runs call on its own thread and waits up to 20 s for it. A call still
// running then is a fault; release() is tried so it can end, and the thread
// is left behind (it owns all it touches) rather than hanging the test run.
template <class T>
inline std::optional<T> WithinTimeLimit(std::function<T()> call, const std::function<void()>& release) {
    struct State {
        std::mutex m;
        std::condition_variable cv;
        std::optional<T> value;
    };
    auto state = std::make_shared<State>();
    std::thread t([state, call] {
        T v = call();
        std::lock_guard lock(state->m);
        state->value = v;
        state->cv.notify_all();
    });
    std::unique_lock lock(state->m);
    if (state->cv.wait_for(lock, std::chrono::seconds(20), [&] { return state->value.has_value(); })) {
        lock.unlock();
        t.join();
        return state->value;
    }
    lock.unlock();
    release();
    t.detach();
    return std::nullopt;
}

// A FIFO (no writer) and a character device are no archive files: Main and
// both checking modes answer at once exactly as for a missing file, instead of
// blocking in open() or reading endless bytes.
inline void CheckSpecialFilesAnswerAtOnce(Format f, const std::string& tempDir) {
    std::shared_ptr<Archiver> a = Bind(f);
    ASSERT_NE(a, nullptr);
    const std::string fifo = tempDir + "/special.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string missing = tempDir + "/missing";
    const QByteArray command = CommandOf(f);
    auto answers = [a, command](const std::string& path) {
        const QByteArray p = QByteArray::fromStdString(path);
        return std::array<int32_t, 3>{RunMain(*a, path, command).main, a->Test(p, 0).value_or(-1),
                                      a->Test(p, 2).value_or(-1)};
    };
    const std::array<int32_t, 3> want = answers(missing);
    EXPECT_EQ(want[0], arc::kCannotOpen);
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        // Opening the FIFO's write end without blocking frees a reader stuck in open().
        auto release = [fifo] {
            const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (w >= 0) ::close(w);
        };
        const auto got = WithinTimeLimit<std::array<int32_t, 3>>([answers, path] { return answers(path); }, release);
        ASSERT_TRUE(got.has_value()) << path << " still being read after 20 s";
        EXPECT_EQ(*got, want) << path;
    }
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

// Members tested on several threads give exactly the one-thread answer: the
// same code, the same report in member order (the archive must hold enough
// data for the module to use threads at all).
inline void CheckSameOnOneAndSeveralThreads(Format f, const std::string& archive, int32_t code) {
    std::unique_ptr<Archiver> a = Bind(f);
    ASSERT_NE(a, nullptr);
    RunResult runs[2];
    const char* threads[2] = {"1", "4"};
    for (int i = 0; i < 2; ++i) {
        ::setenv(arc::kModuleThreadsVariable, threads[i], 1);
        runs[i] = RunMain(*a, archive, CommandOf(f));
    }
    ::unsetenv(arc::kModuleThreadsVariable);
    EXPECT_EQ(runs[0].main, code) << runs[0].report;
    EXPECT_EQ(runs[1].main, runs[0].main);
    EXPECT_EQ(runs[1].report, runs[0].report);
}

}  // namespace tessel::module_tests
