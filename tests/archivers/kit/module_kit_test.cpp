// The module kit's command parsing and output bound.
#include "archivers/kit/module_kit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tessel {
namespace {

// Each row reads its command in the given style and expects a test flag and a path. The path runs
// from the first double quote to the last, so inner quotes stay in it ("t \"a\" \"b\"" gives a"
// "b). Refused commands still give their path, while an empty command or one with no closing quote
// gives an empty path.
TEST(ParseTestCommand, Table) {
    using arc::CommandStyle;
    const struct {
        const char* name;
        const char* command;
        CommandStyle style;
        bool isTest;
        const char* path;
    } cases[] = {
        {"lzh_default", "t -+ -y1 -gm1 \"/a b/c.lzh\"", CommandStyle::LetterT, true, "/a b/c.lzh"},
        {"arj_default", "t -+ -y1 -hm1 \"x.arj\"", CommandStyle::LetterT, true, "x.arj"},
        {"upper_t", "T \"x.arj\"", CommandStyle::LetterT, true, "x.arj"},
        {"extract_refused", "e -+ \"x.lzh\"", CommandStyle::LetterT, false, "x.lzh"},
        {"stray_word", "t foo \"x.lzh\"", CommandStyle::LetterT, false, "x.lzh"},
        {"quotes_inside_path", "t \"/d/say \"hi\".lzh\"", CommandStyle::LetterT, true, "/d/say \"hi\".lzh"},
        {"first_to_last_quote", "t \"a\" \"b\"", CommandStyle::LetterT, true, "a\" \"b"},
        {"switch_after_path", "-t \"x.zip\" -q", CommandStyle::DashT, true, "x.zip"},
        {"zip_default", "-t \"x.zip\"", CommandStyle::DashT, true, "x.zip"},
        {"zip_extra_switch", "-t -q \"x.zip\"", CommandStyle::DashT, true, "x.zip"},
        {"zip_letter_t_refused", "t \"x.zip\"", CommandStyle::DashT, false, "x.zip"},
        {"zip_extract_refused", "-x \"x.zip\"", CommandStyle::DashT, false, "x.zip"},
        {"empty", "", CommandStyle::DashT, false, ""},
        {"unclosed_quote", "-t \"x.zip", CommandStyle::DashT, false, ""},
    };
    // The row's name is streamed after each expectation so that a failure says which row broke.
    for (const auto& c : cases) {
        auto p = arc::ParseTestCommand(c.command, c.style);
        EXPECT_EQ(p.isTest, c.isTest) << c.name;
        EXPECT_EQ(p.path, c.path) << c.name;
    }
}

// With size 4 only "abc" and its terminator are written, and buf[4] keeps its 'Z'. With size 0
// nothing is written, so buf[0] still holds the 'a' from the first call.
TEST(WriteOutput, NeverPastSizeAndAlwaysTerminated) {
    char buf[8];
    std::memset(buf, 'Z', sizeof buf);
    arc::WriteOutput(buf, 4, "abcdef");
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(buf[4], 'Z');
    arc::WriteOutput(buf, 0, "abc");
    EXPECT_EQ(buf[0], 'a');
    arc::WriteOutput(nullptr, 8, "abc");  // must not crash
}

// The boundary: whatever a format's code throws, Main answers with a code and
// the whole-archive failure line, CheckArchive with "no", and the module is
// no longer counted as running.
enum class Throw { BadAlloc, SystemError, Exception, Other };
// Set before each row and read by ThrowKind from inside both callbacks of kThrowingKit.
Throw g_throw = Throw::BadAlloc;

// The throw after the switch makes every path end in a throw, as [[noreturn]] requires, even for a
// value outside the four enumerators.
[[noreturn]] void ThrowKind() {
    switch (g_throw) {
        case Throw::BadAlloc: throw std::bad_alloc();
        case Throw::SystemError:
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        case Throw::Exception: throw std::runtime_error("table out of step");
        case Throw::Other: throw 42;
    }
    throw 0;
}

// The report callback appends a partial line before throwing, so the rows can check that nothing
// written before the throw reaches the output. DashT lets the command "-t \"x.xyz\"" through, as
// the zip rows of the parse table show.
const arc::FormatKit kThrowingKit{"XYZ", 100, arc::CommandStyle::DashT, [](const std::string&) -> bool { ThrowKind(); },
                                  [](const std::string&, std::string& report) -> int32_t {
                                      report += "OK     half a report\n";
                                      ThrowKind();
                                  }};

// The system_error row gives only the start of its line, since the rest is the error's own text,
// and it is checked with starts_with.
TEST(ModuleBoundary, EveryKindOfExceptionBecomesACode) {
    const struct {
        Throw kind;
        int32_t code;
        const char* line;
    } rows[] = {
        {Throw::BadAlloc, arc::kNoHeapMemory, "ERROR  (archive)  not enough memory\n"},
        {Throw::SystemError, arc::kNoGlobalMemory, "ERROR  (archive)  system resources: "},
        {Throw::Exception, arc::kModuleFault, "ERROR  (archive)  internal fault: table out of step\n"},
        {Throw::Other, arc::kModuleFault, "ERROR  (archive)  internal fault\n"},
    };
    // One counter serves all rows, and it must be back at 0 after each of them, whatever was
    // thrown.
    std::atomic<int> running{0};
    for (const auto& r : rows) {
        g_throw = r.kind;
        char out[256];
        EXPECT_EQ(arc::KitMain(kThrowingKit, running, "-t \"x.xyz\"", out, sizeof out), r.code) << r.line;
        EXPECT_TRUE(std::string(out).starts_with(r.line)) << out;
        EXPECT_NE(std::string(out).find("\nXYZ: 0 members, 1 failed: "), std::string::npos) << out;
        EXPECT_EQ(std::string(out).find("half a report"), std::string::npos) << out;
        // CheckArchive is asked in modes 0 and 2 and must answer 0 in each.
        for (int32_t mode : {0, 2}) EXPECT_EQ(arc::KitCheckArchive(kThrowingKit, running, "x.xyz", mode), 0) << r.line;
        EXPECT_EQ(running.load(), 0);
    }
}

}  // namespace
}  // namespace tessel
