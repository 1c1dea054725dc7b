// Every module, called on a large archive with the process's address space cut
// down (as `ulimit -v` does), answers with a result code: no memory or no
// thread never ends the caller. Each call runs in a child process so that the
// limit and a possible abort stay there.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "archivers/kit/module_harness.h"
#include "archivers/kit/module_rows.h"

namespace tessel::module_tests {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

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

// Four members of 3 MiB each, compressible but not trivially: the modules test
// them on several threads, each with its own buffers.
void WriteMembers(const QString& dir) {
    std::mt19937 random(7);
    for (int m = 0; m < 4; ++m) {
        std::ofstream out((dir + QStringLiteral("/member%1.txt").arg(m)).toStdString(), std::ios::binary);
        std::string line;
        for (int i = 0; i < 3 * 1024 * 1024 / 64; ++i) {
            line.assign(64, 'a');
            for (int k = 0; k < 8; ++k) line[random() % 63] = static_cast<char>('a' + random() % 26);
            line[63] = '\n';
            out << line;
        }
    }
}

// The archiving command of a format's row, run in the folder of the members.
QStringList ArchiveCommand(const ModuleRow& row) {
    return QString::fromLatin1(row.largeArchive).split(u' ') +
           QStringList{QStringLiteral("member0.txt"), QStringLiteral("member1.txt"), QStringLiteral("member2.txt"),
                       QStringLiteral("member3.txt")};
}

QString ArchiveName(Format f) { return QStringLiteral("big.") + QString::fromLatin1(InfoOf(f).name).toLower(); }

struct Outcome {
    bool exited = false;  // the child ended by returning, not by a signal or abort
    int32_t main = -1;    // Main's answer
    int32_t check = -1;   // CheckArchive mode 2's answer
    std::string report;
};

// Calls Main and CheckArchive in a child whose address space may grow by at
// most `headroom` bytes beyond what it holds at the fork.
Outcome CallUnderLimit(Format f, Archiver& module, const QByteArray& path, uint64_t headroom) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const rlimit limit{CurrentAddressSpace() + headroom, CurrentAddressSpace() + headroom};
        setrlimit(RLIMIT_AS, &limit);
        char output[2048] = {};
        const int32_t main = module.Main(0, CommandOf(f) + " \"" + path + '"', output, sizeof output).value_or(-1);
        const int32_t check = module.Test(path, 2).value_or(-1);
        char line[64];
        const int n = std::snprintf(line, sizeof line, "%d %d\n", main, check);
        (void)!write(fds[1], line, n);
        (void)!write(fds[1], output, std::strlen(output));
        _exit(0);
    }
    close(fds[1]);
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    Outcome o;
    o.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::sscanf(got.c_str(), "%d %d", &o.main, &o.check);
    const size_t eol = got.find('\n');
    if (eol != std::string::npos) o.report = got.substr(eol + 1);
    return o;
}

class MemoryLimit : public ::testing::TestWithParam<ModuleRow> {};

TEST_P(MemoryLimit, AnswersWithACodeAndNeverAborts) {
    if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit here";
    const Format f = GetParam().format;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    WriteMembers(dir.path());
    QProcess archiver;
    archiver.setWorkingDirectory(dir.path());
    const QStringList command = ArchiveCommand(GetParam());
    archiver.start(command.first(), command.mid(1));
    ASSERT_TRUE(archiver.waitForFinished(120000));
    ASSERT_EQ(archiver.exitCode(), 0) << archiver.readAllStandardError().constData();
    const QByteArray path = QFile::encodeName(dir.path() + u'/' + ArchiveName(f));

    // Several threads at once, as the program asks on a machine with cores to spare.
    qputenv("TESSEL_MODULE_THREADS", "4");
    std::unique_ptr<Archiver> module = Bind(f);
    ASSERT_NE(module, nullptr);

    // Without a limit the archive passes.
    const Outcome free = CallUnderLimit(f, *module, path, uint64_t{1} << 40);
    ASSERT_TRUE(free.exited);
    ASSERT_EQ(free.main, 0) << free.report;
    ASSERT_EQ(free.check, 1);

    for (const uint64_t mib : {1, 2, 4, 8, 12, 16, 20, 32, 48}) {
        SCOPED_TRACE(std::to_string(mib) + " MiB of headroom");
        const Outcome o = CallUnderLimit(f, *module, path, mib << 20);
        EXPECT_TRUE(o.exited) << "the module ended its caller";
        // Either it managed (a pass) or it said it could not (a memory code), never a verdict of damage.
        EXPECT_TRUE(o.main == 0 || o.main == arc::kNoHeapMemory || o.main == arc::kNoGlobalMemory) << o.main << "\n"
                                                                                                   << o.report;
        EXPECT_TRUE(o.check == 0 || o.check == 1);
        std::printf("%s, %d MiB: Main %d, CheckArchive %d\n", InfoOf(f).name, static_cast<int>(mib), o.main, o.check);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryModule, MemoryLimit, ::testing::ValuesIn(kModules),
                         [](const ::testing::TestParamInfo<ModuleRow>& info) {
                             return std::string(InfoOf(info.param.format).name);
                         });

}  // namespace
}  // namespace tessel::module_tests
