// A scripted module. The archive file it is asked about holds its script, one
// "key=value" per line: main, test0, test2 (results to give), hold (1: Main waits,
// up to a minute, while the file named by TESSEL_FAKE_MODULE_HOLD exists, so a
// test can stop a run at a known archive). Version is 123. With
// TESSEL_FAKE_MODULE_CALLS set, every Main and CheckArchive call is appended to
// that file, so a test can see what was decoded.
// Faults Main can play, for the processes that run it:
//   kill=1      the process is killed (SIGKILL) as the out-of-memory killer does
//   killonce=1  the same, the first time only (a file "<archive>.killed" remembers it)
//   swap=1      another file takes the archive's name while it is checked
//   rewrite=1   the archive's last byte is changed in place while it is checked,
//               and its modification time put back: same size, same date
//   sleepms=N   the check takes N milliseconds
//   crash=1     the module crashes (SIGSEGV)
//   hang=1      the check never returns, reading nothing
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>

#include "archivers/format_table.h"

namespace {

std::map<std::string, long> Script(const char* path) {
    std::map<std::string, long> s{{"main", 0}, {"test0", 1}, {"test2", 1}};
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos) s[line.substr(0, eq)] = std::stol(line.substr(eq + 1));
    }
    return s;
}

void LogCall(const char* what, const std::string& path) {
    if (const char* file = std::getenv("TESSEL_FAKE_MODULE_CALLS")) {
        if (FILE* f = std::fopen(file, "a")) {
            std::fprintf(f, "%s %s\n", what, path.c_str());
            std::fclose(f);
        }
    }
}

std::string LastQuoted(const char* command) {
    std::string c(command ? command : "");
    auto end = c.rfind('"');
    if (end == std::string::npos || end == 0) return {};
    auto begin = c.rfind('"', end - 1);
    if (begin == std::string::npos) return {};
    return c.substr(begin + 1, end - begin - 1);
}

void PlayFaults(const std::string& path, std::map<std::string, long>& script) {
    if (script["sleepms"] > 0) std::this_thread::sleep_for(std::chrono::milliseconds(script["sleepms"]));
    if (script["kill"] != 0) ::raise(SIGKILL);
    if (script["crash"] != 0) ::raise(SIGSEGV);
    while (script["hang"] != 0) std::this_thread::sleep_for(std::chrono::seconds(1));
    if (script["killonce"] != 0) {
        const std::string mark = path + ".killed";
        const int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            ::close(fd);
            ::raise(SIGKILL);
        }
    }
    if (script["rewrite"] != 0) {
        struct stat st {};
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        char last = 0;
        if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1) {
            last = static_cast<char>(last ^ 0x01);
            [[maybe_unused]] const ssize_t w = ::pwrite(fd, &last, 1, st.st_size - 1);
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            ::futimens(fd, times);
        }
        if (fd >= 0) ::close(fd);
    }
    if (script["swap"] != 0) {
        // Same script, same size, another file.
        std::ifstream in(path, std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string other = path + ".swap";
        std::ofstream(other, std::ios::binary) << data;
        std::rename(other.c_str(), path.c_str());
    }
}

[[maybe_unused]] int32_t FakeMain(const char* command, char* out, int32_t size) {
    std::string path = LastQuoted(command);
    LogCall("main", path);
    // The thread share a parent process gave, when it gave one.
    const char* threads = std::getenv("TESSEL_MODULE_THREADS");
    if (out && size > 0) {
        std::snprintf(out, static_cast<size_t>(size), "fake: %s%s%s", command, threads ? " threads=" : "",
                      threads ? threads : "");
    }
    auto script = Script(path.c_str());
    if (const char* hold = std::getenv("TESSEL_FAKE_MODULE_HOLD"); hold && script["hold"] == 1) {
        for (int i = 0; i < 600 && std::ifstream(hold).good(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    PlayFaults(path, script);
    return static_cast<int32_t>(script["main"]);
}
int32_t FakeCheck(const char* path, int32_t mode) {
    LogCall(mode == 0 ? "test0" : "test2", path);
    return static_cast<int32_t>(Script(path)[mode == 0 ? "test0" : "test2"]);
}
int32_t FakeBusy() { return 0; }

}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))
#ifndef FAKE_WITHOUT_MAIN
#define FAKE_MAIN(name) \
    EXPORT int32_t name(int32_t, const char* c, char* o, int32_t n) { return FakeMain(c, o, n); }
#define FAKE_VERSION(name) \
    EXPORT uint16_t name(void) { return 123; }
#else
#define FAKE_MAIN(name)
#define FAKE_VERSION(name)
#endif
#define FAKE_FORMAT(M, C, R, V, B)                                         \
    FAKE_MAIN(M)                                                           \
    EXPORT int32_t C(const char* p, int32_t m) { return FakeCheck(p, m); } \
    EXPORT int32_t R(void) { return FakeBusy(); }                          \
    FAKE_VERSION(V)                                                        \
    EXPORT int32_t B(int32_t) { return 1; }

#define FAKE_ROW(Id, name, tag, module, checked, options, patterns, M, C, R, V, B) FAKE_FORMAT(M, C, R, V, B)
TESSEL_FORMATS(FAKE_ROW)
