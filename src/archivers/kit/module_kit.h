// What every archiver module shares: command parsing, the bounded output
// buffer, the running counter and the five exported entry points built from a
// format's own recognise/test pair.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "archivers/format_table.h"
#include "archivers/result_codes.h"

namespace tessel::arc {

// How a module spells its test command: "t" followed by switches (LZH, ARJ)
// or the switch "-t" (ZIP, CAB).
enum class CommandStyle { LetterT, DashT };

struct ParsedCommand {
    bool isTest = false;   // the command asks for a test
    bool hasPath = false;  // a double-quoted archive path was given
    // Everything between the first double quote and the last one: the command
    // quotes the path without escaping it, and a Linux name may itself hold
    // double quotes.
    std::string path;
};

ParsedCommand ParseTestCommand(std::string_view command, CommandStyle style);

// Copies text into a caller's buffer of size bytes, always NUL-terminated,
// never past size; a report too long for it loses member lines, not its
// summary (FitReport). A null buffer or a size below 1 writes nothing.
void WriteOutput(char* output, int32_t size, std::string_view text);

// One format's checking code. Every module names its pair the same way,
// <format>::Recognise and <format>::Test, with these signatures.
struct FormatKit {
    const char* name;  // for reports, e.g. "LZH"
    uint16_t version;  // version times 100
    CommandStyle style;
    // Mode 0: whether the file is an archive of this format (plain or behind
    // a self-extracting stub).
    bool (*recognise)(const std::string& path);
    // Full test: decodes every member; appends the member report (see
    // MemberReport) and returns the result code of the first failure, else
    // the number of members it had to skip (1 to 32767), else 0.
    int32_t (*test)(const std::string& path, std::string& report);
};

// Counts callers inside Main or CheckArchive of one module.
class RunningGuard {
public:
    explicit RunningGuard(std::atomic<int>& counter) : counter_(counter) { ++counter_; }
    ~RunningGuard() { --counter_; }
    RunningGuard(const RunningGuard&) = delete;
    RunningGuard& operator=(const RunningGuard&) = delete;

private:
    std::atomic<int>& counter_;
};

int32_t KitMain(const FormatKit& kit, std::atomic<int>& running, const char* command, char* output, int32_t size);
int32_t KitCheckArchive(const FormatKit& kit, std::atomic<int>& running, const char* path, int32_t mode);

}  // namespace tessel::arc

// Defines the five exported functions of a module over a FormatKit, under the
// names its row of the format table gives: TESSEL_DEFINE_MODULE(kLzhKit, TESSEL_FORMAT_LZH).
#define TESSEL_DEFINE_MODULE(kit, ROW)                              \
    namespace {                                                     \
    std::atomic<int> g_tesselRunning{0};                            \
    const tessel::arc::FormatKit& TesselModuleKit() { return kit; } \
    }                                                               \
    ROW(TESSEL_MODULE_EXPORTS)

#define TESSEL_MODULE_EXPORTS(Id, name, tag, module, checked, options, patterns, Main, Check, Running, Version,    \
                              Background)                                                                          \
    extern "C" __attribute__((visibility("default"))) int32_t Main(int32_t, const char* command, char* output,     \
                                                                   int32_t size) {                                 \
        return tessel::arc::KitMain(TesselModuleKit(), g_tesselRunning, command, output, size);                    \
    }                                                                                                              \
    extern "C" __attribute__((visibility("default"))) int32_t Check(const char* path, int32_t mode) {              \
        return tessel::arc::KitCheckArchive(TesselModuleKit(), g_tesselRunning, path, mode);                       \
    }                                                                                                              \
    extern "C" __attribute__((visibility("default"))) int32_t Running(void) {                                      \
        return g_tesselRunning.load() > 0 ? 1 : 0;                                                                 \
    }                                                                                                              \
    extern "C" __attribute__((visibility("default"))) uint16_t Version(void) { return TesselModuleKit().version; } \
    extern "C" __attribute__((visibility("default"))) int32_t Background(int32_t) { return 1; }
