// Runs the tesselvar-check executable on the fixtures, with an empty settings
// store (no stored choice of formats: the checker checks every format).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "archivers/kit/thread_budget.h"
#include "util/paths.h"

namespace {

// Fixture root and the checker under test, both given by the build.
const QString kData = QStringLiteral(TESSEL_TEST_DATA);
const QString kProgram = QStringLiteral(TESSEL_CHECK_PROGRAM);

// The exit code of a run, or -1 when the process did not end normally, with all it wrote to stdout
// and stderr.
struct Outcome {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Every test gets its own temporary tree: arc for the archives it checks, out for moves, and
// config as an empty settings store.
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

    // The environment of every run: the settings store under config, a UTF-8 C locale so messages
    // and names are not translated or re-encoded, and the file where the scripted module writes
    // its calls. The working directory is the temporary tree, so relative names resolve there.
    void prepare(QProcess& p) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config());  // an empty store: the defaults
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("TESSEL_FAKE_MODULE_CALLS"), seen());
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(tmp.path());
    }

    // Writes the given input to standard input and then always closes it, so a run that reads a
    // list from "-" sees its end. A run that does not end normally within a minute reports status
    // -1.
    Outcome run(const QStringList& args, const QString& program = kProgram, const QByteArray& input = {}) {
        QProcess p;
        prepare(p);
        p.start(program, args);
        if (!input.isEmpty()) p.write(input);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
                p.readAllStandardError()};
    }

    // A copy of the program whose only module is the scripted one, under the LZH name.
    QString fakeProgram() {
        const QString bin = tmp.filePath(QStringLiteral("fake/bin/tesselvar-check"));
        if (!QFile::exists(bin)) {
            QDir().mkpath(QFileInfo(bin).path());
            QDir().mkpath(tmp.filePath(QStringLiteral("fake/lib/tesselvar")));
            EXPECT_TRUE(QFile::copy(kProgram, bin));
            EXPECT_TRUE(QFile::copy(QStringLiteral(TESSEL_FAKE_MODULE_DIR "/fake_module"),
                                    tmp.filePath(QStringLiteral("fake/lib/tesselvar/UNLHA32.DLL"))));
        }
        return bin;
    }
    // An archive for the scripted module: its script.
    QString script(const QString& name, const QByteArray& text) {
        const QString p = arc() + QLatin1Char('/') + name;
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return p;
    }
    // The calls the scripted module was given, one per line.
    QString seen() const { return tmp.filePath(QStringLiteral("calls")); }
    // Counts the lines beginning "main " in the calls file, one per archive checked. It is 0 while
    // no call has been written and the file does not exist yet.
    qsizetype seenCount() const {  // archives it was asked to check
        QFile f(seen());
        if (!f.open(QIODevice::ReadOnly)) return 0;
        qsizetype n = 0;
        for (const QByteArray& line : f.readAll().split('\n')) n += line.startsWith("main ") ? 1 : 0;
        return n;
    }

    // The first log line of every archive: its display name in brackets. DisplayPath's result is
    // dereferenced without a check, so the path given must be displayable.
    static QString Header(const QString& path) {
        return QStringLiteral("[ ") + *tessel::DisplayPath(path, tessel::PathStyle::Posix) + QStringLiteral(" ]");
    }

    QTemporaryDir tmp;
};

// The report's lines, with empty ones dropped.
QStringList Lines(const QByteArray& out) { return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

// One JSON object per non-empty line. A line that is not JSON gives an empty object, which later
// field checks then fail on.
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
    // This file holds an LZH archive, but its extension is not an archive one, so a directory walk
    // passes it by.
    put("lzh/good-lh5.lzh", arc(), "notes.txt");  // not an archive extension: not taken from a directory
    put("zip/good-deflate.zip", arc());           // ZIP is not chosen for this run: not taken either
    const Outcome r =
        run({QStringLiteral("-j"), QStringLiteral("1"), QStringLiteral("--formats"), QStringLiteral("lzh,arj"), arc()});
    EXPECT_EQ(r.status, 1) << r.err.constData();
    // Name order puts "bad-data" before "good". Each archive gives its header, the line that
    // starts its check and its verdict.
    EXPECT_EQ(Lines(r.out), (QStringList{Header(bad), QString::fromUtf16(u"　ＬＺＨ検査中です"),
                                         QString::fromUtf16(u"　格納ファイルのチェックサムが合っていません"),
                                         Header(good), QString::fromUtf16(u"　ＬＺＨ検査中です"),
                                         QString::fromUtf16(u"　この圧縮ファイルは正常です")}));
}

