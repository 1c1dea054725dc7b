// Runs the tesselvar-check executable on the fixtures, with an empty settings
// store (the defaults: LZH, ARJ and CAB on, ZIP off).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "util/paths.h"

namespace {

const QString kData = QStringLiteral(TESSEL_TEST_DATA);
const QString kProgram = QStringLiteral(TESSEL_CHECK_PROGRAM);

struct Outcome {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

class CliRun : public ::testing::Test {
protected:
    CliRun() {
        QDir().mkpath(arc());
        QDir().mkpath(out());
        QDir().mkpath(config());
    }
    QString arc() const { return tmp.filePath(QStringLiteral("arc")); }
    QString out() const { return tmp.filePath(QStringLiteral("out")); }
    QString config() const { return tmp.filePath(QStringLiteral("config")); }

    // Copies a fixture (format folder / name) into dir under the given name.
    QString put(const char* fixture, const QString& dir, const char* as = nullptr) {
        const QString from = kData + QLatin1Char('/') + QString::fromLatin1(fixture);
        const QString name = as ? QString::fromLatin1(as) : QFileInfo(from).fileName();
        QDir().mkpath(dir);
        const QString to = dir + QLatin1Char('/') + name;
        EXPECT_TRUE(QFile::copy(from, to)) << fixture;
        return to;
    }

    Outcome run(const QStringList& args, const QString& program = kProgram) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config());  // an empty store: the defaults
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(tmp.path());
        p.start(program, args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
                p.readAllStandardError()};
    }

    static QString Header(const QString& path) {
        return QStringLiteral("[ ") + *tessel::DisplayPath(path, tessel::PathStyle::Posix) + QStringLiteral(" ]");
    }

    QTemporaryDir tmp;
};

QStringList Lines(const QByteArray& out) {
    return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QList<QJsonObject> Records(const QByteArray& out) {
    QList<QJsonObject> records;
    for (const QByteArray& line : out.split('\n')) {
        if (!line.isEmpty()) records << QJsonDocument::fromJson(line).object();
    }
    return records;
}

TEST_F(CliRun, LogFormatShowsTheWindowsLogLinesAndFiltersDirectories) {
    const QString good = put("lzh/good-lh5.lzh", arc());
    const QString bad = put("lzh/bad-data-lh5.lzh", arc());
    put("lzh/good-lh5.lzh", arc(), "notes.txt");        // not an archive extension: not taken from a directory
    put("zip/good-deflate.zip", arc());                  // ZIP is off by default: not taken either
    const Outcome r = run({QStringLiteral("-j"), QStringLiteral("1"), arc()});
    EXPECT_EQ(r.status, 1) << r.err.constData();
    EXPECT_EQ(Lines(r.out), (QStringList{Header(bad), QString::fromUtf16(u"　ＬＺＨ検査中です"),
                                         QString::fromUtf16(u"　格納ファイルのチェックサムが合っていません"),
                                         Header(good), QString::fromUtf16(u"　ＬＺＨ検査中です"),
                                         QString::fromUtf16(u"　この圧縮ファイルは正常です")}));
}

TEST_F(CliRun, JsonlRecordsCarryEveryField) {
    const QString bad = put("arj/bad-data-m1.arj", arc());
    const Outcome r = run({QStringLiteral("--format"), QStringLiteral("jsonl"), QStringLiteral("--level"),
                       QStringLiteral("detailed"), bad});
    ASSERT_EQ(r.status, 1) << r.err.constData();
    const QList<QJsonObject> recs = Records(r.out);
    ASSERT_EQ(recs.size(), 1);
    const QJsonObject& o = recs[0];
    EXPECT_EQ(o.value(QStringLiteral("path")).toString(), bad);
    EXPECT_EQ(o.value(QStringLiteral("format")).toString(), QStringLiteral("ARJ"));
    EXPECT_EQ(o.value(QStringLiteral("level")).toString(), QStringLiteral("detailed"));
    EXPECT_EQ(o.value(QStringLiteral("result")).toInt(), 32780);
    EXPECT_EQ(o.value(QStringLiteral("verdict")).toString(), QString::fromUtf16(u"格納ファイルのチェックサムが合っていません"));
    EXPECT_FALSE(o.value(QStringLiteral("passed")).toBool());
    EXPECT_FALSE(o.value(QStringLiteral("moved")).toBool());
    EXPECT_FALSE(o.value(QStringLiteral("report")).toString().isEmpty());
}

TEST_F(CliRun, CsvHasAHeaderAndOneRowPerArchive) {
    put("cab/good-mszip.cab", arc());
    put("lzh/good-lh0.lzh", arc());
    const Outcome r = run({QStringLiteral("--format"), QStringLiteral("csv"), arc()});
    EXPECT_EQ(r.status, 0) << r.err.constData();
    // Records end with CR LF; a quoted report may hold plain line feeds.
    QList<QByteArray> rows;
    for (qsizetype at = 0, end; (end = r.out.indexOf("\r\n", at)) >= 0; at = end + 2) rows << r.out.mid(at, end - at);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], QByteArray("path,format,level,result,verdict,passed,moved,report,completed,note"));
    // Directory contents come in name order.
    EXPECT_TRUE(rows[1].contains("\"LZH\",normal,0,")) << rows[1].constData();
    EXPECT_TRUE(rows[2].contains("\"CAB\",normal,0,")) << rows[2].constData();
}

