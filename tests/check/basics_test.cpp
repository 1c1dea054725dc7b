// The settings defaults, the verdict table, the log's cap and the file filter.
#include <gtest/gtest.h>

#include <functional>

#include "check/check_log.h"
#include "check/engine.h"
#include "check/file_filter.h"
#include "check/settings_record.h"

namespace {

using namespace tessel;

TEST(DefaultSettings, AreThoseOfAnEmptyStore) {
    const Settings s = DefaultSettings(QStringLiteral("C:\\WORK"));
    EXPECT_EQ(s.Dir_In, QStringLiteral("C:\\WORK"));
    EXPECT_EQ(s.Dir_Out, QStringLiteral("C:\\WORK"));
    EXPECT_EQ(s.OldDir_In, QStringLiteral("C:\\WORK"));
    EXPECT_TRUE(s.Dir_In_Yuko);
    EXPECT_FALSE(s.Dir_Out_Yuko);
    EXPECT_EQ(s.Move, (std::array<bool, 3>{false, false, false}));
    EXPECT_TRUE(s.Lzh.Check);
    EXPECT_FALSE(s.Zip.Check);
    EXPECT_TRUE(s.Arj.Check);
    EXPECT_TRUE(s.Cab.Check);
    for (const ArcOption* o : {&s.Lzh, &s.Zip, &s.Arj, &s.Cab}) {
        EXPECT_FALSE(o->Exe);
        EXPECT_FALSE(o->X);
        EXPECT_FALSE(o->Lha);
        EXPECT_FALSE(o->Available);
        EXPECT_EQ(o->Version, 0);
    }
    EXPECT_EQ(s.Lzh.Opt, QStringLiteral("t -+ -y1 -gm1"));
    EXPECT_EQ(s.Zip.Opt, QStringLiteral("-t"));
    EXPECT_EQ(s.Arj.Opt, QStringLiteral("t -+ -y1 -hm1"));
    EXPECT_EQ(s.Cab.Opt, QStringLiteral("-t"));
    EXPECT_EQ(s.Font_Name, QString::fromUtf16(u"ＭＳ 明朝"));
    EXPECT_EQ(s.Font_Size, 10);
    EXPECT_FALSE(s.Font_Bold);
    EXPECT_FALSE(s.Font_Italic);
}

TEST(VerdictText, Table) {
    const struct {
        InspectResult result;
        const char16_t* text;
    } cases[] = {
        {0, u"　この圧縮ファイルは正常です"},
        {3, u"　スキップされるファイルが 3あります"},
        {32767, u"　スキップされるファイルが 32767あります"},
        {-1, u"　検査対象外です"},
        {-2, u"　圧縮ファイルで無い又は未対応ファイルです"},
        {-3, u"　圧縮ファイルがＣＲＣエラーの可能性があります"},
        {-4, u"　圧縮ファイルが異常の可能性があります"},
        {-7, u"　何らかの異常です"},
        {32768, u"　何らかの異常です"},
        {32770, u"　何らかの異常です"},
        {32773, u"　解凍する為のディスクの空きが足りません"},
        {32791, u"　ファイルのヘッダが壊れています"},
        {32799, u"　既にDLLが動作中です"},
        {32801, u"　DLL APIの使用方法が間違っています"},
        {32802, u"　DLL APIの使用方法が間違っています"},
        {32803, u"　DLLでサポートされていない API が使用されました"},
        {32809, u"　すでに同じ名前のファイルが書庫に格納されています"},
        {32811, u"　ファイル名の指定が必要です"},
        {32812, u"　何らかの異常です"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VerdictText(c.result), QString::fromUtf16(c.text)) << c.result;
    }
}

TEST(KindOf, SortsResultsIntoMoveKinds) {
    EXPECT_FALSE(KindOf(0).has_value());
    EXPECT_EQ(KindOf(-2), TroubleKind::InvalidExe);
    EXPECT_EQ(KindOf(1), TroubleKind::TooFewFiles);
    EXPECT_EQ(KindOf(32767), TroubleKind::TooFewFiles);
    for (InspectResult r : {-1, -3, -4, -9, 32768, 32791, 32796, 32799})
        EXPECT_EQ(KindOf(r), TroubleKind::Abnormal) << r;
    // A module that ran short of memory or threads says nothing about the archive.
    for (InspectResult r : {32797, 32798}) EXPECT_FALSE(KindOf(r).has_value()) << r;
}

TEST(AddLogLine, KeepsNewestSelectedAndCapsAt30002Lines) {
    MemoryCheckLog log;
    AddLogLine(log, QStringLiteral("first"));
    EXPECT_EQ(log.selectedIndex(), 0);
    for (int i = 1; i < 30002; ++i) AddLogLine(log, QString::number(i));
    EXPECT_EQ(log.count(), 30002);
    EXPECT_EQ(log.selectedIndex(), 30001);
    AddLogLine(log, QStringLiteral("newest"));
    EXPECT_EQ(log.count(), 30002);
    EXPECT_EQ(log.selectedIndex(), 30001);
    EXPECT_EQ(log.lines().last(), QStringLiteral("newest"));
    EXPECT_EQ(log.lines().first(), QStringLiteral("1"));
}

// A batch must leave the log exactly as the line-by-line rule would, from any
// starting state: empty, lines without a selection, a selection above the
// last line, just below the cap, at the cap, and batches that cross it.
TEST(AddLogLines, EndsAsLineByLine) {
    struct Case {
        int lines;
        int selected;
        int batch;
    };
    const Case cases[] = {{0, -1, 1},        {0, -1, 7},        {3, -1, 4},         {3, 1, 4},
                          {30000, 29999, 5}, {30002, 30001, 3}, {30002, 10, 30000}, {0, -1, 40000}};
    for (const Case& c : cases) {
        MemoryCheckLog batch;
        MemoryCheckLog reference;
        QStringList start;
        for (int k = 0; k < c.lines; ++k) start << QStringLiteral("old %1").arg(k);
        QStringList added;
        for (int k = 0; k < c.batch; ++k) added << QStringLiteral("new %1").arg(k);
        for (MemoryCheckLog* log : {&batch, &reference}) {
            log->appendLines(start);
            log->select(c.selected);
        }
        AddLogLines(batch, added);
        // The rule for one line, applied in turn.
        for (const QString& line : added) {
            const int s = reference.selectedIndex();
            if (s >= kLogCapSelectedIndex) {
                reference.removeFirst();
                reference.append(line);
                reference.select(s);
            } else {
                reference.append(line);
                reference.select(s + 1);
            }
        }
        const std::string at =
            std::to_string(c.lines) + "/" + std::to_string(c.selected) + "/" + std::to_string(c.batch);
        EXPECT_EQ(batch.lines(), reference.lines()) << at;
        EXPECT_EQ(batch.selectedIndex(), reference.selectedIndex()) << at;
    }
}

TEST(FileFilterPattern, Table) {
    const struct {
        const char* name;
        std::function<void(Settings&)> setup;
        const char* pattern;
    } cases[] = {
        {"defaults_all_available", [](Settings&) {}, "*.LZH;*.ARJ;*.CAB"},
        {"nothing_on", [](Settings& s) { s.Lzh.Check = s.Arj.Check = s.Cab.Check = false; }, "abcdzyxw.___"},
        {"no_module_found",
         [](Settings& s) { s.Lzh.Available = s.Zip.Available = s.Arj.Available = s.Cab.Available = false; },
         "abcdzyxw.___"},
        {"only_zip_with_exe",
         [](Settings& s) {
             s.Lzh.Check = s.Arj.Check = s.Cab.Check = false;
             s.Zip.Check = s.Zip.Exe = true;
         },
         "*.ZIP;*.EXE"},
        {"lzh_flags_but_module_missing",
         [](Settings& s) {
             s.Lzh.Available = false;
             s.Lzh.X = s.Lzh.Lha = s.Lzh.Exe = true;
         },
         "*.ARJ;*.CAB"},
        {"everything",
         [](Settings& s) {
             s.Zip.Check = true;
             s.Lzh.Exe = s.Cab.Exe = s.Lzh.X = s.Lzh.Lha = true;
         },
         "*.LZH;*.ZIP;*.ARJ;*.CAB;*.EXE;*.X;*.LHA"},
        {"exe_of_an_off_format_does_not_count", [](Settings& s) { s.Zip.Exe = true; }, "*.LZH;*.ARJ;*.CAB"},
    };
    // The designed four; the formats after them are switched off here (their own test follows).
    for (const auto& c : cases) {
        Settings s = DefaultSettings(QStringLiteral("/"));
        for (Format f : kAllFormats) OptionOf(s, f).Available = static_cast<size_t>(f) < 4;
        c.setup(s);
        EXPECT_EQ(FileFilterPattern(s), QString::fromLatin1(c.pattern)) << c.name;
    }
}

// Every format's patterns are its piece of the filter, in the table's order,
// and a file is given to the format whose pattern it matches.
TEST(FileFilterPattern, EveryFormatsPatterns) {
    Settings s = DefaultSettings(QStringLiteral("/"));
    QStringList pieces;
    for (Format f : kAllFormats) {
        ArcOption& o = OptionOf(s, f);
        o.Available = o.Check = true;
        pieces << QString::fromUtf16(InfoOf(f).patterns);
        const QString own = QString::fromUtf16(InfoOf(f).patterns).section(QLatin1Char(';'), 0, 0);
        const QString name = QStringLiteral("a") + own.mid(1).toLower();  // "*.LZH" -> "a.lzh"
        for (Format g : kAllFormats) EXPECT_EQ(MayInspectWith(s, name, g), g == f) << name.toStdString();
    }
    EXPECT_EQ(FileFilterPattern(s), pieces.join(QLatin1Char(';')));
}

}  // namespace