// A new user (nothing stored) has every format checked; a stored choice holds,
// with formats the store does not name yet taking their defaults; --formats
// chooses for one run, also in the workers.
TEST_F(CliRun, FormatsComeFromTheStoreOrTheRun) {
    const QString zip = put("zip/good-deflate.zip", arc());
    const QString lzh = put("lzh/good-lh5.lzh", arc());
    // Runs with jsonl output and collects each record's format field. An empty field means no
    // chosen format took that file.
    auto formatOf = [&](const QStringList& args) {
        const Outcome r = run(QStringList{QStringLiteral("--format"), QStringLiteral("jsonl")} + args);
        QStringList formats;
        for (const QJsonObject& o : Records(r.out)) formats << o.value(QStringLiteral("format")).toString();
        return formats;
    };
    EXPECT_EQ(formatOf({zip, lzh}), (QStringList{"ZIP", "LZH"}));
    // Named on the command line, the ZIP archive still gets a record, but with no format, because
    // --formats leaves ZIP out.
    EXPECT_EQ(formatOf({QStringLiteral("--formats"), QStringLiteral("lzh"), zip, lzh}), (QStringList{"", "LZH"}));
    // The same choice with two workers, so the choice reaches the workers too.
    EXPECT_EQ(formatOf({QStringLiteral("--formats"), QStringLiteral("lzh"), QStringLiteral("-j"), QStringLiteral("2"),
                        zip, lzh}),
              (QStringList{"", "LZH"}));
    // A stored choice that turns ZIP off and does not name LZH. LZH keeps its default and is
    // checked.
    QDir().mkpath(config() + QStringLiteral("/TESSEL"));
    QFile ini(config() + QStringLiteral("/TESSEL/TESSEL.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Tesselvar Win32]\nZip=False\n");
    ini.close();
    EXPECT_EQ(formatOf({zip, lzh}), (QStringList{"", "LZH"}));
    // --formats for one run outweighs the stored choice.
    EXPECT_EQ(formatOf({QStringLiteral("--formats"), QStringLiteral("all"), zip, lzh}), (QStringList{"ZIP", "LZH"}));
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
    // 32780 is the result the damaged ARJ fixture gives, the same number the CSV test uses for a
    // checksum error.
    EXPECT_EQ(o.value(QStringLiteral("result")).toInt(), 32780);
    EXPECT_EQ(o.value(QStringLiteral("verdict")).toString(),
              QString::fromUtf16(u"格納ファイルのチェックサムが合っていません"));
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
    // Splits only at CR LF, so a line feed inside a quoted report does not split a row. Each pass
    // finds the next CR LF from at, keeps the bytes before it and resumes two bytes later. Bytes
    // after the last CR LF are not kept.
    for (qsizetype at = 0, end; (end = r.out.indexOf("\r\n", at)) >= 0; at = end + 2) rows << r.out.mid(at, end - at);
    // The header and one row for each of the two archives.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], QByteArray("path,format,level,result,verdict,passed,moved,report,from_record,completed,note"));
    // Directory contents come in name order.
    EXPECT_TRUE(rows[1].contains("\"LZH\",normal,0,")) << rows[1].constData();
    EXPECT_TRUE(rows[2].contains("\"CAB\",normal,0,")) << rows[2].constData();
}

// 0 when all passed, 1 when an archive failed, 2 for a usage error, for a named file that does not
// exist, for no arguments and for a program that finds no module.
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

// A named path that exists but is no file to check is called what it is; the rest is checked.
TEST_F(CliRun, NamedPathThatIsNoRegularFileIsCalledSo) {
    const QString good = put("lzh/good-lh5.lzh", arc());
    const QString fifo = arc() + QStringLiteral("/pipe.lzh");
    // A FIFO under an archive name. Opening it for reading would wait for a writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString socketPath = arc() + QStringLiteral("/socket.lzh");
    // bind creates the socket's file at the path. The name must be shorter than sun_path, so the
    // zero that value-initialising address left after it ends the name.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketName = QFile::encodeName(socketPath);
    ASSERT_LT(static_cast<size_t>(socketName.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketName.constData(), static_cast<size_t>(socketName.size()));
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const QString missing = arc() + QStringLiteral("/missing.lzh");

    // Besides the FIFO and the socket, /dev/null is a device, and missing.lzh does not exist. Only
    // good.lzh can be checked.
    const Outcome r = run({QStringLiteral("--format"), QStringLiteral("jsonl"), fifo, socketPath,
                           QStringLiteral("/dev/null"), missing, good});
    ::close(sock);
    // Status 2 although the one archive checked passed: the refused names decide the status.
    EXPECT_EQ(r.status, 2);
    // One message per refused name, in the order named, with the FIFO, the socket and the device
    // all called not regular files.
    EXPECT_EQ(Lines(r.err), (QStringList{QStringLiteral("tesselvar-check: not a regular file: ") + fifo,
                                         QStringLiteral("tesselvar-check: not a regular file: ") + socketPath,
                                         QStringLiteral("tesselvar-check: not a regular file: /dev/null"),
                                         QStringLiteral("tesselvar-check: no such file or directory: ") + missing}));
    // Only the regular file gets a record.
    const QList<QJsonObject> recs = Records(r.out);
    ASSERT_EQ(recs.size(), 1);
    EXPECT_EQ(recs[0].value(QStringLiteral("path")).toString(), good);
}

// A working directory deeper than the system can name (getcwd fails): names
// relative to it are found from it, never from "/".
TEST_F(CliRun, RelativeNamesInAWorkingDirectoryWithoutANameAreFoundFromIt) {
    // The fixtures are read into memory by their absolute names first. Once inside the deep tree,
    // files are written by relative names with open.
    const QByteArray good = [] {
        QFile f(kData + QStringLiteral("/lzh/good-lh5.lzh"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const QByteArray bad = [] {
        QFile f(kData + QStringLiteral("/lzh/bad-data-lh5.lzh"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // O_EXCL makes the write fail if the name already exists. The ASSERTs here only leave the
    // lambda, not the test.
    auto write = [](const char* name, const QByteArray& bytes) {
        const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << name;
        ASSERT_EQ(::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())), bytes.size());
        ::close(fd);
    };
    // Built and entered one step at a time: no path to it fits in PATH_MAX.
    const int back = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(back, 0);
    ASSERT_EQ(::chdir(QFile::encodeName(tmp.path()).constData()), 0);
    // 25 names of 200 characters each add more than 5000 bytes to the path, beyond PATH_MAX (4096
    // on Linux), so the directory has no name getcwd can return.
    const std::string step(200, 'd');
    for (int i = 0; i < 25; ++i) {
        ASSERT_EQ(::mkdir(step.c_str(), 0755), 0);
        ASSERT_EQ(::chdir(step.c_str()), 0);
    }
    std::vector<char> probe(PATH_MAX);
    // Proves the premise: getcwd fails here.
    ASSERT_EQ(::getcwd(probe.data(), probe.size()), nullptr);
    ASSERT_EQ(::mkdir("a", 0755), 0);
    ASSERT_EQ(::mkdir("a/b", 0755), 0);
    ASSERT_EQ(::mkdir("out", 0755), 0);
    write("here.lzh", good);
    write("a/b/victim.lzh", bad);

    auto runHere = [&](const QStringList& args) {
        QProcess p;
        prepare(p);
        // An empty working directory makes QProcess start the checker in the test's own directory,
        // the one without a name.
        p.setWorkingDirectory(QString());  // the test's own, which has no name
        p.start(kProgram, QStringList{QStringLiteral("--format"), QStringLiteral("jsonl")} + args);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(60000));
        return Outcome{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
                       p.readAllStandardError()};
    };
    auto paths = [](const Outcome& r) {
        QStringList out;
        for (const QJsonObject& o : Records(r.out)) out << o.value(QStringLiteral("path")).toString();
        return out;
    };
    // "." without -r gives only the file directly in it, reported as "./here.lzh".
    Outcome r = runHere({QStringLiteral(".")});
    EXPECT_EQ(r.status, 0) << r.err.constData();
    EXPECT_EQ(paths(r), QStringList{QStringLiteral("./here.lzh")});
    // With -r the walk also reaches a/b/victim.lzh, which is damaged, so the status is 1.
    r = runHere({QStringLiteral("-r"), QStringLiteral(".")});
    EXPECT_EQ(r.status, 1) << r.err.constData();
    EXPECT_EQ(paths(r), (QStringList{QStringLiteral("./here.lzh"), QStringLiteral("./a/b/victim.lzh")}));
    // The record's library names its side files from an absolute name: refused, nothing checked.
    r = runHere({QStringLiteral("--record"), QStringLiteral("r.db"), QStringLiteral("here.lzh")});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains("cannot use the record r.db")) << r.err.constData();
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_NE(::access("r.db", F_OK), 0);
    // Moved from here and from below, into a directory named from here or from "/".
    const QString absolute = tmp.filePath(QStringLiteral("absolute-out"));
    ASSERT_TRUE(QDir().mkpath(absolute));
    // Each row pairs the name as given with the name the report uses (a leading "./" is dropped on
    // the way down), a target named relatively or absolutely, and where the moved file must then
    // be, from here.
    struct Move {
        const char* archive;   // as named
        const char* reported;  // as reported
        QString moveTo;
        QString landed;  // where it is then, from here
    };
    write("top.lzh", bad);
    write("a/b/top2.lzh", bad);
    write("top3.lzh", bad);
    const Move moves[] = {
        {"./a/b/victim.lzh", "a/b/victim.lzh", QStringLiteral("out"), QStringLiteral("out/victim.lzh")},
        {"top.lzh", "top.lzh", QStringLiteral("out"), QStringLiteral("out/top.lzh")},
        {"./a/b/top2.lzh", "a/b/top2.lzh", absolute, absolute + QStringLiteral("/top2.lzh")},
        {"top3.lzh", "top3.lzh", absolute, absolute + QStringLiteral("/top3.lzh")},
    };
    // A detailed check of each damaged archive with its target. It must be reported as moved, be
    // at its landing place and no longer be under the name given.
    for (const Move& m : moves) {
        r = runHere({QStringLiteral("--level"), QStringLiteral("detailed"), QStringLiteral("--move-to"), m.moveTo,
                     QString::fromLatin1(m.archive)});
        EXPECT_EQ(r.status, 1) << r.err.constData();
        EXPECT_EQ(paths(r), QStringList{QString::fromLatin1(m.reported)});
        const QList<QJsonObject> recs = Records(r.out);
        ASSERT_EQ(recs.size(), 1);
        EXPECT_TRUE(recs[0].value(QStringLiteral("moved")).toBool()) << m.archive;
        EXPECT_EQ(::access(QFile::encodeName(m.landed).constData(), F_OK), 0) << m.archive;
        EXPECT_NE(::access(m.archive, F_OK), 0) << m.archive;
    }

    // Back to the starting directory before cleanup, which works by absolute names.
    ASSERT_EQ(::fchdir(back), 0);
    ::close(back);
    // rm walks a tree of any depth; Qt's removal works by absolute names.
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), tmp.filePath(QString::fromStdString(step))});
}

// "x/link/../f" leads where the file system says: past the link, not back to x.
TEST_F(CliRun, DotDotAfterALinkLeadsWhereTheSystemSays) {
    QDir().mkpath(arc() + QStringLiteral("/real/sub"));
    const QString beyond = put("lzh/bad-data-lh5.lzh", arc() + QStringLiteral("/real"), "victim.lzh");
    const QString beside = put("lzh/good-lh5.lzh", arc(), "victim.lzh");
    // link points at real/sub, so link/.. is real and the named victim.lzh is the damaged one in
    // real. Dropping "link/.." as text would instead lead to the good victim.lzh in arc.
    ASSERT_EQ(::symlink("real/sub", QFile::encodeName(arc() + QStringLiteral("/link")).constData()), 0);
    const QString named = arc() + QStringLiteral("/link/../victim.lzh");
    // A detailed check with a move to out, so whichever file is found and fails is moved.
    const Outcome r = run({QStringLiteral("--format"), QStringLiteral("jsonl"), QStringLiteral("--level"),
                           QStringLiteral("detailed"), QStringLiteral("--move-to"), out(), named});
    EXPECT_EQ(r.status, 1) << r.err.constData();
    const QList<QJsonObject> recs = Records(r.out);
    ASSERT_EQ(recs.size(), 1);
    // The report keeps the name exactly as given, "..", link and all.
    EXPECT_EQ(recs[0].value(QStringLiteral("path")).toString(), named);
    EXPECT_TRUE(recs[0].value(QStringLiteral("moved")).toBool());
    // The damaged file past the link was moved; the good file beside the link was left alone.
    EXPECT_FALSE(QFile::exists(beyond));
    EXPECT_TRUE(QFile::exists(beside));
}

TEST_F(CliRun, RecursiveDescendsOnlyWhenAsked) {
    put("lzh/good-lh5.lzh", arc());
    const QString deep = put("lzh/bad-data-lh5.lzh", arc() + QStringLiteral("/sub/deeper"));
    // Without -r only the top file is checked: one record, status 0.
    const Outcome flat = run({QStringLiteral("--format"), QStringLiteral("jsonl"), arc()});
    EXPECT_EQ(flat.status, 0);
    EXPECT_EQ(Records(flat.out).size(), 1);
    const Outcome rec = run({QStringLiteral("-r"), QStringLiteral("--format"), QStringLiteral("jsonl"), arc()});
    EXPECT_EQ(rec.status, 1);
    const QList<QJsonObject> recs = Records(rec.out);
    ASSERT_EQ(recs.size(), 2);
    // The file two levels down comes after the top file.
    EXPECT_EQ(recs[1].value(QStringLiteral("path")).toString(), deep);
}

TEST_F(CliRun, MovesOnlyTheChosenKindsAfterADetailedCheck) {
    const QString bad = put("lzh/bad-data-lh5.lzh", arc());
    const QString good = put("lzh/good-lh5.lzh", arc());
    // With default settings no format takes .EXE, so the check gives -2.
    const QString exe = put("lzh/not-lzh.exe", arc());  // no format takes .EXE by default: -2
    const QStringList common{QStringLiteral("--format"), QStringLiteral("jsonl"), QStringLiteral("--move-to"), out()};

    // A normal check moves nothing.
    run(common + QStringList{QStringLiteral("--move"), QStringLiteral("abnormal,invalid-exe"), bad, exe});
    EXPECT_TRUE(QFile::exists(bad));
    EXPECT_TRUE(QFile::exists(exe));

    const QStringList detailed = common + QStringList{QStringLiteral("--level"), QStringLiteral("detailed")};
    // Detailed, moving abnormal only: the damaged archive goes to out, and the good one and the
    // .EXE stay.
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

    // With invalid-exe chosen, the -2 file is moved.
    r = run(detailed + QStringList{QStringLiteral("--move"), QStringLiteral("invalid-exe"), exe});
    recs = Records(r.out);
    ASSERT_EQ(recs.size(), 1);
    EXPECT_EQ(recs[0].value(QStringLiteral("result")).toInt(), -2);
    EXPECT_TRUE(recs[0].value(QStringLiteral("moved")).toBool());
    EXPECT_TRUE(QFile::exists(out() + QStringLiteral("/not-lzh.exe")));

    // The same name again, another content: the first copy is never replaced and the archive stays.
    const QString again = put("lzh/bad-crc-stored.lzh", arc() + QStringLiteral("/again"), "bad-data-lh5.lzh");
    r = run(detailed + QStringList{again});
    recs = Records(r.out);
    ASSERT_EQ(recs.size(), 1);
    EXPECT_FALSE(recs[0].value(QStringLiteral("moved")).toBool());
    EXPECT_TRUE(QFile::exists(again));
}

TEST_F(CliRun, MovesArchivesWithSkippedFilesWhenAsked) {
    // No real module reports skipped files, so a scripted module stands in.
    const QString bin = fakeProgram();
    // "main=3" makes the scripted module answer 3 for this archive.
    const QString few = script(QStringLiteral("few.lzh"), "main=3\n");
    const Outcome r =
        run({QStringLiteral("--format"), QStringLiteral("jsonl"), QStringLiteral("--level"), QStringLiteral("detailed"),
             QStringLiteral("--move-to"), out(), QStringLiteral("--move"), QStringLiteral("too-few"), few},
            bin);
    // A result of 3 still counts as passed, so the status is 0, yet the too-few kind moves it.
    EXPECT_EQ(r.status, 0) << r.err.constData();  // skipped files count as passed
    const QList<QJsonObject> recs = Records(r.out);
    ASSERT_EQ(recs.size(), 1);
    EXPECT_EQ(recs[0].value(QStringLiteral("result")).toInt(), 3);
    EXPECT_TRUE(recs[0].value(QStringLiteral("moved")).toBool());
    EXPECT_TRUE(QFile::exists(out() + QStringLiteral("/few.lzh")));
}

TEST_F(CliRun, TwoWorkersGiveTheSameReportAsOne) {
    // Eight fixtures mixing good and bad LZH, ARJ and CAB archives.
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
    // Byte for byte the same report: the workers' results come back in input order.
    EXPECT_EQ(two.out, one.out);
}

// By default every archive goes to a worker, small ones in batches, a large one
// alone, and a cabinet set whose members are apart in the list is gathered
// when its first cabinet comes up. The report is the one a single job gives.
TEST_F(CliRun, DefaultJobsGiveTheSameReportAsOne) {
    // Six fixtures copied once, then hard-linked under many names.
    QStringList sources;  // linked under many names: copies would cost the test more than its runs
    for (const char* f : {"lzh/good-lh5.lzh", "lzh/bad-data-lh5.lzh", "arj/good-m1.arj", "arj/bad-data-m1.arj",
                          "cab/good-mszip.cab", "cab/truncated.cab"}) {
        sources << put(f, tmp.filePath(QStringLiteral("sources")));
    }
    // 4000 names "nNNNN-<fixture>", each linked to sources[i % 6]. The four-digit zero-padded
    // index makes name order equal index order.
    for (int i = 0; i < 4000; ++i) {
        const QString& from = sources[i % sources.size()];
        const QString to = arc() + QStringLiteral("/n%1-").arg(i, 4, 10, QLatin1Char('0')) + QFileInfo(from).fileName();
        ASSERT_EQ(::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0);
    }
    // The three cabinets of one set, by name after every nNNNN link.
    for (const char* f : {"cab/set-a1.cab", "cab/set-a2.cab", "cab/set-a3.cab"}) put(f, arc());
    // "set-a1x.lzh" sorts after "set-a1.cab" ('.' before 'x') and before "set-a2.cab" ('1' before
    // '2'), so it splits the set in the list.
    put("lzh/good-lh5.lzh", arc(), "set-a1x.lzh");        // between the set's first and second cabinet
    // 300 KiB of 'x', named so it sorts among the numbered links, just before n2000's own link.
    QFile big(arc() + QStringLiteral("/n2000-big.lzh"));  // more than a small archive, not an archive at all
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(300 * 1024, 'x'));
    big.close();

    const QStringList args{QStringLiteral("--format"), QStringLiteral("jsonl"), QStringLiteral("--level"),
                           QStringLiteral("detailed"), arc()};
    const Outcome one = run(QStringList{QStringLiteral("-j"), QStringLiteral("1")} + args);
    EXPECT_EQ(one.status, 1);
    // 4005 records: 4000 links, three cabinets, set-a1x.lzh and the large file.
    EXPECT_EQ(Records(one.out).size(), 4005);
    // With no -j (the default) and with -j 2, the output must equal the one-job report byte for
    // byte.
    for (const QStringList& jobs : {QStringList{}, QStringList{QStringLiteral("-j"), QStringLiteral("2")}}) {
        const Outcome r = run(jobs + args);
        EXPECT_EQ(r.status, one.status) << jobs.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(r.out, one.out) << jobs.join(QLatin1Char(' ')).toStdString();
    }
}