TEST_F(CliRun, ExitStatuses) {
    const QString good = put("lzh/good-lh5.lzh", arc());
    const QString bad = put("cab/truncated.cab", arc());
    EXPECT_EQ(run({good}).status, 0);
    EXPECT_EQ(run({good, bad}).status, 1);
    EXPECT_EQ(run({QStringLiteral("--level"), QStringLiteral("thorough"), good}).status, 2);
    EXPECT_EQ(run({good, arc() + QStringLiteral("/missing.lzh")}).status, 2);
    EXPECT_EQ(run({}).status, 2);
    // A copy of the program with no module directory beside it finds no module.
    const QString lonely = tmp.filePath(QStringLiteral("lonely/bin/tesselvar-check"));
    QDir().mkpath(QFileInfo(lonely).path());
    ASSERT_TRUE(QFile::copy(kProgram, lonely));
    EXPECT_EQ(run({good}, lonely).status, 2);
}

TEST_F(CliRun, RecursiveDescendsOnlyWhenAsked) {
    put("lzh/good-lh5.lzh", arc());
    const QString deep = put("lzh/bad-data-lh5.lzh", arc() + QStringLiteral("/sub/deeper"));
    const Outcome flat = run({QStringLiteral("--format"), QStringLiteral("jsonl"), arc()});
    EXPECT_EQ(flat.status, 0);
    EXPECT_EQ(Records(flat.out).size(), 1);
    const Outcome rec = run({QStringLiteral("-r"), QStringLiteral("--format"), QStringLiteral("jsonl"), arc()});
    EXPECT_EQ(rec.status, 1);
    const QList<QJsonObject> recs = Records(rec.out);
    ASSERT_EQ(recs.size(), 2);
    EXPECT_EQ(recs[1].value(QStringLiteral("path")).toString(), deep);
}

