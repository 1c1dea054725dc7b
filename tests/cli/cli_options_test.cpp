#include <gtest/gtest.h>

#include "cli/check_record.h"
#include "cli/cli_options.h"

namespace {

using namespace tessel;
using namespace tessel::cli;

QStringList Args(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* a : list) out << QString::fromUtf8(a);
    return out;
}

TEST(ParseArguments, Accepts) {
    auto p = ParseArguments(Args({"-r", "--level", "detailed", "--move-to", "/out", "--move", "invalid-exe,too-few",
                                  "--format", "csv", "-j", "3", "a", "--", "-b"}));
    ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();
    const CliOptions& o = p.options;
    EXPECT_TRUE(o.recursive);
    EXPECT_EQ(o.level, kLevelDetailed);
    EXPECT_EQ(o.moveTo, QStringLiteral("/out"));
    EXPECT_EQ(o.moveKinds, (std::array<bool, 3>{false, true, true}));
    EXPECT_EQ(o.format, OutputFormat::Csv);
    EXPECT_EQ(o.jobs, 3);
    EXPECT_EQ(o.paths, Args({"a", "-b"}));
}

TEST(ParseArguments, Defaults) {
    auto p = ParseArguments(Args({"x"}));
    ASSERT_TRUE(p.error.isEmpty());
    EXPECT_EQ(p.options.level, kLevelNormal);
    EXPECT_EQ(p.options.format, OutputFormat::Log);
    EXPECT_EQ(p.options.jobs, 0);
    EXPECT_FALSE(p.options.moveTo.has_value());
    // --move-to alone moves the abnormal kind.
    auto q = ParseArguments(Args({"--move-to", "/o", "x"}));
    EXPECT_EQ(q.options.moveKinds, (std::array<bool, 3>{true, false, false}));
}

TEST(ParseArguments, RefusesWithAReason) {
    const std::vector<QStringList> bad = {
        Args({}),
        Args({"--level", "thorough", "x"}),
        Args({"--level"}),
        Args({"--format", "xml", "x"}),
        Args({"--move", "abnormal", "x"}),
        Args({"--move-to", "/o", "--move", "broken", "x"}),
        Args({"-j", "0", "x"}),
        Args({"-jx", "x"}),
        Args({"--frobnicate", "x"}),
    };
    for (const QStringList& a : bad) {
        EXPECT_FALSE(ParseArguments(a).error.isEmpty()) << a.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(CheckRecord, CsvQuotesTextAndJsonRoundTrips) {
    CheckRecord r;
    r.path = QStringLiteral("/a/\"odd\", name.lzh");
    r.format = QStringLiteral("LZH");
    r.level = kLevelDetailed;
    r.result = 32780;
    r.moved = true;
    r.lines = QStringList{QStringLiteral("[ x ]")};
    r.report = QStringLiteral("ERROR x\nsecond line");
    EXPECT_EQ(ToCsvRow(r), QByteArray("\"/a/\"\"odd\"\", name.lzh\",\"LZH\",detailed,32780,\"") +
                               QString::fromUtf16(u"格納ファイルのチェックサムが合っていません").toUtf8() +
                               "\",false,true,\"ERROR x\nsecond line\"\r\n");
    const CheckRecord back = FromJson(ToJson(r));
    EXPECT_EQ(back.path, r.path);
    EXPECT_EQ(back.result, r.result);
    EXPECT_EQ(back.level, r.level);
    EXPECT_EQ(back.lines, r.lines);
    EXPECT_EQ(back.report, r.report);
    EXPECT_TRUE(back.moved);
}

}  // namespace