// Worker faults, played by the scripted module (see tests/support/fake_module.cpp).
TEST_F(CliRun, ArchiveThatKillsItsWorkerIsCheckedAgainThenReportedNotCompletedAndNeverMoved) {
    const QString bin = fakeProgram();
    // killonce kills the worker on the first check of b-once.lzh only; kill kills it on every
    // check of c-always.lzh.
    const QString once = script(QStringLiteral("b-once.lzh"), "main=0\nkillonce=1\n");
    const QString always = script(QStringLiteral("c-always.lzh"), "main=32780\nkill=1\n");
    // Four passing archives around them, so the faults happen mid-run.
    for (const char* name : {"a.lzh", "d.lzh", "e.lzh", "f.lzh"}) script(QString::fromLatin1(name), "main=0\n");
    const Outcome r =
        run({QStringLiteral("-j"), QStringLiteral("2"), QStringLiteral("--format"), QStringLiteral("jsonl"),
             QStringLiteral("--level"), QStringLiteral("detailed"), QStringLiteral("--move-to"), out(),
             QStringLiteral("--move"), QStringLiteral("abnormal"), arc()},
            bin);
    // Status 3 when an archive could not be checked to the end.
    EXPECT_EQ(r.status, 3) << r.err.constData();
    const QList<QJsonObject> recs = Records(r.out);
    ASSERT_EQ(recs.size(), 6);
    QStringList paths;
    for (const QJsonObject& o : recs) paths << o.value(QStringLiteral("path")).toString();
    // Records stay in name order: a, b-once, c-always, then d, e and f.
    EXPECT_EQ(paths.indexOf(once), 1);  // input order kept
    EXPECT_EQ(paths.indexOf(always), 2);

    const QJsonObject& second = recs[1];  // killed once: the second process checks it
    EXPECT_TRUE(second.value(QStringLiteral("completed")).toBool());
    EXPECT_TRUE(second.value(QStringLiteral("passed")).toBool());
    EXPECT_EQ(second.value(QStringLiteral("result")).toInt(), 0);
    // The archive that killed its first worker was checked again by another process and passed,
    // and its note says so.
    EXPECT_TRUE(second.value(QStringLiteral("note")).toString().contains(QStringLiteral("checked again")));

    const QJsonObject& lost = recs[2];  // killed every time: no verdict, not moved
    EXPECT_FALSE(lost.value(QStringLiteral("completed")).toBool());
    EXPECT_FALSE(lost.value(QStringLiteral("passed")).toBool());
    EXPECT_FALSE(lost.value(QStringLiteral("moved")).toBool());
    EXPECT_TRUE(lost.value(QStringLiteral("result")).isNull());
    EXPECT_EQ(lost.value(QStringLiteral("log")).toArray().last().toString(),
              QString::fromUtf16(u"　検査を完了できませんでした"));
    // The lost archive's note names the signal its workers died of.
    EXPECT_TRUE(lost.value(QStringLiteral("note")).toString().contains(QStringLiteral("signal 9")));
    // An incomplete check is never moved, even with abnormal moves asked for: the archive stays
    // and out stays empty.
    EXPECT_TRUE(QFile::exists(always));
    EXPECT_TRUE(QDir(out()).isEmpty());
    // Every archive but the lost one passed.
    for (const QJsonObject& o : recs) {
        if (o != lost) {
            EXPECT_TRUE(o.value(QStringLiteral("passed")).toBool())
                << o.value(QStringLiteral("path")).toString().toStdString();
        }
    }
}

