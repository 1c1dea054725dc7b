#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "cli/check_outcome.h"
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
    auto p =
        ParseArguments(Args({"-r", "--level", "detailed", "--move-to", "/out", "--move", "invalid-exe,too-few",
                             "--format", "csv", "-j", "3", "--record", "r.db", "--skip-unchanged", "a", "--", "-b"}));
    ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();
    const CliOptions& o = p.options;
    EXPECT_TRUE(o.recursive);
    EXPECT_EQ(o.level, kLevelDetailed);
    EXPECT_EQ(o.moveTo, QStringLiteral("/out"));
    EXPECT_EQ(o.moveKinds, (std::array<bool, 3>{false, true, true}));
    EXPECT_EQ(o.format, OutputFormat::Csv);
    EXPECT_EQ(o.jobs, 3);
    EXPECT_EQ(o.record, QStringLiteral("r.db"));
    EXPECT_TRUE(o.skipUnchanged);
    EXPECT_EQ(o.paths, Args({"a", "-b"}));

    // A file list may stand in for every path.
    auto l = ParseArguments(Args({"--files-from", "-", "-0"}));
    ASSERT_TRUE(l.error.isEmpty()) << l.error.toStdString();
    EXPECT_EQ(l.options.filesFrom, QStringLiteral("-"));
    EXPECT_TRUE(l.options.nulSeparated);
    EXPECT_TRUE(l.options.paths.isEmpty());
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
        Args({"-0", "x"}),
        Args({"--files-from"}),
        Args({"--files-from", "a", "--files-from", "b"}),
        Args({"--skip-unchanged", "x"}),
        Args({"--record", "", "x"}),
    };
    for (const QStringList& a : bad) {
        EXPECT_FALSE(ParseArguments(a).error.isEmpty()) << a.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(CheckOutcome, CsvQuotesTextAndJsonKeepsEveryField) {
    CheckOutcome r;
    r.path = QStringLiteral("/a/\"odd\", name.lzh");
    r.format = QStringLiteral("LZH");
    r.level = kLevelDetailed;
    r.result = 32780;
    r.moved = true;
    r.lines = QStringList{QStringLiteral("[ x ]")};
    r.report = QStringLiteral("ERROR x\nsecond line");
    EXPECT_EQ(ToCsvRow(r), QByteArray("\"/a/\"\"odd\"\", name.lzh\",\"LZH\",detailed,32780,\"") +
                               QString::fromUtf16(u"格納ファイルのチェックサムが合っていません").toUtf8() +
                               "\",false,true,\"ERROR x\nsecond line\",false,true,\"\"\r\n");
    const QByteArray line = ToJsonLine(r);
    EXPECT_EQ(line.count('\n'), 1);  // one record, one line
    const QJsonObject back = QJsonDocument::fromJson(line).object();
    EXPECT_EQ(back.value(QStringLiteral("path")).toString(), r.path);
    EXPECT_EQ(back.value(QStringLiteral("result")).toInt(), r.result);
    EXPECT_EQ(back.value(QStringLiteral("level")).toString(), QStringLiteral("detailed"));
    QStringList lines;
    for (const QJsonValue& v : back.value(QStringLiteral("log")).toArray()) lines << v.toString();
    EXPECT_EQ(lines, r.lines);
    EXPECT_EQ(back.value(QStringLiteral("report")).toString(), r.report);
    EXPECT_TRUE(back.value(QStringLiteral("moved")).toBool());
    EXPECT_TRUE(back.value(QStringLiteral("completed")).toBool());
}

TEST(CheckOutcome, IncompleteCheckHasNoResultAndNeverPasses) {
    const CheckOutcome r = IncompleteOutcome(QStringLiteral("/a/b.lzh"), kLevelDetailed, QStringLiteral("why"));
    EXPECT_FALSE(r.passed());
    EXPECT_EQ(r.lines,
              (QStringList{QStringLiteral("[ /a/b.lzh ]"), QString::fromUtf16(u"　検査を完了できませんでした")}));
    EXPECT_EQ(ToCsvRow(r), QByteArray("\"/a/b.lzh\",\"\",detailed,,\"") +
                               QString::fromUtf16(u"検査を完了できませんでした").toUtf8() +
                               "\",false,false,\"\",false,false,\"why\"\r\n");
    const QJsonObject o = QJsonDocument::fromJson(ToJsonLine(r)).object();
    EXPECT_TRUE(o.value(QStringLiteral("result")).isNull());
    EXPECT_FALSE(o.value(QStringLiteral("completed")).toBool());
    EXPECT_FALSE(o.value(QStringLiteral("passed")).toBool());
    EXPECT_EQ(o.value(QStringLiteral("note")).toString(), QStringLiteral("why"));
}

}  // namespace

namespace {

using namespace tessel;
using namespace tessel::cli;

TEST(WorkerLines, RoundTripAnyText) {
    const QString odd = QString::fromUtf16(u"/a\tb\\c\nd\re 日本語.lzh");
    qsizetype index = -1;
    QString path;
    ASSERT_TRUE(ParseJobLine(JobLine(41, odd).chopped(1), index, path));
    EXPECT_EQ(index, 41);
    EXPECT_EQ(path, odd);

    CheckOutcome r;
    r.result = -9;
    r.value = 1;
    r.level = kLevelDetailed;
    r.format = QStringLiteral("LZH");
    r.report = QStringLiteral("ERROR  x\tbad\\\n1 failed");
    r.lines = QStringList{QStringLiteral("[ ") + odd + QStringLiteral(" ]"), QString(),
                          QString::fromUtf16(u"　検査対象外です")};
    const QByteArray line = AnswerLine(7, r);
    EXPECT_EQ(line.count('\n'), 1);  // one record, one line
    CheckOutcome back;
    ASSERT_TRUE(ParseAnswerLine(line.chopped(1), index, back));
    EXPECT_EQ(index, 7);
    EXPECT_EQ(back.result, r.result);
    EXPECT_EQ(back.value, r.value);
    EXPECT_EQ(back.level, r.level);
    EXPECT_EQ(back.format, r.format);
    EXPECT_EQ(back.report, r.report);
    EXPECT_EQ(back.lines, r.lines);
    EXPECT_FALSE(back.hash);
    EXPECT_FALSE(back.identity);
    EXPECT_FALSE(back.fromRecord);

    // What was read of the file travels too, device and inode at their full width.
    r.hash = platform::ContentHash{0xff, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0x80};
    r.identity = platform::FileIdentity{1LL << 40, -5, ~uint64_t{0}, uint64_t{1} << 63};
    r.fromRecord = true;
    ASSERT_TRUE(ParseAnswerLine(AnswerLine(8, r).chopped(1), index, back));
    EXPECT_EQ(back.hash, r.hash);
    EXPECT_EQ(back.identity, r.identity);
    EXPECT_TRUE(back.fromRecord);
    EXPECT_EQ(back.lines, r.lines);
    EXPECT_FALSE(ParseAnswerLine("garbage", index, back));
    EXPECT_FALSE(ParseJobLine("x\t/p", index, path));
}

}  // namespace
