// The check engine driven by scripted in-process archivers.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

#include "check/engine.h"
#include "support/fakes.h"

namespace {

using namespace tessel;
using tessel::fakes::RecordingMessages;
using tessel::fakes::ScriptedArchiver;

QString U(const char16_t* s) { return QString::fromUtf16(s); }

class EngineTest : public ::testing::Test {
protected:
    EngineTest() : settings(DefaultSettings(QStringLiteral("C:\\WORK"))) {
        for (Format f : kAllFormats) {
            auto a = std::make_unique<ScriptedArchiver>();
            fakes[static_cast<size_t>(f)] = a.get();
            archivers.set(f, std::move(a));
            OptionOf(settings, f).Available = true;
            OptionOf(settings, f).Check = true;
        }
    }
    ScriptedArchiver& fake(Format f) { return *fakes[static_cast<size_t>(f)]; }
    int16_t inspect(const QString& path, InspectLevel level, PathStyle style = PathStyle::Windows) {
        CheckEngine engine(settings, archivers, log, messages, style);
        return engine.InspectArchive(path, level);
    }
    QStringList lines() const { return log.lines(); }

    Settings settings;
    ArchiverSet archivers;
    std::array<ScriptedArchiver*, kFormatCount> fakes{};
    MemoryCheckLog log;
    RecordingMessages messages;
};

// One row: settings tweaks and fake answers, then the lines and value expected.
struct Row {
    const char* name;
    const char16_t* path;
    InspectLevel level;
    std::function<void(Settings&, ScriptedArchiver& lzh, ScriptedArchiver& zip)> setup;
    std::vector<const char16_t*> lines;
    int16_t value;
};

class EngineTableTest : public EngineTest, public ::testing::WithParamInterface<Row> {};

TEST_P(EngineTableTest, LogsAndReturns) {
    const Row& row = GetParam();
    if (row.setup) row.setup(settings, fake(Format::Lzh), fake(Format::Zip));
    EXPECT_EQ(inspect(U(row.path), row.level), row.value);
    QStringList expected;
    for (auto* l : row.lines) expected << U(l);
    EXPECT_EQ(lines(), expected);
}

const auto kNoSetup = [](Settings&, ScriptedArchiver&, ScriptedArchiver&) {};

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineTableTest,
    ::testing::Values(
        Row{"unhandled_extension",
            u"C:\\DATA\\NOTE.TXT",
            1,
            kNoSetup,
            {u"[ C:\\DATA\\NOTE.TXT ]", u"　検査対象外です"},
            1},
        Row{"long_path_shortened",
            u"C:\\A\\B\\C\\D\\E.LZH",
            1,
            kNoSetup,
            {u"[ C:\\A\\...\\D\\E.LZH ]", u"　ＬＺＨ検査中です", u"　この圧縮ファイルは正常です"},
            0},
        Row{"lower_case_is_lzh",
            u"c:\\a\\b.lzh",
            1,
            kNoSetup,
            {u"[ c:\\a\\b.lzh ]", u"　ＬＺＨ検査中です", u"　この圧縮ファイルは正常です"},
            0},
        Row{"zoo_not_inspected", u"C:\\A\\B.ZOO", 1, kNoSetup, {u"[ C:\\A\\B.ZOO ]", u"　検査対象外です"}, 1},
        Row{"lzh_switched_off",
            u"C:\\A.LZH",
            1,
            [](Settings& s, auto&, auto&) { s.Lzh.Check = false; },
            {u"[ C:\\A.LZH ]", u"　検査対象外です"},
            1},
        Row{"lzh_module_missing",
            u"C:\\A.LZH",
            1,
            [](Settings& s, auto&, auto&) { s.Lzh.Available = false; },
            {u"[ C:\\A.LZH ]", u"　検査対象外です"},
            1},
        Row{"lha_needs_its_flag", u"C:\\A.LHA", 1, kNoSetup, {u"[ C:\\A.LHA ]", u"　検査対象外です"}, 1},
        Row{"lha_with_flag",
            u"C:\\A.LHA",
            1,
            [](Settings& s, auto&, auto&) { s.Lzh.Lha = true; },
            {u"[ C:\\A.LHA ]", u"　ＬＺＨ検査中です", u"　この圧縮ファイルは正常です"},
            0},
        Row{"exe_no_format_eligible",
            u"C:\\A.EXE",
            1,
            kNoSetup,
            {u"[ C:\\A.EXE ]", u"　圧縮ファイルで無い又は未対応ファイルです"},
            1},
        Row{"exe_recognised_by_none",
            u"C:\\A.EXE",
            1,
            [](Settings& s, ScriptedArchiver& lzh, ScriptedArchiver& zip) {
                s.Lzh.Exe = s.Zip.Exe = true;
                lzh.test0 = 0;
                zip.test0 = 2;  // only exactly 1 recognises
            },
            {u"[ C:\\A.EXE ]", u"　ＬＺＨ確認中です", u"　ＺＩＰ確認中です",
             u"　圧縮ファイルで無い又は未対応ファイルです"},
            1},
        Row{"exe_recognised_by_lzh",
            u"C:\\A.EXE",
            1,
            [](Settings& s, auto&, auto&) { s.Lzh.Exe = s.Zip.Exe = s.Arj.Exe = s.Cab.Exe = true; },
            {u"[ C:\\A.EXE ]", u"　ＬＺＨ確認中です", u"　ＬＺＨ検査中です", u"　この圧縮ファイルは正常です"},
            0},
        Row{"exe_recognition_uncallable_counts_as_yes",
            u"C:\\A.EXE",
            1,
            [](Settings& s, ScriptedArchiver& lzh, auto&) {
                s.Lzh.Exe = true;
                lzh.test0.reset();
            },
            {u"[ C:\\A.EXE ]", u"　ＬＺＨ確認中です", u"　ＬＺＨ検査中です", u"　この圧縮ファイルは正常です"},
            0},
        Row{"x_needs_its_flag",
            u"C:\\A.X",
            1,
            kNoSetup,
            {u"[ C:\\A.X ]", u"　圧縮ファイルで無い又は未対応ファイルです"},
            1},
        Row{"x_recognised",
            u"C:\\A.X",
            1,
            [](Settings& s, auto&, auto&) { s.Lzh.X = true; },
            {u"[ C:\\A.X ]", u"　ＬＺＨ確認中です", u"　ＬＺＨ検査中です", u"　この圧縮ファイルは正常です"},
            0},
        Row{"simple_passes",
            u"C:\\A.LZH",
            0,
            kNoSetup,
            {u"[ C:\\A.LZH ]", u"　ＬＺＨ検査中です", u"　この圧縮ファイルは正常です"},
            0},
        Row{"simple_fails",
            u"C:\\A.LZH",
            0,
            [](Settings&, ScriptedArchiver& lzh, auto&) { lzh.test2 = 0; },
            {u"[ C:\\A.LZH ]", u"　ＬＺＨ検査中です", u"　圧縮ファイルが異常の可能性があります"},
            1},
        Row{"simple_test_uncallable",
            u"C:\\A.LZH",
            0,
            [](Settings&, ScriptedArchiver& lzh, auto&) { lzh.test2.reset(); },
            {u"[ C:\\A.LZH ]", u"　ＬＺＨ検査中です", u"　圧縮ファイルが異常の可能性があります"},
            1},
        Row{"detailed_skipped_three",
            u"C:\\A.LZH",
            2,
            [](Settings&, ScriptedArchiver& lzh, auto&) { lzh.main = 3; },
            {u"[ C:\\A.LZH ]", u"　ＬＺＨ検査中です", u"　ＬＺＨ最終検査中です",
             u"　スキップされるファイルが 3あります"},
            0},
        Row{"detailed_header_broken",
            u"C:\\A.LZH",
            2,
            [](Settings&, ScriptedArchiver& lzh, auto&) { lzh.main = 32791; },
            {u"[ C:\\A.LZH ]", u"　ＬＺＨ検査中です", u"　ファイルのヘッダが壊れています"},
            1},
        Row{"detailed_final_test_fails",
            u"C:\\A.LZH",
            2,
            [](Settings&, ScriptedArchiver& lzh, auto&) { lzh.test2 = 0; },
            {u"[ C:\\A.LZH ]", u"　ＬＺＨ検査中です", u"　ＬＺＨ最終検査中です",
             u"　圧縮ファイルがＣＲＣエラーの可能性があります"},
            1},
        Row{"detailed_final_test_uncallable",
            u"C:\\A.LZH",
            2,
            [](Settings&, ScriptedArchiver& lzh, auto&) { lzh.test2.reset(); },
            {u"[ C:\\A.LZH ]", u"　ＬＺＨ検査中です", u"　ＬＺＨ最終検査中です",
             u"　圧縮ファイルがＣＲＣエラーの可能性があります"},
            1},
        Row{"main_uncallable",
            u"C:\\A.LZH",
            2,
            [](Settings&, ScriptedArchiver& lzh, auto&) { lzh.main.reset(); },
            {u"[ C:\\A.LZH ]", u"　ＬＺＨ検査中です", u"　検査対象外です"},
            1},
        Row{"main_odd_positive",
            u"C:\\A.LZH",
            1,
            [](Settings&, ScriptedArchiver& lzh, auto&) { lzh.main = 32770; },
            {u"[ C:\\A.LZH ]", u"　ＬＺＨ検査中です", u"　何らかの異常です"},
            1},
        Row{"main_negative",
            u"C:\\A.LZH",
            1,
            [](Settings&, ScriptedArchiver& lzh, auto&) { lzh.main = -7; },
            {u"[ C:\\A.LZH ]", u"　ＬＺＨ検査中です", u"　何らかの異常です"},
            1},
        Row{"zip_switched_on",
            u"C:\\A.ZIP",
            1,
            kNoSetup,
            {u"[ C:\\A.ZIP ]", u"　ＺＩＰ検査中です", u"　この圧縮ファイルは正常です"},
            0},
        Row{"arj",
            u"C:\\A.ARJ",
            1,
            kNoSetup,
            {u"[ C:\\A.ARJ ]", u"　ＡＲＪ検査中です", u"　この圧縮ファイルは正常です"},
            0},
        Row{"cab",
            u"C:\\A.CAB",
            1,
            kNoSetup,
            {u"[ C:\\A.CAB ]", u"　ＣＡＢ検査中です", u"　この圧縮ファイルは正常です"},
            0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, BusyModuleShowsItsMessageAndSkipsMainAndFinalTest) {
    fake(Format::Lzh).busy = 1;
    EXPECT_EQ(inspect(QStringLiteral("C:\\A.LZH"), 2), 1);
    EXPECT_EQ(messages.shown, QStringList{U(u"現在UNLHA32.DLLは使用中です")});
    EXPECT_EQ(lines().last(), U(u"　既にDLLが動作中です"));
    EXPECT_EQ(fake(Format::Lzh).calls, std::vector<std::string>{"busy"});
}

TEST_F(EngineTest, CommandIsOptionsThenQuotedPathInItsOwnCase) {
    inspect(QStringLiteral("C:\\Arc\\Mixed Case.lzh"), 1);
    ASSERT_FALSE(fake(Format::Lzh).calls.empty());
    EXPECT_EQ(fake(Format::Lzh).calls.back(), "main t -+ -y1 -gm1 \"C:\\Arc\\Mixed Case.lzh\"");
}

TEST_F(EngineTest, ArcOutputKeepsWhatTheModuleWrotePaddedTo2048) {
    fake(Format::Lzh).report = "member ok";
    CheckEngine engine(settings, archivers, log, messages, PathStyle::Windows);
    engine.InspectArchive(QStringLiteral("C:\\A.LZH"), 1);
    EXPECT_EQ(engine.ArcOutput().size(), 2048);
    EXPECT_TRUE(engine.ArcOutput().startsWith(QStringLiteral("member ok  ")));
}

TEST_F(EngineTest, PathOfMoreThan256PiecesHasNoHeaderButIsChecked) {
    QString path = QStringLiteral("C:");
    for (int i = 0; i < 256; ++i) path += QStringLiteral("\\a");
    path += QStringLiteral(".LZH");
    EXPECT_EQ(inspect(path, 1), 0);
    EXPECT_EQ(lines(), (QStringList{U(u"　ＬＺＨ検査中です"), U(u"　この圧縮ファイルは正常です")}));
}

// Moving, on real files in POSIX style.
class MoveTest : public EngineTest {
protected:
    MoveTest() {
        settings.Dir_Out_Yuko = true;
        settings.Dir_Out = out();  // no trailing separator: the engine adds one
        QDir().mkpath(out());
        QDir().mkpath(in());
    }
    QString in() const { return tmp.filePath(QStringLiteral("in")); }
    QString out() const { return tmp.filePath(QStringLiteral("out")); }
    QString make(const QString& dir, const char* name, const QByteArray& data = "archive") {
        const QString p = dir + QLatin1Char('/') + QString::fromLatin1(name);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return p;
    }
    int16_t check(const QString& path, InspectLevel level = 2) { return inspect(path, level, PathStyle::Posix); }
    QTemporaryDir tmp;
};

TEST_F(MoveTest, AbnormalArchiveMovedAfterDetailedCheck) {
    settings.Move[0] = true;
    fake(Format::Lzh).main = 32780;
    const QString a = make(in(), "a.lzh");
    EXPECT_EQ(check(a), 0);
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_TRUE(QFile::exists(out() + QStringLiteral("/a.lzh")));
    EXPECT_EQ(lines().mid(2),
              (QStringList{U(u"　格納ファイルのチェックサムが合っていません"), U(u"　異常ファイルを移動します")}));
}

TEST_F(MoveTest, NothingMovesBelowDetailedLevelOrWithMovingOff) {
    settings.Move = {true, true, true};
    fake(Format::Lzh).main = 32780;
    const QString a = make(in(), "a.lzh");
    EXPECT_EQ(check(a, 0), 0);  // simple: the test passes
    fake(Format::Lzh).test2 = 0;
    EXPECT_EQ(check(a, 0), 1);
    EXPECT_EQ(check(a, 1), 1);
    settings.Dir_Out_Yuko = false;
    EXPECT_EQ(check(a, 2), 1);
    EXPECT_TRUE(QFile::exists(a));
    EXPECT_FALSE(lines().contains(U(u"　異常ファイルを移動します")));
}

TEST_F(MoveTest, KindsFollowTheirOwnFlags) {
    settings.Move = {true, false, false};
    const QString txt = make(in(), "note.txt");
    EXPECT_EQ(check(txt), 0);  // -1 is abnormal: moved
    EXPECT_TRUE(QFile::exists(out() + QStringLiteral("/note.txt")));
    const QString exe = make(in(), "setup.exe");
    EXPECT_EQ(check(exe), 1);  // -2 is of the second kind: stays
    EXPECT_TRUE(QFile::exists(exe));

    settings.Move = {false, false, true};
    fake(Format::Lzh).main = 3;
    const QString skipped = make(in(), "few.lzh");
    EXPECT_EQ(check(skipped), 0);
    EXPECT_FALSE(QFile::exists(skipped));
    EXPECT_TRUE(QFile::exists(out() + QStringLiteral("/few.lzh")));
}

TEST_F(MoveTest, PassedArchiveNeverMoves) {
    settings.Move = {true, true, true};
    const QString a = make(in(), "a.lzh");
    EXPECT_EQ(check(a), 0);
    EXPECT_TRUE(QFile::exists(a));
}

TEST_F(MoveTest, SameNameTwiceSecondStaysAndFirstIsNotOverwritten) {
    settings.Move[0] = true;
    fake(Format::Lzh).main = 32791;
    QDir().mkpath(in() + QStringLiteral("/x"));
    const QString first = make(in(), "a.lzh", "first");
    const QString second = make(in() + QStringLiteral("/x"), "a.lzh", "second");
    EXPECT_EQ(check(first), 0);
    EXPECT_EQ(check(second), 1);
    EXPECT_TRUE(QFile::exists(second));
    QFile moved(out() + QStringLiteral("/a.lzh"));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), QByteArray("first"));
    EXPECT_EQ(lines().last(), U(u"　異常ファイルを移動できませんでした"));
}