TEST_F(CliRun, ArchiveReplacedBetweenCheckAndMoveStays) {
    const QString bin = fakeProgram();
    // swap=1 makes the scripted module replace this archive after its check, so the move must
    // notice the change.
    const QString swapped = script(QStringLiteral("swapped.lzh"), "main=32780\nswap=1\n");
    const QString broken = script(QStringLiteral("broken.lzh"), "main=32780\n");
    const Outcome r = run(
        {QStringLiteral("-j"), QStringLiteral("2"), QStringLiteral("--format"), QStringLiteral("jsonl"),
         QStringLiteral("--level"), QStringLiteral("detailed"), QStringLiteral("--move-to"), out(), broken, swapped},
        bin);
    EXPECT_EQ(r.status, 1) << r.err.constData();
    const QList<QJsonObject> recs = Records(r.out);
    ASSERT_EQ(recs.size(), 2);
    // The unchanged broken.lzh is moved as usual.
    EXPECT_TRUE(recs[0].value(QStringLiteral("moved")).toBool());
    EXPECT_FALSE(recs[1].value(QStringLiteral("moved")).toBool());
    // The last log line says the move was skipped because the file changed, and the note explains
    // it.
    EXPECT_EQ(recs[1].value(QStringLiteral("log")).toArray().last().toString(),
              QString::fromUtf16(u"　検査の後でファイルが変わったため移動しませんでした"));
    EXPECT_FALSE(recs[1].value(QStringLiteral("note")).toString().isEmpty());
    // The replaced file stays where it was and nothing of it reaches out.
    EXPECT_TRUE(QFile::exists(swapped));
    EXPECT_FALSE(QFile::exists(out() + QStringLiteral("/swapped.lzh")));
}

