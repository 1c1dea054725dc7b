#include "archivers/kit/module_kit.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>
#include <vector>

#include "archivers/kit/ascii_case.h"
#include "archivers/kit/member_report.h"

namespace tessel::arc {

namespace {

bool IsSwitch(std::string_view token) { return !token.empty() && (token[0] == '-' || token[0] == '/'); }

void SplitTokens(std::string_view text, std::vector<std::string_view>& tokens) {
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t') {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
        tokens.push_back(text.substr(i, end - i));
        i = end;
    }
}

}  // namespace

ParsedCommand ParseTestCommand(std::string_view command, CommandStyle style) {
    ParsedCommand result;
    // Unquoted tokens are the verb and switches; the path runs from the first
    // double quote to the last one, whatever quotes it holds itself.
    std::vector<std::string_view> tokens;
    const size_t open = command.find('"');
    if (open == std::string_view::npos) {
        SplitTokens(command, tokens);
    } else {
        const size_t close = command.rfind('"');
        if (close == open) {
            return result;  // an unclosed quote is no command we understand
        }
        SplitTokens(command.substr(0, open), tokens);
        SplitTokens(command.substr(close + 1), tokens);
        result.path.assign(command.substr(open + 1, close - open - 1));
        result.hasPath = true;
    }
    if (tokens.empty()) {
        return result;
    }
    if (style == CommandStyle::LetterT) {
        result.isTest =
            EqualsIgnoringAsciiCase(tokens[0], "t") && std::all_of(tokens.begin() + 1, tokens.end(), IsSwitch);
    } else {
        result.isTest = std::all_of(tokens.begin(), tokens.end(), IsSwitch) &&
                        std::any_of(tokens.begin(), tokens.end(),
                                    [](std::string_view t) { return EqualsIgnoringAsciiCase(t, "-t"); });
    }
    return result;
}

void WriteOutput(char* output, int32_t size, std::string_view text) {
    if (output == nullptr || size < 1) {
        return;
    }
    const std::string fitted = FitReport(text, static_cast<size_t>(size) - 1);
    std::memcpy(output, fitted.data(), fitted.size());
    output[fitted.size()] = '\0';
}

namespace {

// The report of an archive that could not be tested, in the form of every
// other whole-archive failure. Building it may itself fail for want of memory;
// then a fixed line has to do.
void WriteFailure(const char* format, char* output, int32_t size, std::string_view reason) {
    try {
        std::string text;
        MemberReport report(text);
        report.archiveFailure(format, reason);
        WriteOutput(output, size, text);
    } catch (...) {
        WriteOutput(output, size, "ERROR  (archive)  not enough memory\n");
    }
}

// Nothing may leave a module's entry points as an exception: the caller is C,
// and an escaping exception would end the whole program (the window, or a
// worker of tesselvar-check). A module that cannot get memory or a thread
// answers with a result code instead.
template <class Call>
int32_t Guarded(const FormatKit& kit, Call call, char* output, int32_t size) {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        WriteFailure(kit.name, output, size, "not enough memory");
        return kNoHeapMemory;
    } catch (const std::system_error& e) {
        // Threads, locks and other system resources that could not be had.
        WriteFailure(kit.name, output, size, std::string("system resources: ") + e.what());
        return kNoGlobalMemory;
    } catch (const std::exception& e) {
        WriteFailure(kit.name, output, size, std::string("internal fault: ") + e.what());
        return kModuleFault;
    } catch (...) {
        WriteFailure(kit.name, output, size, "internal fault");
        return kModuleFault;
    }
}

}  // namespace

int32_t KitMain(const FormatKit& kit, std::atomic<int>& running, const char* command, char* output, int32_t size) {
    RunningGuard guard(running);
    return Guarded(
        kit,
        [&]() -> int32_t {
            if (command == nullptr) {
                WriteOutput(output, size, "no command\n");
                return kBadCommand;
            }
            ParsedCommand parsed = ParseTestCommand(command, kit.style);
            if (!parsed.isTest) {
                WriteOutput(output, size, "unknown command\n");
                return kBadCommand;
            }
            if (!parsed.hasPath || parsed.path.empty()) {
                WriteOutput(output, size, "no archive named\n");
                return kNoFileName;
            }
            std::string report;
            int32_t code = kit.test(parsed.path, report);
            WriteOutput(output, size, report);
            return code;
        },
        output, size);
}

int32_t KitCheckArchive(const FormatKit& kit, std::atomic<int>& running, const char* path, int32_t mode) {
    RunningGuard guard(running);
    if (path == nullptr || *path == '\0') {
        return 0;
    }
    // A check that could not be carried out (no memory, no thread) is no pass.
    const int32_t answer = Guarded(
        kit,
        [&]() -> int32_t {
            if (mode == 0) {
                return kit.recognise(path) ? 1 : 0;
            }
            // Skipped members (1 to 32767) are no damage: the archive itself checks out.
            std::string report;
            const int32_t code = kit.test(path, report);
            return code >= kOk && code <= kMostSkipped ? 1 : 0;
        },
        nullptr, 0);
    return answer == 1 ? 1 : 0;
}

}  // namespace tessel::arc
