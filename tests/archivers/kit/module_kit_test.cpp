// The module kit's command parsing and output bound.
#include "archivers/kit/module_kit.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tessel {
namespace {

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
    for (const auto& c : cases) {
        auto p = arc::ParseTestCommand(c.command, c.style);
        EXPECT_EQ(p.isTest, c.isTest) << c.name;
        EXPECT_EQ(p.path, c.path) << c.name;
    }
}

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

}  // namespace

namespace {

using namespace tessel;

}  // namespace
}  // namespace tessel