// Same size, same date, other content: the move compares what it copies with
// what was read before the check.
TEST_F(CliRun, ArchiveRewrittenAfterItsCheckWithItsSizeAndDateSetBackStays) {
    const QString bin = fakeProgram();
    // Once checked in the checker itself (-j 1) and once in workers (-j 2).
    for (const char* jobs : {"1", "2"}) {
        // rewrite=1 makes the scripted module rewrite this file after its check. The content read
        // back below differs only in its last byte, so the size is the same.
        const QString rewritten = script(QStringLiteral("rewritten.lzh"), "main=32780\nrewrite=1\n#a");
        const QString broken = script(QStringLiteral("broken.lzh"), "main=32780\n");
        const Outcome r = run({QStringLiteral("-j"), QString::fromLatin1(jobs), QStringLiteral("--format"),
                               QStringLiteral("jsonl"), QStringLiteral("--level"), QStringLiteral("detailed"),
                               QStringLiteral("--move-to"), out(), broken, rewritten},
                              bin);
        EXPECT_EQ(r.status, 1) << r.err.constData();
        const QList<QJsonObject> recs = Records(r.out);
        ASSERT_EQ(recs.size(), 2) << jobs;
        EXPECT_TRUE(recs[0].value(QStringLiteral("moved")).toBool()) << jobs;
        EXPECT_FALSE(recs[1].value(QStringLiteral("moved")).toBool()) << jobs;
        EXPECT_EQ(recs[1].value(QStringLiteral("log")).toArray().last().toString(),
                  QString::fromUtf16(u"　検査の後でファイルが変わったため移動しませんでした"))
            << jobs;
        QFile kept(rewritten);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The file is left as rewritten, not moved.
        EXPECT_EQ(kept.readAll(), QByteArray("main=32780\nrewrite=1\n#`")) << jobs;
        // Hidden files included: only broken.lzh is in out, with no half-made copy of the
        // rewritten file.
        EXPECT_EQ(QDir(out()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("broken.lzh")}) << jobs;
        // Both files are cleared so the next pass starts the same way.
        QFile::remove(rewritten);
        QFile::remove(out() + QStringLiteral("/broken.lzh"));
    }
}

// A kill -9 between naming the copy and deleting the archive leaves both; the
// next run finishes that move, and only that one.
TEST_F(CliRun, MoveCutOffBeforeItsDeleteIsFinishedByTheNextRun) {
    const QString bin = fakeProgram();
    for (const char* jobs : {"1", "2"}) {
        const QString cut = script(QStringLiteral("cut.lzh"), "main=32780\n");
        // An identical copy is already in out: what a move killed after its copy and before its
        // delete leaves behind.
        ASSERT_TRUE(QFile::copy(cut, out() + QStringLiteral("/cut.lzh")));
        // The file waiting in out under "other.lzh" has the same size but another content, so it
        // is no unfinished move of this archive.
        const QString other = script(QStringLiteral("other.lzh"), "main=32780\n#mine\n");
        {
            QFile theirs(out() + QStringLiteral("/other.lzh"));
            ASSERT_TRUE(theirs.open(QIODevice::WriteOnly));
            theirs.write("main=32780\n#your\n");  // the same size, another content
        }
        const Outcome r =
            run({QStringLiteral("-j"), QString::fromLatin1(jobs), QStringLiteral("--format"), QStringLiteral("jsonl"),
                 QStringLiteral("--level"), QStringLiteral("detailed"), QStringLiteral("--move-to"), out(), cut, other},
                bin);
        EXPECT_EQ(r.status, 1) << r.err.constData();
        const QList<QJsonObject> recs = Records(r.out);
        ASSERT_EQ(recs.size(), 2) << jobs;
        // The cut move is finished: reported as moved, its note says the earlier move was
        // interrupted, the log says the same content was found and the original removed, and the
        // original is gone.
        EXPECT_TRUE(recs[0].value(QStringLiteral("moved")).toBool()) << jobs;
        EXPECT_TRUE(recs[0].value(QStringLiteral("note")).toString().contains(QStringLiteral("interrupted"))) << jobs;
        EXPECT_EQ(recs[0].value(QStringLiteral("log")).toArray().last().toString(),
                  QString::fromUtf16(u"　移動先に同じ内容のファイルがあるため、元のファイルを削除して移動を終えました"))
            << jobs;
        EXPECT_FALSE(QFile::exists(cut)) << jobs;
        // The look-alike is not treated as a finished move. The archive is not moved, the log says
        // it could not be moved, and it stays.
        EXPECT_FALSE(recs[1].value(QStringLiteral("moved")).toBool()) << jobs;
        EXPECT_EQ(recs[1].value(QStringLiteral("log")).toArray().last().toString(),
                  QString::fromUtf16(u"　異常ファイルを移動できませんでした"))
            << jobs;
        EXPECT_TRUE(QFile::exists(other)) << jobs;
        QFile kept(out() + QStringLiteral("/cut.lzh"));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The copy waiting in out is kept unchanged.
        EXPECT_EQ(kept.readAll(), QByteArray("main=32780\n"));
        QFile::remove(other);
        // out is emptied, hidden files included, before the second pass.
        for (const QString& f : QDir(out()).entryList(QDir::Files | QDir::Hidden)) QFile::remove(out() + '/' + f);
    }
}