TEST_F(CliRun, MovesOnlyTheChosenKindsAfterADetailedCheck) {
    const QString bad = put("lzh/bad-data-lh5.lzh", arc());
    const QString good = put("lzh/good-lh5.lzh", arc());
    const QString exe = put("lzh/not-lzh.exe", arc());  // no format takes .EXE by default: -2
    const QStringList common{QStringLiteral("--format"), QStringLiteral("jsonl"), QStringLiteral("--move-to"), out()};

    // A normal check moves nothing.
    run(common + QStringList{QStringLiteral("--move"), QStringLiteral("abnormal,invalid-exe"), bad, exe});
    EXPECT_TRUE(QFile::exists(bad));
    EXPECT_TRUE(QFile::exists(exe));

    const QStringList detailed = common + QStringList{QStringLiteral("--level"), QStringLiteral("detailed")};
    Outcome r = run(detailed + QStringList{QStringLiteral("--move"), QStringLiteral("abnormal"), bad, good, exe});
    EXPECT_EQ(r.status, 1);
    QList<QJsonObject> recs = Records(r.out);
    ASSERT_EQ(recs.size(), 3);
    EXPECT_TRUE(recs[0].value(QStringLiteral("moved")).toBool());
    EXPECT_FALSE(recs[1].value(QStringLiteral("moved")).toBool());
    EXPECT_FALSE(recs[2].value(QStringLiteral("moved")).toBool());
    EXPECT_FALSE(QFile::exists(bad));
    EXPECT_TRUE(QFile::exists(out() + QStringLiteral("/bad-data-lh5.lzh")));
    EXPECT_TRUE(QFile::exists(good));
    EXPECT_TRUE(QFile::exists(exe));

    r = run(detailed + QStringList{QStringLiteral("--move"), QStringLiteral("invalid-exe"), exe});
    recs = Records(r.out);
    ASSERT_EQ(recs.size(), 1);
    EXPECT_EQ(recs[0].value(QStringLiteral("result")).toInt(), -2);
    EXPECT_TRUE(recs[0].value(QStringLiteral("moved")).toBool());
    EXPECT_TRUE(QFile::exists(out() + QStringLiteral("/not-lzh.exe")));

    // The same name again: the first copy is never replaced and the archive stays.
    const QString again = put("lzh/bad-data-lh5.lzh", arc() + QStringLiteral("/again"));
    r = run(detailed + QStringList{again});
    recs = Records(r.out);
    ASSERT_EQ(recs.size(), 1);
    EXPECT_FALSE(recs[0].value(QStringLiteral("moved")).toBool());
    EXPECT_TRUE(QFile::exists(again));
}

TEST_F(CliRun, MovesArchivesWithSkippedFilesWhenAsked) {
    // No real module reports skipped files, so a scripted module stands in.
    const QString bin = tmp.filePath(QStringLiteral("fake/bin/tesselvar-check"));
    QDir().mkpath(QFileInfo(bin).path());
    QDir().mkpath(tmp.filePath(QStringLiteral("fake/lib/tesselvar")));
    ASSERT_TRUE(QFile::copy(kProgram, bin));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TESSEL_FAKE_MODULE_DIR "/fake_module"),
                            tmp.filePath(QStringLiteral("fake/lib/tesselvar/UNLHA32.DLL"))));
    const QString few = arc() + QStringLiteral("/few.lzh");
    QFile f(few);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("main=3\n");
    f.close();
    const Outcome r = run({QStringLiteral("--format"), QStringLiteral("jsonl"), QStringLiteral("--level"),
                       QStringLiteral("detailed"), QStringLiteral("--move-to"), out(), QStringLiteral("--move"),
                       QStringLiteral("too-few"), few},
                      bin);
    EXPECT_EQ(r.status, 0) << r.err.constData();  // skipped files count as passed
    const QList<QJsonObject> recs = Records(r.out);
    ASSERT_EQ(recs.size(), 1);
    EXPECT_EQ(recs[0].value(QStringLiteral("result")).toInt(), 3);
    EXPECT_TRUE(recs[0].value(QStringLiteral("moved")).toBool());
    EXPECT_TRUE(QFile::exists(out() + QStringLiteral("/few.lzh")));
}

TEST_F(CliRun, TwoWorkersGiveTheSameReportAsOne) {
    for (const char* f : {"lzh/good-lh5.lzh", "lzh/bad-data-lh5.lzh", "lzh/truncated.lzh", "lzh/good-lh7.lzh",
                          "arj/bad-data-m1.arj", "cab/good-mszip.cab", "cab/truncated.cab", "lzh/good-level0.lzh"}) {
        put(f, arc());
    }
    const QStringList args{QStringLiteral("--format"), QStringLiteral("jsonl"), QStringLiteral("--level"),
                           QStringLiteral("detailed"), arc()};
    const Outcome one = run(QStringList{QStringLiteral("-j"), QStringLiteral("1")} + args);
    const Outcome two = run(QStringList{QStringLiteral("-j"), QStringLiteral("2")} + args);
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(two.status, one.status);
    EXPECT_EQ(Records(one.out).size(), 8);
    EXPECT_EQ(two.out, one.out);
}

}  // namespace