TEST_F(MoveTest, MissingMoveToDirectoryLeavesArchive) {
    settings.Move[0] = true;
    settings.Dir_Out = out() + QStringLiteral("/missing/");
    fake(Format::Lzh).main = 32791;
    const QString a = make(in(), "a.lzh");
    EXPECT_EQ(check(a), 1);
    EXPECT_TRUE(QFile::exists(a));
    EXPECT_EQ(lines().last(), U(u"　異常ファイルを移動できませんでした"));
}

TEST_F(MoveTest, ReadOnlyArchiveIsCopiedButKept) {
    settings.Move[0] = true;
    settings.Dir_Out = out() + QLatin1Char('/');  // a trailing separator is not doubled
    fake(Format::Lzh).main = 32791;
    const QString a = make(in(), "ro.lzh");
    ASSERT_EQ(::chmod(QFile::encodeName(a).constData(), 0444), 0);
    EXPECT_EQ(check(a), 1);
    EXPECT_TRUE(QFile::exists(a));
    EXPECT_TRUE(QFile::exists(out() + QStringLiteral("/ro.lzh")));
    EXPECT_EQ(lines().last(), U(u"　削除できませんでした"));
}

TEST_F(MoveTest, ArchiveReplacedDuringItsCheckIsNotMoved) {
    settings.Move[0] = true;
    fake(Format::Lzh).main = 32791;
    const QString a = make(in(), "a.lzh", "checked");
    const QString other = make(in(), "other", "another");
    // Another file takes the archive's name while the module reads it.
    fake(Format::Lzh).duringMain = [&] { ASSERT_TRUE(::rename(QFile::encodeName(other), QFile::encodeName(a)) == 0); };
    EXPECT_EQ(check(a), 1);
    EXPECT_FALSE(QFile::exists(out() + QStringLiteral("/a.lzh")));
    QFile kept(a);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("another"));
    EXPECT_EQ(lines().last(), U(u"　検査の後でファイルが変わったため移動しませんでした"));
}