// An archive on the list replaced by a FIFO while the run is under way: the
// hash for the record and the copy of the move open it without waiting, as
// the modules do, and the run goes on.
TEST_F(CliRun, FifoSwappedInDuringARunIsRefusedWithoutWaiting) {
    const QString bin = fakeProgram();
    // The real ARJ module goes beside the scripted one, so victim.arj is checked by it.
    ASSERT_TRUE(QFile::copy(QStringLiteral(TESSEL_MODULE_DIR "/UNARJ32J.DLL"),
                            tmp.filePath(QStringLiteral("fake/lib/tesselvar/UNARJ32J.DLL"))));
    const QString hold = tmp.filePath(QStringLiteral("hold"));
    const QString record = tmp.filePath(QStringLiteral("verdicts.db"));
    // Each case reaches the swapped file by another path: the move's copy, the record's hash, or
    // both with --skip-unchanged. The third case uses its own record file.
    const struct {
        const char* name;
        QStringList options;
    } cases[] = {
        {"move", {QStringLiteral("--move-to"), out()}},
        {"record", {QStringLiteral("--record"), record}},
        {"both",
         {QStringLiteral("--record"), record + QStringLiteral("2"), QStringLiteral("--skip-unchanged"),
          QStringLiteral("--move-to"), out()}},
    };
    for (const auto& c : cases) {
        // The first archive holds the run while the second is swapped.
        const QString first = script(QStringLiteral("first.lzh"), "main=0\nhold=1\n");
        const QString victim = put("arj/good-m1.arj", arc(), "victim.arj");
        // Cleared so that seenCount counts only this run's calls.
        QFile::remove(seen());
        QFile h(hold);
        ASSERT_TRUE(h.open(QIODevice::WriteOnly));
        h.close();
        QProcess p;
        prepare(p);
        QProcessEnvironment env = p.processEnvironment();
        env.insert(QStringLiteral("TESSEL_FAKE_MODULE_HOLD"), hold);
        p.setProcessEnvironment(env);
        p.start(bin, QStringList{QStringLiteral("-j"), QStringLiteral("1"), QStringLiteral("--format"),
                                 QStringLiteral("jsonl"), QStringLiteral("--level"), QStringLiteral("detailed"), first,
                                 victim} +
                         c.options);
        ASSERT_TRUE(p.waitForStarted());
        // Waits up to 500 × 20 ms = 10 s for the first archive's check to begin.
        for (int wait = 0; wait < 500 && seenCount() < 1; ++wait) QThread::msleep(20);
        ASSERT_EQ(seenCount(), 1) << c.name;
        const QString fifo = arc() + QStringLiteral("/fifo");
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // rename puts the FIFO in place of victim.arj in one step. Removing the hold file then
        // lets the run go on to it.
        ASSERT_EQ(::rename(QFile::encodeName(fifo).constData(), QFile::encodeName(victim).constData()), 0);
        QFile::remove(hold);
        const bool ended = p.waitForFinished(30000);
        // If the run hangs, a non-blocking writer opened on the FIFO frees a reader stuck in
        // open(), and the checker is killed so the test itself ends.
        if (!ended) {
            // Free a reader stuck in open(), so that the test itself ends.
            const int w = ::open(QFile::encodeName(victim).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (w >= 0) ::close(w);
            p.kill();
            p.waitForFinished();
        }
        ASSERT_TRUE(ended) << c.name << ": the run waits on the FIFO";
        EXPECT_EQ(p.exitCode(), 1) << c.name << p.readAllStandardError().constData();
        const QList<QJsonObject> recs = Records(p.readAllStandardOutput());
        ASSERT_EQ(recs.size(), 2) << c.name;
        // The FIFO gets result 32792 and the log line for a file that cannot be opened. It is not
        // moved, and nothing lands in out.
        EXPECT_EQ(recs[1].value(QStringLiteral("result")).toInt(), 32792) << c.name;
        EXPECT_TRUE(recs[1]
                        .value(QStringLiteral("log"))
                        .toArray()
                        .contains(QString::fromUtf16(u"　ファイルを開く事が出来ません")))
            << c.name;
        EXPECT_FALSE(recs[1].value(QStringLiteral("moved")).toBool()) << c.name;
        EXPECT_TRUE(QDir(out()).isEmpty()) << c.name;
        // The FIFO is removed so the next case can put the fixture back under the same name.
        QFile::remove(victim);
    }
}

TEST_F(CliRun, CopyInterruptedByTheEndOfTheProcessLeavesNothingAndTheNextRunMovesItWhole) {
    const QString bin = fakeProgram();
    QByteArray content = "main=32780\n";
    // 8 MiB after the script line, so the copy into out takes more than the 2 MiB the limit
    // allows.
    content += QByteArray(8 << 20, '#');
    const QString big = script(QStringLiteral("big.lzh"), content);
    const QStringList args{QStringLiteral("-j"),
                           QStringLiteral("1"),
                           QStringLiteral("--level"),
                           QStringLiteral("detailed"),
                           QStringLiteral("--move-to"),
                           out(),
                           big};
    // The file-size limit ends the checker by a signal after 2 MiB of the copy.
    QProcess p;
    prepare(p);
    // sh sets the file-size limit and then execs the checker in its place ("$0" is bin, "$@" the
    // rest). Writing past the limit raises SIGXFSZ, which ends the checker.
    p.start(QStringLiteral("/bin/sh"),
            QStringList{QStringLiteral("-c"), QStringLiteral("ulimit -f 2048; exec \"$0\" \"$@\""), bin} + args);
    ASSERT_TRUE(p.waitForFinished(60000));
    // The checker must die by the signal, not exit normally.
    ASSERT_EQ(p.exitStatus(), QProcess::CrashExit) << p.readAllStandardError().constData();
    // Nothing of the interrupted copy is left under the final name, and the archive is still in
    // place.
    EXPECT_FALSE(QFile::exists(out() + QStringLiteral("/big.lzh")));
    EXPECT_TRUE(QFile::exists(big));

    // Run again without the limit: the whole archive is moved, it leaves arc, and out holds only
    // big.lzh with no leftover partial copy.
    const Outcome again = run(args, bin);
    EXPECT_EQ(again.status, 1) << again.err.constData();
    QFile moved(out() + QStringLiteral("/big.lzh"));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(moved.readAll() == content);
    EXPECT_FALSE(QFile::exists(big));
    EXPECT_EQ(QDir(out()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("big.lzh")});
}

TEST_F(CliRun, ReportThatCannotBeWrittenEndsWithAMessageAndStatus4) {
    const QString good = put("lzh/good-lh5.lzh", arc());
    put("lzh/good-lh7.lzh", arc());
    put("cab/good-mszip.cab", arc());
    for (const char* jobs : {"1", "2"}) {
        QProcess p;
        prepare(p);
        // Every write to /dev/full fails with "no space", so the report cannot be written.
        p.setStandardOutputFile(QStringLiteral("/dev/full"));
        p.start(kProgram, {QStringLiteral("-j"), QString::fromLatin1(jobs), arc()});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << jobs;
        // With one job and with two, the run ends normally with status 4 and a message on stderr.
        EXPECT_EQ(p.exitCode(), 4) << jobs;
        EXPECT_TRUE(p.readAllStandardError().contains("cannot write the report")) << jobs;
    }
}

TEST_F(CliRun, ClosedPipeEndsTheRunWithoutCheckingTheRest) {
    const QString bin = fakeProgram();
    constexpr int kArchives = 600;
    // 600 archives, each taking the scripted module 2 ms, so the run lasts well past head's exit.
    for (int i = 0; i < kArchives; ++i) script(QStringLiteral("%1.lzh").arg(i, 4, 10, QLatin1Char('0')), "sleepms=2\n");
    QProcess checker, head;
    prepare(checker);
    // The checker's report goes into head -n 1, which exits after the first line and closes the
    // pipe.
    checker.setStandardOutputProcess(&head);
    head.start(QStringLiteral("head"), {QStringLiteral("-n"), QStringLiteral("1")});
    checker.start(bin, {QStringLiteral("-j"), QStringLiteral("2"), arc()});
    ASSERT_TRUE(head.waitForFinished(60000));
    ASSERT_TRUE(checker.waitForFinished(60000));
    // head got exactly the first archive's header.
    EXPECT_EQ(head.readAllStandardOutput(), Header(arc() + QStringLiteral("/0000.lzh")).toUtf8() + '\n');
    // Ended as a pipe writer does, long before the last archive.
    EXPECT_EQ(checker.exitStatus(), QProcess::CrashExit);
    // For a crash exit, QProcess's exitCode is the signal number.
    EXPECT_EQ(checker.exitCode(), SIGPIPE);
    // Fewer than half the archives were ever checked.
    EXPECT_LT(seenCount(), kArchives / 2);
}

// No worker of the given program is left running.
bool WorkersGone(const QString& program) {
    // Scans every /proc entry's cmdline, whose arguments are split by NUL. A process gone before
    // it can be read is skipped. A match is the program with "--worker" as its first argument.
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmd(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        if (!cmd.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> argv = cmd.readAll().split('\0');
        if (argv.size() > 1 && argv[0] == QFile::encodeName(program) && argv[1] == "--worker") return false;
    }
    return true;
}

TEST_F(CliRun, StopSignalEndsTheRunAfterWholeRecordsAndMoves) {
    const QString bin = fakeProgram();
    constexpr int kArchives = 200;
    for (int i = 0; i < kArchives; ++i) {
        // Each archive fails and takes 10 ms, so every record also means a move.
        script(QStringLiteral("%1.lzh").arg(i, 4, 10, QLatin1Char('0')), "main=32780\nsleepms=10\n");
    }
    for (int sig : {SIGINT, SIGTERM}) {
        // A separate target per signal, so the two runs' moves do not mix.
        const QString moveTo = out() + QLatin1Char('/') + QString::number(sig);
        QDir().mkpath(moveTo);
        QProcess p;
        prepare(p);
        p.start(bin,
                {QStringLiteral("-j"), QStringLiteral("2"), QStringLiteral("--format"), QStringLiteral("jsonl"),
                 QStringLiteral("--level"), QStringLiteral("detailed"), QStringLiteral("--move-to"), moveTo, arc()});
        // The first output shows the run under way before the signal is sent.
        ASSERT_TRUE(p.waitForReadyRead(60000));
        ::kill(static_cast<pid_t>(p.processId()), sig);
        ASSERT_TRUE(p.waitForFinished(60000));
        // The checker ends by the very signal it was sent, and leaves no worker running.
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit) << sig;
        EXPECT_EQ(p.exitCode(), sig);
        EXPECT_TRUE(WorkersGone(bin)) << sig;
        // Every record whole; every archive moved has its record, and every record saying so its archive.
        const QByteArray report = p.readAllStandardOutput();
        // The report ends with a line feed: no record was cut off.
        ASSERT_TRUE(report.endsWith('\n')) << sig;
        QStringList movedByReport;
        for (const QJsonObject& o : Records(report)) {
            // Each line parses to a non-empty record.
            ASSERT_FALSE(o.isEmpty());
            if (o.value(QStringLiteral("moved")).toBool())
                movedByReport << QFileInfo(o.value(QStringLiteral("path")).toString()).fileName();
        }
        const QStringList inOut = QDir(moveTo).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        // entryList is sorted by name, and the records come in input order, which is name order
        // for these zero-padded names. So each moved file matches exactly one record saying it was
        // moved.
        EXPECT_EQ(inOut, movedByReport) << sig;
        // The run stopped well before half the archives.
        EXPECT_LT(inOut.size(), kArchives / 2) << sig;
        for (const QString& f : inOut) {
            QFile moved(moveTo + QLatin1Char('/') + f);
            ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
            // Each moved file is whole: its full original content.
            EXPECT_EQ(moved.readAll(), QByteArray("main=32780\nsleepms=10\n"));
        }
    }
}

TEST_F(CliRun, FilesFromTakesNewlineOrNulSeparatedLists) {
    const QString plain = put("lzh/good-lh5.lzh", arc(), "b.lzh");
    // A name with a line feed in it can be given only by a NUL-separated list.
    const QString odd = put("lzh/bad-data-lh5.lzh", arc(), "a\nwith newline.lzh");
    const QStringList jsonl{QStringLiteral("--format"), QStringLiteral("jsonl")};
    auto paths = [](const Outcome& r) {
        QStringList out;
        for (const QJsonObject& o : Records(r.out)) out << o.value(QStringLiteral("path")).toString();
        return out;
    };
    // NUL-separated on standard input, as find -print0 writes: list order, any name.
    Outcome r = run(jsonl + QStringList{QStringLiteral("--files-from"), QStringLiteral("-"), QStringLiteral("-0")},
                    kProgram, QFile::encodeName(plain) + '\0' + QFile::encodeName(odd) + '\0');
    EXPECT_EQ(r.status, 1) << r.err.constData();
    EXPECT_EQ(paths(r), (QStringList{plain, odd}));

    // One per line from a file, empty lines skipped; named paths come first.
    const QString list = tmp.filePath(QStringLiteral("list.txt"));
    QFile f(list);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file names plain, then an empty line, then plain again. The empty line is skipped, and
    // the path named on the command line comes first, giving three records for the same file.
    f.write(QFile::encodeName(plain) + "\n\n" + QFile::encodeName(plain) + "\n");
    f.close();
    r = run(jsonl + QStringList{QStringLiteral("--files-from"), list, plain});
    EXPECT_EQ(r.status, 0) << r.err.constData();
    EXPECT_EQ(paths(r), (QStringList{plain, plain, plain}));

    // A list file that does not exist gives status 2.
    EXPECT_EQ(run({QStringLiteral("--files-from"), tmp.filePath(QStringLiteral("no-list"))}).status, 2);
}

// The process the workers are forked from is killed (the out-of-memory killer,
// say): its workers die with it, and the run ends with status 4 instead of
// waiting for them.
TEST_F(CliRun, StarterKilledEndsTheRunWithStatus4) {
    const QString bin = fakeProgram();
    const QString hold = tmp.filePath(QStringLiteral("hold"));
    // The hold file keeps both scripted checks waiting. The result of open is not checked.
    QFile(hold).open(QIODevice::WriteOnly);
    script(QStringLiteral("a.lzh"), "main=0\nhold=1\n");
    script(QStringLiteral("b.lzh"), "main=0\nhold=1\n");
    QProcess p;
    prepare(p);
    QProcessEnvironment env = p.processEnvironment();
    env.insert(QStringLiteral("TESSEL_FAKE_MODULE_HOLD"), hold);
    p.setProcessEnvironment(env);
    p.start(bin, {QStringLiteral("-j"), QStringLiteral("2"), arc()});
    ASSERT_TRUE(p.waitForStarted());
    for (int wait = 0; wait < 500 && seenCount() < 1; ++wait) QThread::msleep(20);
    // At least one worker has started its check.
    ASSERT_GE(seenCount(), 1);
    // The checker's only child is the starter.
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(p.processId()));
    ASSERT_TRUE(children.open(QIODevice::ReadOnly));
    const QList<QByteArray> pids = children.readAll().trimmed().split(' ');
    // The checker must have exactly one child, the starter.
    ASSERT_EQ(pids.size(), 1);
    ASSERT_EQ(::kill(static_cast<pid_t>(pids[0].toInt()), SIGKILL), 0);
    const bool ended = p.waitForFinished(30000);
    // The hold file is removed only after the wait, so a worker could not have finished its check
    // on its own in the meantime.
    QFile::remove(hold);
    if (!ended) p.kill();
    ASSERT_TRUE(ended) << "the run waits for workers that are gone";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 4);
    // A normal exit with status 4 and a message that the starter has ended.
    EXPECT_TRUE(p.readAllStandardError().contains("starter has ended"));
}

