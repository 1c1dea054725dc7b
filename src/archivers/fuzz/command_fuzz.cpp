// Any command text, with any output size, must give a defined answer: the
// parser never reads past the text, the output is never written past its size
// and is always terminated, and a path it finds is a part of the command.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archivers/kit/module_kit.h"

namespace {

using namespace tessel::arc;

std::string g_command;

bool NoArchive(const std::string& path) {
    if (g_command.find(path) == std::string::npos) std::abort();
    return false;
}

int32_t ReportPath(const std::string& path, std::string& report) {
    if (g_command.find(path) == std::string::npos) std::abort();
    report = "test " + path + "\n";
    return kOk;
}

const FormatKit kKits[] = {
    {"T", 100, CommandStyle::LetterT, NoArchive, ReportPath},
    {"DASH", 100, CommandStyle::DashT, NoArchive, ReportPath},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte chooses the output size (0 to 255), the rest is the command.
    const int32_t outSize = data[0];
    g_command.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string command(g_command.c_str());  // as a C caller sees it: up to the first NUL
    g_command = command;
    for (const FormatKit& kit : kKits) {
        ParsedCommand parsed = ParseTestCommand(command, kit.style);
        if (parsed.hasPath && command.find(parsed.path) == std::string::npos) std::abort();
        std::atomic<int> running{0};
        // Exactly outSize bytes, so the sanitizer sees any write past the end.
        std::vector<char> output(static_cast<size_t>(outSize));
        KitMain(kit, running, command.c_str(), outSize > 0 ? output.data() : nullptr, outSize);
        if (outSize > 0 && std::memchr(output.data(), '\0', output.size()) == nullptr) std::abort();
        if (running.load() != 0) std::abort();
    }
    return 0;
}