// Same size, same date, other content: the content read before the check decides.
TEST_F(MoveTest, ArchiveRewrittenDuringItsCheckWithSizeAndDateSetBackIsNotMoved) {
    settings.Move[0] = true;
    fake(Format::Lzh).main = 32791;
    const QString a = make(in(), "a.lzh", "checked");
    fake(Format::Lzh).duringMain = [&] {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(a).constData(), &st), 0);
        QFile f(a);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write("CHECKED");
        f.close();
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(a).constData(), times, 0), 0);
    };
    EXPECT_EQ(check(a), 1);
    EXPECT_TRUE(QDir(out()).isEmpty());
    QFile kept(a);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("CHECKED"));
    EXPECT_EQ(lines().last(), U(u"　検査の後でファイルが変わったため移動しませんでした"));
}

// A move cut off after its copy got its name: the copy is there, whole, and the archive too.
TEST_F(MoveTest, CopyLeftByAnInterruptedMoveFinishesTheMove) {
    settings.Move[0] = true;
    fake(Format::Lzh).main = 32791;
    const QString a = make(in(), "a.lzh", "archive");
    make(out(), "a.lzh", "archive");
    EXPECT_EQ(check(a), 0);
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_EQ(lines().mid(2),
              (QStringList{U(u"　ファイルのヘッダが壊れています"), U(u"　異常ファイルを移動します"),
                           U(u"　移動先に同じ内容のファイルがあるため、元のファイルを削除して移動を終えました")}));
    QFile moved(out() + QStringLiteral("/a.lzh"));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), QByteArray("archive"));
}

}  // namespace