TEST_F(CliRun, WorkersAreToldTheirShareOfTheCores) {
    // The scripted module writes the share it was given into its report.
    const QString bin = fakeProgram();
    for (const char* name : {"a.lzh", "b.lzh", "c.lzh"}) script(QString::fromLatin1(name), "main=0\n");
    const QStringList args{QStringLiteral("--format"), QStringLiteral("jsonl"), QStringLiteral("--level"),
                           QStringLiteral("detailed"), arc()};
    struct Row {
        const char* jobs;
        QString report;  // what follows the command in each report
    };
    // The share two workers must report: ThreadsPerWorker of the machine's cores for 2 jobs,
    // written as " threads=N".
    const QString share =
        QStringLiteral(" threads=%1").arg(tessel::arc::ThreadsPerWorker(tessel::arc::MachineCores(), 2));
    // One job checks in the checker itself, which is given no share: every core.
    for (const Row& row : {Row{"1", QString()}, Row{"2", share}}) {
        const Outcome r = run(QStringList{QStringLiteral("-j"), QString::fromLatin1(row.jobs)} + args, bin);
        const QList<QJsonObject> recs = Records(r.out);
        ASSERT_EQ(recs.size(), 3) << r.err.constData();
        for (const QJsonObject& o : recs) {
            const QString report = o.value(QStringLiteral("report")).toString();
            EXPECT_TRUE(report.startsWith(QStringLiteral("fake: "))) << report.toStdString();
            // What follows the last double quote of the scripted module's report: nothing with one
            // job, the share with two.
            EXPECT_EQ(report.section(QLatin1Char('"'), -1), row.report) << "-j " << row.jobs;
        }
    }
}

