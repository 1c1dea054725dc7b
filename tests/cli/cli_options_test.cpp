/*
 * Exercises the command-line parser, the option table, the outcome formats and the worker line
 * protocol without starting the program. ParseArguments turns a QStringList built by Args into
 * CliOptions or into an error that carries a status, a reason and a usage-hint flag. The option
 * table from Options() is checked against UsageText, CompletionScript, the manual page and the
 * README read from the source tree. CheckOutcome values are written by ToCsvRow and ToJsonLine and
 * read back as JSON. JobLine and AnswerLine are round-tripped through their parsers. Every test
 * builds its own values, so none depends on another's state or order.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QFile>
#include <QJsonObject>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include "cli/check_outcome.h"
#include "cli/cli_options.h"

namespace {

using namespace tessel;
using namespace tessel::cli;

// Turns UTF-8 literals into the QStringList that ParseArguments takes; every test of the parser
// builds its arguments this way.
QStringList Args(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* a : list) out << QString::fromUtf8(a);
    return out;
}

TEST(ParseArguments, Accepts) {
    // Nearly every option in one call. The "--" ends the options, so the "-b" after it must come
    // back as a path and not be read as a flag.
    auto p =
        ParseArguments(Args({"-r", "--level", "detailed", "--move-to", "/out", "--move", "invalid-exe,too-few",
                             "--format", "csv", "-j", "3", "--record", "r.db", "--skip-unchanged", "a", "--", "-b"}));
    // On failure the parser's reason is printed, so a refused line shows why it was refused.
    ASSERT_TRUE(p) << p.error().reason.toStdString();
    const CliOptions& o = p.value();
    EXPECT_TRUE(o.recursive);
    EXPECT_EQ(o.level, kLevelDetailed);
    EXPECT_EQ(o.moveTo, QStringLiteral("/out"));
    // The three kinds are in a fixed order. "invalid-exe,too-few" sets entries 1 and 2. The
    // Defaults test shows that --move-to alone sets only entry 0, so entry 0 is the abnormal kind.
    EXPECT_EQ(o.moveKinds, (std::array<bool, 3>{false, true, true}));
    EXPECT_EQ(o.format, OutputFormat::Csv);
    EXPECT_EQ(o.jobs, 3);
    EXPECT_EQ(o.record, QStringLiteral("r.db"));
    EXPECT_TRUE(o.skipUnchanged);
    // Paths keep their order, and the "-b" after "--" is kept as it was written.
    EXPECT_EQ(o.paths, Args({"a", "-b"}));

    // A file list may stand in for every path.
    auto l = ParseArguments(Args({"--files-from", "-", "-0"}));
    ASSERT_TRUE(l) << l.error().reason.toStdString();
    EXPECT_EQ(l->filesFrom, QStringLiteral("-"));
    EXPECT_TRUE(l->nulSeparated);
    EXPECT_TRUE(l->paths.isEmpty());
    // -jN and a stall timeout.
    auto j = ParseArguments(Args({"-j3", "--stall-timeout", "5", "x"}));
    ASSERT_TRUE(j) << j.error().reason.toStdString();
    EXPECT_EQ(j->jobs, 3);
    EXPECT_EQ(j->stallSeconds, 5);
}

// --formats takes the table's names in any case, or all.
TEST(ParseArguments, Formats) {
    // With "all", the optional choice is present and every entry of it is on.
    auto all = ParseArguments(Args({"--formats", "all", "x"}));
    ASSERT_TRUE(all) << all.error().reason.toStdString();
    ASSERT_TRUE(all->formats.has_value());
    for (bool on : *all->formats) EXPECT_TRUE(on);

    // Names match in any case ("Lzh"). The order given does not matter, as the text written back
    // below shows.
    auto some = ParseArguments(Args({"--formats", "cab,Lzh", "x"}));
    ASSERT_TRUE(some) << some.error().reason.toStdString();
    FormatChoice expected{};
    // Chained assignment: both entries are set from one true.
    expected[static_cast<size_t>(Format::Lzh)] = expected[static_cast<size_t>(Format::Cab)] = true;
    EXPECT_EQ(some->formats, expected);
    // FormatChoiceText writes lower-case names in the table's order, not the order given, so
    // "cab,Lzh" comes back as "lzh,cab". ParseFormatChoice reads that text back to the same
    // choice.
    EXPECT_EQ(FormatChoiceText(expected), QStringLiteral("lzh,cab"));
    EXPECT_EQ(ParseFormatChoice(FormatChoiceText(expected)).choice, expected);

    // Without --formats the choice is left unset, not filled with defaults; the run tests show the
    // stored settings then decide.
    EXPECT_FALSE(ParseArguments(Args({"x"}))->formats.has_value());
    // A trailing comma leaves an empty word, which is skipped and does not make the parse fail.
    EXPECT_TRUE(ParseArguments(Args({"--formats", "zip,", "x"})));  // an empty word is no format, and no error
    // An unknown name alone, a lone comma that names no format at all, and a list with one unknown
    // name are each refused with the usage status.
    for (const char* bad : {"rpm", ",", "lzh,ace"}) {
        auto p = ParseArguments(Args({"--formats", bad, "x"}));
        ASSERT_FALSE(p) << bad;
        EXPECT_EQ(p.error().status, kExitUsage);
    }
    // The reason names the word that was not understood.
    EXPECT_TRUE(ParseArguments(Args({"--formats", "ace", "x"})).error().reason.contains(QLatin1String("ace")));
    // --formats as the last argument has no value and is refused.
    EXPECT_FALSE(ParseArguments(Args({"x", "--formats"})));
}

// The texts that name the formats name every format of the table: --help (its
// first lines and the --formats entry), the manual page, the bash completion's
// words for --formats and the README's opening.
TEST(ParseArguments, EveryTextNamesEveryFormat) {
    // Reads a file of the source tree as UTF-8. If the file cannot be opened, the failure is
    // recorded and an empty text is returned, so every check on that text fails too.
    auto read = [](const char* file) {
        QFile f(QStringLiteral(TESSEL_SOURCE_DIR "/") + QLatin1String(file));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file;
        return QString::fromUtf8(f.readAll());
    };
    const QString help = UsageText();
    const QString man = read("data/man/tesselvar-check.1");
    const QString readme = read("README.md");
    // Pulls the bash completion's word list for --formats: the text after "--formats)", then after
    // words=", up to the next double quote. The result is space-separated.
    const QString words = CompletionScript()
                              .section(QStringLiteral("--formats)"), 1)
                              .section(QStringLiteral("words=\""), 1)
                              .section(QLatin1Char('"'), 0, 0);
    for (Format f : kAllFormats) {
        const QString name = QString::fromLatin1(InfoOf(f).name);
        const QString lower = name.toLower();
        // The table's name must appear on the second line of --help (section 1 of its lines). The
        // lower-case name may appear anywhere in it, for example in the --formats entry.
        EXPECT_TRUE(help.section(QLatin1Char('\n'), 1, 1).contains(name)) << name.toStdString();
        EXPECT_TRUE(help.contains(lower)) << lower.toStdString();
        // The manual writes each name in bold, between the roff font escapes \fB and \fR.
        EXPECT_TRUE(man.contains(QStringLiteral("\\fB") + lower + QStringLiteral("\\fR"))) << lower.toStdString();
        EXPECT_TRUE(words.split(QLatin1Char(' ')).contains(lower)) << lower.toStdString();
        // The README's opening is its first five lines (sections 0 to 4).
        EXPECT_TRUE(readme.section(QLatin1Char('\n'), 0, 4).contains(name)) << name.toStdString();
    }
}

TEST(ParseArguments, Defaults) {
    auto p = ParseArguments(Args({"x"}));
    ASSERT_TRUE(p);
    // The values the parser gives when only a path is named.
    EXPECT_EQ(p->level, kLevelNormal);
    EXPECT_EQ(p->format, OutputFormat::Log);
    // 0 is what an absent -j leaves. An explicit "-j 0" is refused in RefusesWithAReason.
    EXPECT_EQ(p->jobs, 0);
    EXPECT_EQ(p->stallSeconds, kDefaultStallSeconds);
    EXPECT_FALSE(p->moveTo.has_value());
    // --move-to alone moves the abnormal kind.
    auto q = ParseArguments(Args({"--move-to", "/o", "x"}));
    // --move-to with no --move moves only the first kind.
    EXPECT_EQ(q->moveKinds, (std::array<bool, 3>{true, false, false}));
}

TEST(ParseArguments, RefusesWithAReason) {
    // Each line must be refused with the usage status, a non-empty reason and the usage hint. They
    // include: no arguments at all, an unknown level or output format, an option without its
    // value, --move without --move-to, an unknown kind, -0 without --files-from, --files-from
    // given twice, --skip-unchanged without --record, an empty record name, a zero or non-numeric
    // stall timeout, and --worker.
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
        Args({"--stall-timeout", "0", "x"}),
        Args({"--stall-timeout", "soon", "x"}),
        Args({"--worker", "x"}),
    };
    for (const QStringList& a : bad) {
        const auto p = ParseArguments(a);
        ASSERT_FALSE(p) << a.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(p.error().status, kExitUsage);
        EXPECT_FALSE(p.error().reason.isEmpty());
        EXPECT_TRUE(p.error().showUsageHint);
    }
}

// Returns an empty text when the file cannot be opened, so a missing file shows up as a failed
// comparison rather than a crash.
QString ReadText(const char* path) {
    QFile f(QString::fromUtf8(path));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// --help, the completion and the manual page name the same options, those of the table.
TEST(OptionTable, HelpCompletionAndManualPageNameEveryOption) {
    const QString usage = UsageText();
    const QString completion = ReadText(TESSEL_SOURCE_DIR "/data/completion/tesselvar-check");
    // When the checked-in completion script is not the one the table makes, the table's script is
    // written into the test's working directory and the test fails with its full path. The
    // checked-in file can then be replaced by it.
    if (completion != CompletionScript()) {
        QFile made(QStringLiteral("tesselvar-check.completion"));
        if (made.open(QIODevice::WriteOnly)) made.write(CompletionScript().toUtf8());
        ADD_FAILURE() << "data/completion/tesselvar-check is not the one the option table makes; the table's is in "
                      << QFileInfo(made).absoluteFilePath().toStdString();
    }
    // The manual's option entries: the line after each ".TP" of its OPTIONS section.
    const QString manual = ReadText(TESSEL_SOURCE_DIR "/data/man/tesselvar-check.1");
    // Keeps only the OPTIONS section: everything after ".SH OPTIONS" up to the next line that
    // starts another section.
    const QString section = manual.section(QStringLiteral(".SH OPTIONS"), 1).section(QStringLiteral("\n.SH "), 0, 0);
    QSet<QString> inManual;
    const QStringList lines = section.split(QLatin1Char('\n'));
    // The bound i + 1 < size makes sure every ".TP" has a following line to read.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] != QLatin1String(".TP")) continue;
        // roff writes a hyphen as "\-". The escape is undone before matching names.
        const QString entry = QString(lines[i + 1]).replace(QStringLiteral("\\-"), QStringLiteral("-"));
        // Takes every option-like word that starts a line or follows whitespace, such as "-r" or
        // "--level". A hyphen inside a word does not start a match.
        static const QRegularExpression name(QStringLiteral("(?:^|\\s)(--?[a-z0-9][a-z0-9-]*)"));
        for (auto m = name.globalMatch(entry); m.hasNext();) inManual << m.next().captured(1);
    }
    QSet<QString> inTable;
    for (const OptionSpec& o : Options()) {
        // Only the first line of an option's help must appear in the usage text.
        const QString help = QString::fromLatin1(o.help).section(QLatin1Char('\n'), 0, 0);
        EXPECT_TRUE(usage.contains(QLatin1String(o.longName))) << o.longName;
        EXPECT_TRUE(usage.contains(help)) << o.longName;
        // An option may lack its short name, which is a null pointer and is skipped. Either name
        // may be null, and both are tested.
        for (const char* n : {o.shortName, o.longName}) {
            if (n == nullptr) continue;
            inTable << QString::fromLatin1(n);
            // The completion must hold the name bounded by a space or a double quote on both
            // sides, so a name found only inside a longer word does not count.
            EXPECT_TRUE(completion.contains(QLatin1Char(' ') + QLatin1String(n) + QLatin1Char(' ')) ||
                        completion.contains(QLatin1Char('"') + QLatin1String(n) + QLatin1Char(' ')) ||
                        completion.contains(QLatin1Char(' ') + QLatin1String(n) + QLatin1Char('"')))
                << n;
        }
    }
    // Set equality: the manual names no option the table lacks, and the table has none the manual
    // leaves out.
    EXPECT_EQ(inManual, inTable);
}

TEST(CheckOutcome, CsvQuotesTextAndJsonKeepsEveryField) {
    CheckOutcome r;
    // The path holds a double quote and a comma, the two characters CSV quoting must handle.
    r.path = QStringLiteral("/a/\"odd\", name.lzh");
    r.format = QStringLiteral("LZH");
    r.level = kLevelDetailed;
    r.result = 32780;
    r.moved = true;
    r.lines = QStringList{QStringLiteral("[ x ]")};
    r.report = QStringLiteral("ERROR x\nsecond line");
    // The columns follow the header checked in the run tests: path, format, level, result,
    // verdict, passed, moved, report, from_record, completed, note. Text fields are quoted, with
    // inner quotes doubled. Level and result stay bare. The verdict text comes from result 32780.
    // Passed is false for that result, moved is true, the report keeps its raw line feed inside
    // the quotes, from_record is false, completed is true and the note is empty. The row ends in
    // CR LF.
    EXPECT_EQ(ToCsvRow(r), QByteArray("\"/a/\"\"odd\"\", name.lzh\",\"LZH\",detailed,32780,\"") +
                               QString::fromUtf16(u"格納ファイルのチェックサムが合っていません").toUtf8() +
                               "\",false,true,\"ERROR x\nsecond line\",false,true,\"\"\r\n");
    const QByteArray line = ToJsonLine(r);
    // The report's line feed is escaped in JSON, so the record stays on one line.
    EXPECT_EQ(line.count('\n'), 1);  // one record, one line
    const QJsonObject back = QJsonDocument::fromJson(line).object();
    EXPECT_EQ(back.value(QStringLiteral("path")).toString(), r.path);
    EXPECT_EQ(back.value(QStringLiteral("result")).toInt(), r.result);
    EXPECT_EQ(back.value(QStringLiteral("level")).toString(), QStringLiteral("detailed"));
    QStringList lines;
    // The "log" array carries the outcome's display lines.
    for (const QJsonValue& v : back.value(QStringLiteral("log")).toArray()) lines << v.toString();
    EXPECT_EQ(lines, r.lines);
    EXPECT_EQ(back.value(QStringLiteral("report")).toString(), r.report);
    EXPECT_TRUE(back.value(QStringLiteral("moved")).toBool());
    EXPECT_TRUE(back.value(QStringLiteral("completed")).toBool());
}

// A module that verified only the structure says so in its report; the record
// carries it as a field, and never for a report that merely mentions the words.
TEST(CheckOutcome, StructureOnlyFromTheModulesNote) {
    // Each report is paired with whether structure_only must be set.
    struct Case {
        const char* report;
        bool structureOnly;
    };
    for (const Case& c :
         {Case{"OK     a  (1 bytes)\nNOTE   structure only: no checksum\nTAR: 1 members, all OK\n", true},
          Case{"OK     a  (1 bytes)\nTAR: 1 members, all OK\n", false},
          Case{"OK     structure only: x  (1 bytes)\nTAR: 1 members, all OK\n", false}}) {
        CheckOutcome r;
        r.result = 0;
        r.report = QString::fromLatin1(c.report);
        const QJsonObject o = QJsonDocument::fromJson(ToJsonLine(r)).object();
        EXPECT_EQ(o.value(QStringLiteral("structure_only")).toBool(), c.structureOnly) << c.report;
    }
}

TEST(CheckOutcome, IncompleteCheckHasNoResultAndNeverPasses) {
    // An outcome for a check that could not finish: the path, the level and a note.
    const CheckOutcome r = IncompleteOutcome(QStringLiteral("/a/b.lzh"), kLevelDetailed, QStringLiteral("why"));
    EXPECT_FALSE(r.passed());
    // Its log is the bracketed path header and one line indented by an ideographic space.
    EXPECT_EQ(r.lines,
              (QStringList{QStringLiteral("[ /a/b.lzh ]"), QString::fromUtf16(u"　検査を完了できませんでした")}));
    // In CSV, the format is an empty quoted text and the result an empty bare field. Passed,
    // from_record and completed are false, and the note "why" ends the row.
    EXPECT_EQ(ToCsvRow(r), QByteArray("\"/a/b.lzh\",\"\",detailed,,\"") +
                               QString::fromUtf16(u"検査を完了できませんでした").toUtf8() +
                               "\",false,false,\"\",false,false,\"why\"\r\n");
    const QJsonObject o = QJsonDocument::fromJson(ToJsonLine(r)).object();
    // In JSON the result is null, not 0, so it cannot be mistaken for a pass.
    EXPECT_TRUE(o.value(QStringLiteral("result")).isNull());
    EXPECT_FALSE(o.value(QStringLiteral("completed")).toBool());
    EXPECT_FALSE(o.value(QStringLiteral("passed")).toBool());
    EXPECT_EQ(o.value(QStringLiteral("note")).toString(), QStringLiteral("why"));
    EXPECT_FALSE(o.value(QStringLiteral("recovery_record")).toBool());
}

// A report whose module notes a recovery record (or recovery volumes) says so in the jsonl record.
TEST(CheckOutcome, RecoveryRecordNoteReachesTheJsonRecord) {
    CheckOutcome r;
    r.path = QStringLiteral("/a/b.rar");
    // A NOTE line about a recovery record sets the field. A report with no such note leaves it
    // false.
    r.report = QStringLiteral("NOTE   RAR 5 archive\nNOTE   recovery record present: damage may be repairable\n");
    EXPECT_TRUE(QJsonDocument::fromJson(ToJsonLine(r)).object().value(QStringLiteral("recovery_record")).toBool());
    r.report = QStringLiteral("OK     a.txt  (stored, 3 bytes)\nRAR: 1 members, all OK\n");
    EXPECT_FALSE(QJsonDocument::fromJson(ToJsonLine(r)).object().value(QStringLiteral("recovery_record")).toBool());
}

}  // namespace

namespace {

using namespace tessel;
using namespace tessel::cli;

TEST(WorkerLines, RoundTripAnyText) {
    // A path with a tab, a backslash, a line feed, a carriage return and non-ASCII text: every
    // character a line of tab-separated fields would have to escape.
    const QString odd = QString::fromUtf16(u"/a\tb\\c\nd\re 日本語.lzh");
    qsizetype index = -1;
    QString path;
    // JobLine ends its line with a line feed. ParseJobLine takes the line without it, hence
    // chopped(1).
    ASSERT_TRUE(ParseJobLine(JobLine(41, odd).chopped(1), index, path));
    EXPECT_EQ(index, 41);
    EXPECT_EQ(path, odd);

    CheckOutcome r;
    // A negative result and a non-zero value must both survive the trip.
    r.result = -9;
    r.value = 1;
    r.level = kLevelDetailed;
    r.format = QStringLiteral("LZH");
    r.report = QStringLiteral("ERROR  x\tbad\\\n1 failed");
    // An empty display line in the middle of the list must come back as an empty line.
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
    // An outcome with no hash, no identity and not from the record stays that way after the round
    // trip.
    EXPECT_FALSE(back.hash);
    EXPECT_FALSE(back.identity);
    EXPECT_FALSE(back.fromRecord);

    // What was read of the file travels too, device and inode at their full width.
    r.hash = platform::ContentHash{0xff, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0x80};
    // The device value needs more than 32 bits, a field is negative, one is all ones and one has
    // only its top bit. Any narrower or unsigned encoding would change one of them.
    r.identity = platform::FileIdentity{1LL << 40, -5, ~uint64_t{0}, uint64_t{1} << 63};
    r.fromRecord = true;
    ASSERT_TRUE(ParseAnswerLine(AnswerLine(8, r).chopped(1), index, back));
    EXPECT_EQ(back.hash, r.hash);
    EXPECT_EQ(back.identity, r.identity);
    EXPECT_TRUE(back.fromRecord);
    EXPECT_EQ(back.lines, r.lines);
    // A line that is no answer, and a job line whose index is not a number, are both refused.
    EXPECT_FALSE(ParseAnswerLine("garbage", index, back));
    EXPECT_FALSE(ParseJobLine("x\t/p", index, path));
}

}  // namespace