// Every format on, also for .EXE: each self-extractor is checked as the archive
// it is, never as the archive of another format stored inside it; and a name
// holding double quotes is checked like any other.
TEST_F(CliRun, NestedSelfExtractorsAndQuotedNames) {
    // A store that turns on every format, both for its own extension and for .EXE.
    QDir().mkpath(config() + QStringLiteral("/TESSEL"));
    QFile ini(config() + QStringLiteral("/TESSEL/TESSEL.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(
        "[Tesselvar Win32]\r\nLzh=True\r\nZip=True\r\nArj=True\r\nCab=True\r\n"
        "Lzh_Exe=True\r\nZip_Exe=True\r\nArj_Exe=True\r\nCab_Exe=True\r\n");
    ini.close();
    struct Row {
        const char* fixture;
        const char* as;
        const char* format;
        int result;
    };
    // Each self-extractor must be checked as its outer format, giving that format's result. The
    // last two rows give archives names holding double quotes.
    const Row rows[] = {
        {"nested/sfx-zip-damaged-holding-lzh.exe", nullptr, "ZIP", 32780},
        {"nested/sfx-cab-damaged-holding-zip.exe", nullptr, "CAB", 32780},
        {"nested/sfx-arj-holding-zip.exe", nullptr, "ARJ", 0},
        {"nested/sfx-arj-holding-lzh.exe", nullptr, "ARJ", 0},
        {"lzh/good-lh5.lzh", "say \"hi\".lzh", "LZH", 0},
        {"arj/bad-data-m1.arj", "\"quoted\" \"twice\".arj", "ARJ", 32780},
    };
    QStringList paths;
    // Copied under the row's name when it has one, else under the fixture's own name.
    for (const Row& row : rows) paths << put(row.fixture, arc(), row.as);
    const Outcome r = run(QStringList{QStringLiteral("--format"), QStringLiteral("jsonl"), QStringLiteral("--level"),
                                      QStringLiteral("detailed")} +
                          paths);
    EXPECT_EQ(r.status, 1) << r.err.constData();
    const QList<QJsonObject> recs = Records(r.out);
    // One record per path, in the order named.
    ASSERT_EQ(recs.size(), static_cast<qsizetype>(std::size(rows))) << r.out.constData();
    for (size_t i = 0; i < std::size(rows); ++i) {
        const QJsonObject& o = recs[static_cast<qsizetype>(i)];
        EXPECT_EQ(o.value(QStringLiteral("path")).toString(), paths[static_cast<qsizetype>(i)]);
        EXPECT_EQ(o.value(QStringLiteral("format")).toString(), QString::fromLatin1(rows[i].format)) << rows[i].fixture;
        EXPECT_EQ(o.value(QStringLiteral("result")).toInt(), rows[i].result) << rows[i].fixture;
    }
}

}  // namespace

namespace {

// Writes a fixture under a name given as bytes (not necessarily UTF-8).
void PutBytesName(const char* fixture, const QByteArray& path) {
    // Writes the fixture with open() under a name given as raw bytes, so the name is never
    // converted from a QString. O_EXCL fails if the name exists.
    QFile from(kData + QLatin1Char('/') + QString::fromLatin1(fixture));
    ASSERT_TRUE(from.open(QIODevice::ReadOnly));
    const QByteArray data = from.readAll();
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(::write(fd, data.constData(), static_cast<size_t>(data.size())), data.size());
    ::close(fd);
}

}  // namespace

// Old collections hold names in CP932 or Latin-1: such an archive is checked by
// its bytes, shown readably, and the output says that the name is not UTF-8.
TEST_F(CliRun, NamesThatAreNotUtf8AreCheckedByTheirBytes) {
    const QByteArray dir = QFile::encodeName(arc());
    const QByteArray cp932 = dir + "/\x83\x65\x83\x58\x83\x67.lzh";  // テスト.lzh in CP932
    const QByteArray latin1 = dir + "/caf\xE9.lzh";                  // café.lzh in Latin-1
    PutBytesName("lzh/good-lh5.lzh", cp932);
    PutBytesName("lzh/bad-data-lh5.lzh", latin1);
    // One job, detailed, with a move target, so the damaged one is moved.
    const Outcome r =
        run({QStringLiteral("--format"), QStringLiteral("jsonl"), QStringLiteral("--level"), QStringLiteral("detailed"),
             QStringLiteral("--move-to"), out(), QStringLiteral("-j"), QStringLiteral("1"), arc()});
    ASSERT_EQ(r.status, 1) << r.err.constData();
    const QList<QJsonObject> recs = Records(r.out);
    ASSERT_EQ(recs.size(), 2) << r.out.constData();
    struct Row {
        QString shown;
        QByteArray bytes;
        int result;
    } rows[] = {{arc() + QStringLiteral(u"/café.lzh"), latin1, 32780},
                {arc() + QStringLiteral(u"/テスト.lzh"), cp932, 0}};
    for (int k = 0; k < 2; ++k) {
        const QJsonObject& o = recs[k];
        EXPECT_EQ(o.value(QStringLiteral("path")).toString(), rows[k].shown);
        // path_bytes holds the name's raw bytes in hex, which must decode to exactly the bytes on
        // disk.
        EXPECT_EQ(QByteArray::fromHex(o.value(QStringLiteral("path_bytes")).toString().toLatin1()), rows[k].bytes);
        EXPECT_EQ(o.value(QStringLiteral("result")).toInt(), rows[k].result);
        const QStringList log = o.value(QStringLiteral("log")).toVariant().toStringList();
        ASSERT_GE(log.size(), 2);
        EXPECT_EQ(log[0], Header(rows[k].shown));
        // The log's second line says the name is not UTF-8.
        EXPECT_TRUE(log[1].contains(QStringLiteral("UTF-8"))) << log[1].toStdString();
    }
    // The damaged one was moved under its own bytes; the good one stayed.
    struct stat st {};
    // The damaged archive is now in out under the same bytes and gone from arc. The good one is
    // still in place.
    EXPECT_EQ(::stat((QFile::encodeName(out()) + "/caf\xE9.lzh").constData(), &st), 0);
    EXPECT_NE(::stat(latin1.constData(), &st), 0);
    EXPECT_EQ(::stat(cp932.constData(), &st), 0);

    // Named on the command line by its bytes, it is checked the same way.
    QProcess sh;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config());
    sh.setProcessEnvironment(env);
    // sh's printf turns the octal escapes in $1 into raw bytes, so the checker ("$0") is given a
    // name that is not UTF-8. This run uses the system environment with only the store replaced,
    // not prepare().
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$(printf \"$1\")\""),
                                         kProgram, arc() + QStringLiteral("/\\203e\\203X\\203g.lzh")});
    ASSERT_TRUE(sh.waitForFinished(60000));
    EXPECT_EQ(sh.exitCode(), 0) << sh.readAllStandardError().constData();
    // The output shows the name readably.
    EXPECT_TRUE(QString::fromUtf8(sh.readAllStandardOutput()).contains(QStringLiteral(u"テスト.lzh")));
}
