// tesselvar-check with a record of verdicts, run as the user runs it.
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/cli_fixture.h"

namespace tessel::testing {
namespace {

const QString kRecordOpt = QStringLiteral("--record");
const QString kSkip = QStringLiteral("--skip-unchanged");

QStringList Jsonl(QStringList args) { return QStringList{QStringLiteral("--format"), QStringLiteral("jsonl")} + args; }

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Rows of one query on the record, each row's columns joined by '|'.
QStringList Query(const QString& file, const char* sql) {
    QStringList rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {QStringLiteral("cannot open")};
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
        rows << QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db));
    } else {
        while (sqlite3_step(s) == SQLITE_ROW) {
            QStringList cols;
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
                cols << (t ? QString::fromUtf8(t) : QStringLiteral("NULL"));
            }
            rows << cols.join(QLatin1Char('|'));
        }
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return rows;
}

class RecordRun : public CliFixture {
protected:
    QString record() const { return tmp.filePath(QStringLiteral("verdicts.db")); }
    QString calls() const { return tmp.filePath(QStringLiteral("calls.txt")); }

    // How many module calls (decoding or recognising) the scripted module saw since the last look.
    int takeCalls() {
        const int n = static_cast<int>(ReadAll(calls()).count('\n'));
        QFile::remove(calls());
        return n;
    }
};

TEST_F(RecordRun, ASecondRunOverAnUnchangedFolderDecodesNothing) {
    extraEnvironment = {{QStringLiteral("TESSEL_FAKE_MODULE_CALLS"), calls()}};
    const QString fake = fakeProgram();
    for (int i = 0; i < 5; ++i) {
        WriteAll(arc() + QStringLiteral("/a%1.lzh").arg(i), "main=0\n#" + QByteArray::number(i) + '\n');
    }
    WriteAll(arc() + QStringLiteral("/skipped.lzh"), "main=2\n");  // a pass with two files skipped
    const QStringList args{kRecordOpt, record(), kSkip, arc()};

    CliOutcome first = run(Jsonl(args), fake);
    ASSERT_EQ(first.status, 0) << first.err.constData();
    EXPECT_EQ(takeCalls(), 6);
    for (const QJsonObject& o : Records(first.out)) EXPECT_FALSE(o.value(QStringLiteral("from_record")).toBool());

    for (const char* jobs : {"1", "2"}) {
        const CliOutcome again = run(Jsonl(QStringList{QStringLiteral("-j"), QString::fromLatin1(jobs)} + args), fake);
        EXPECT_EQ(again.status, 0) << again.err.constData();
        EXPECT_EQ(takeCalls(), 0) << "-j " << jobs;
        const QList<QJsonObject> recs = Records(again.out);
        ASSERT_EQ(recs.size(), 6);
        for (const QJsonObject& o : recs) {
            EXPECT_TRUE(o.value(QStringLiteral("from_record")).toBool()) << "-j " << jobs;
            EXPECT_TRUE(o.value(QStringLiteral("passed")).toBool());
            EXPECT_EQ(o.value(QStringLiteral("format")).toString(), QStringLiteral("LZH"));
        }
        EXPECT_EQ(recs[5].value(QStringLiteral("result")).toInt(), 2);  // the earlier verdict, skipped count and all
    }

    // The log form says so on the verdict line, and nothing claims a check is under way.
    const CliOutcome log = run(args, fake);
    const QStringList lines = QString::fromUtf8(log.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines[1], QString::fromUtf16(u"　この圧縮ファイルは正常です（記録より）"));

    // Without --skip-unchanged, or at a stricter level than was recorded, everything is decoded.
    run({kRecordOpt, record(), arc()}, fake);
    EXPECT_EQ(takeCalls(), 6);
    run({kRecordOpt, record(), kSkip, QStringLiteral("--level"), QStringLiteral("detailed"), arc()}, fake);
    EXPECT_EQ(takeCalls(), 12);  // decoding and the final test of each
    run({kRecordOpt, record(), kSkip, QStringLiteral("--level"), QStringLiteral("detailed"), arc()}, fake);
    EXPECT_EQ(takeCalls(), 0);

    EXPECT_EQ(Query(record(), "SELECT count(*), sum(ended IS NOT NULL) FROM runs"), QStringList{QStringLiteral("7|7")});
}

// A verdict taken from the record is headed like the check it stands for,
// also for a name that is not UTF-8 (shown read as CP932).
TEST_F(RecordRun, AReusedVerdictIsHeadedLikeTheCheck) {
    const QByteArray name = QFile::encodeName(arc()) + "/\x83\x65\x83\x58\x83\x67.lzh";  // CP932 for テスト
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "main=0\n", 7), 7);
    ::close(fd);
    const QStringList args{kRecordOpt, record(), kSkip, arc()};
    const QString checked = QString::fromUtf8(run(args, fakeProgram()).out).section(QLatin1Char('\n'), 0, 0);
    const QString reused = QString::fromUtf8(run(args, fakeProgram()).out).section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(checked.contains(QString::fromUtf16(u"テスト.lzh"))) << checked.toStdString();
    EXPECT_EQ(reused, checked);
}

TEST_F(RecordRun, AFlippedByteMakesExactlyThatArchiveBeChecked) {
    for (const char* f : {"lzh/good-lh5.lzh", "lzh/good-lh7.lzh", "arj/good-m1.arj", "cab/good-mszip.cab"}) {
        put(f, arc());
    }
    const QStringList args = Jsonl({kRecordOpt, record(), kSkip, QStringLiteral("--level"), QStringLiteral("detailed"),
                                    QStringLiteral("-j"), QStringLiteral("2"), arc()});
    ASSERT_EQ(run(args).status, 0);

    // One bit in the middle of one archive's compressed data; name, size and time as they were.
    const QString victim = arc() + QStringLiteral("/good-lh7.lzh");
    const QFileInfo before(victim);
    QByteArray bytes = ReadAll(victim);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x10);
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write(bytes);
        f.setFileTime(before.lastModified(), QFileDevice::FileModificationTime);
    }
    ASSERT_EQ(QFileInfo(victim).size(), before.size());

    const CliOutcome again = run(args);
    EXPECT_EQ(again.status, 1) << again.err.constData();
    const QList<QJsonObject> recs = Records(again.out);
    ASSERT_EQ(recs.size(), 4);
    for (const QJsonObject& o : recs) {
        const bool isVictim = o.value(QStringLiteral("path")).toString() == victim;
        EXPECT_EQ(o.value(QStringLiteral("from_record")).toBool(), !isVictim)
            << o.value(QStringLiteral("path")).toString().toStdString();
        EXPECT_EQ(o.value(QStringLiteral("passed")).toBool(), !isVictim);
    }
    // The record now says when it went bad.
    EXPECT_EQ(Query(record(),
                    "SELECT v.run, v.passed, v.from_record FROM verdicts v "
                    "WHERE CAST(v.path AS TEXT) LIKE '%good-lh7.lzh' ORDER BY v.id"),
              (QStringList{QStringLiteral("1|1|0"), QStringLiteral("2|0|0")}));
}

TEST_F(RecordRun, AMovedArchiveIsRecordedWithItsNewPlace) {
    const QString out = tmp.filePath(QStringLiteral("broken"));
    QDir().mkpath(out);
    const QString bad = put("lzh/bad-data-lh5.lzh", arc());
    put("lzh/good-lh5.lzh", arc());
    const CliOutcome r = run({kRecordOpt, record(), QStringLiteral("--level"), QStringLiteral("detailed"),
                              QStringLiteral("--move-to"), out, arc()});
    EXPECT_EQ(r.status, 1) << r.err.constData();
    ASSERT_FALSE(QFile::exists(bad));
    EXPECT_EQ(Query(record(), "SELECT CAST(path AS TEXT), CAST(moved_to AS TEXT), passed FROM verdicts ORDER BY id"),
              (QStringList{bad + QLatin1Char('|') + out + QStringLiteral("/bad-data-lh5.lzh|0"),
                           arc() + QStringLiteral("/good-lh5.lzh|NULL|1")}));
}

TEST_F(RecordRun, ARecordThatCannotBeUsedStopsTheRunAndIsLeftAsItWas) {
    const QString good = put("lzh/good-lh5.lzh", arc());
    ASSERT_EQ(run({kRecordOpt, record(), good}).status, 0);
    const QString busy = tmp.filePath(QStringLiteral("busy.db"));
    ASSERT_TRUE(QFile::copy(record(), busy));
    QByteArray damaged = ReadAll(record());
    for (qsizetype i = 200; i < damaged.size(); ++i) damaged[i] = static_cast<char>(i * 7);
    // SQLite would read the missing byte as a zero in a stored verdict.
    const QByteArray lastByteCut = ReadAll(record()).chopped(1);
    const QString foreign = tmp.filePath(QStringLiteral("notes.db"));
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(foreign).constData(), &db), SQLITE_OK);
        sqlite3_exec(db, "CREATE TABLE notes(t TEXT); INSERT INTO notes VALUES ('x')", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    const struct {
        const char* name;
        QString file;
        QByteArray bytes;  // written first when not empty
        const char* says;
    } cases[] = {
        {"damaged record", tmp.filePath(QStringLiteral("damaged.db")), damaged, "damaged"},
        {"record cut by its last byte", tmp.filePath(QStringLiteral("cut.db")), lastByteCut, "damaged"},
        {"text file", tmp.filePath(QStringLiteral("list.txt")), "a.lzh\nb.lzh\n", "not a record"},
        {"another program's database", foreign, {}, "not a record"},
        {"a record in use by another run", busy, {}, "in use"},
    };
    // The other run's lock, as a running tesselvar-check holds it.
    const int held = ::open(QFile::encodeName(busy).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    for (const auto& c : cases) {
        if (!c.bytes.isEmpty()) WriteAll(c.file, c.bytes);
        const QByteArray before = ReadAll(c.file);
        const CliOutcome r = run({kRecordOpt, c.file, good});
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_TRUE(r.err.contains(c.says)) << c.name << ": " << r.err.constData();
        EXPECT_TRUE(r.out.isEmpty()) << c.name << ": nothing is checked";
        EXPECT_EQ(ReadAll(c.file), before) << c.name;
    }
    ::close(held);
    EXPECT_EQ(run({kRecordOpt, busy, good}).status, 0);
}

// A good record that the user cannot write is refused for what it is, not as damaged.
TEST_F(RecordRun, ARecordThatCannotBeWrittenSaysWhy) {
    const QString good = put("lzh/good-lh5.lzh", arc());
    const QString folder = tmp.filePath(QStringLiteral("records"));
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/verdicts.db");
    ASSERT_EQ(run({kRecordOpt, file, good}).status, 0);
    ASSERT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("verdicts.db")});
    // Root may write anything: the checker then runs as another user.
    const bool root = ::geteuid() == 0;
    for (const QString& d : {tmp.path(), arc(), config()}) ::chmod(QFile::encodeName(d).constData(), 0755);
    ::chmod(QFile::encodeName(good).constData(), 0644);
    const struct {
        const char* name;
        mode_t folderMode;
        mode_t fileMode;
        const char* says;
    } cases[] = {
        {"folder not writable", 0555, 0666, "its folder"},
        {"file not writable", 0777, 0444, "the file is not writable"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.folderMode), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), c.fileMode), 0);
        const QByteArray before = ReadAll(file);
        QStringList args{kRecordOpt, file, good};
        QString program = QStringLiteral(TESSEL_CHECK_PROGRAM);
        if (root) {
            args = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                               QStringLiteral("--clear-groups"), program} +
                   args;
            program = QStringLiteral("setpriv");
        }
        const CliOutcome r = run(args, program);
        EXPECT_EQ(r.status, 2) << c.name << ": " << r.err.constData();
        EXPECT_TRUE(r.err.contains(c.says)) << c.name << ": " << r.err.constData();
        EXPECT_FALSE(r.err.contains("damaged")) << c.name;
        EXPECT_TRUE(r.out.isEmpty()) << c.name << ": nothing is checked";
        EXPECT_EQ(ReadAll(file), before) << c.name;
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("verdicts.db")})
            << c.name;
    }
    ::chmod(QFile::encodeName(folder).constData(), 0755);
}

TEST_F(RecordRun, ARunKilledInTheMiddleLeavesARecordTheNextRunOpens) {
    const QString fake = fakeProgram();
    const int total = 600;
    for (int i = 0; i < total; ++i) {
        // The last archive holds the run until the test has killed it.
        WriteAll(arc() + QStringLiteral("/a%1.lzh").arg(i, 4, 10, QLatin1Char('0')),
                 "main=0\n#" + QByteArray::number(i) + (i == total - 1 ? "\nhold=1\n" : "\n"));
    }
    const QString hold = tmp.filePath(QStringLiteral("hold"));
    WriteAll(hold, "x");
    QProcess p;
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("TESSEL_FAKE_MODULE_HOLD"), hold);
    p.setProcessEnvironment(env);
    p.start(fake, {QStringLiteral("-j"), QStringLiteral("1"), kRecordOpt, record(), kSkip, arc()});
    ASSERT_TRUE(p.waitForStarted());
    // Killed once a batch is written.
    int written = 0;
    for (int wait = 0; wait < 1000 && written == 0; ++wait) {
        QThread::msleep(20);
        if (QFile::exists(record())) written = Query(record(), "SELECT count(*) FROM verdicts").value(0).toInt();
    }
    ASSERT_EQ(::kill(static_cast<pid_t>(p.processId()), SIGKILL), 0);
    p.waitForFinished();
    QFile::remove(hold);
    ASSERT_GT(written, 0);

    EXPECT_EQ(Query(record(), "PRAGMA integrity_check"), QStringList{QStringLiteral("ok")});
    const QStringList cut = Query(record(), "SELECT count(*) FROM verdicts");
    const int kept = cut.value(0).toInt();
    EXPECT_GE(kept, written);
    EXPECT_LT(kept, total);

    const CliOutcome next =
        run(Jsonl({QStringLiteral("-j"), QStringLiteral("1"), kRecordOpt, record(), kSkip, arc()}), fake);
    EXPECT_EQ(next.status, 0) << next.err.constData();
    int fromRecord = 0;
    for (const QJsonObject& o : Records(next.out)) fromRecord += o.value(QStringLiteral("from_record")).toBool();
    EXPECT_EQ(fromRecord, kept);  // what the cut run wrote is used; the rest is checked
    EXPECT_EQ(Query(record(), "SELECT id, ended IS NULL FROM runs ORDER BY id"),
              (QStringList{QStringLiteral("1|1"), QStringLiteral("2|0")}));
}

TEST_F(RecordRun, AStoppedRunKeepsWhatItReportedAndStaysMarkedAsCutOff) {
    const QString fake = fakeProgram();
    const int total = 40;
    for (int i = 0; i < total; ++i) {
        WriteAll(arc() + QStringLiteral("/a%1.lzh").arg(i, 4, 10, QLatin1Char('0')),
                 "main=0\n#" + QByteArray::number(i) + (i == total - 1 ? "\nhold=1\n" : "\n"));
    }
    const QString hold = tmp.filePath(QStringLiteral("hold"));
    WriteAll(hold, "x");
    QProcess p;
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("TESSEL_FAKE_MODULE_HOLD"), hold);
    p.setProcessEnvironment(env);
    p.start(fake, Jsonl({QStringLiteral("-j"), QStringLiteral("2"), kRecordOpt, record(), arc()}));
    ASSERT_TRUE(p.waitForStarted());
    // Stopped while the last archive is being checked.
    QByteArray out;
    for (int wait = 0; wait < 1000 && out.count('\n') < total - 1; ++wait) {
        p.waitForReadyRead(20);
        out += p.readAllStandardOutput();
    }
    ASSERT_EQ(out.count('\n'), total - 1);
    ASSERT_EQ(::kill(static_cast<pid_t>(p.processId()), SIGTERM), 0);
    ASSERT_TRUE(p.waitForFinished(30000));
    QFile::remove(hold);
    out += p.readAllStandardOutput();

    const int reported = static_cast<int>(Records(out).size());
    EXPECT_GE(reported, total - 1);
    EXPECT_EQ(Query(record(), "SELECT count(*) FROM verdicts").value(0).toInt(), reported);
    EXPECT_EQ(Query(record(), "SELECT ended IS NULL FROM runs"), QStringList{QStringLiteral("1")});
    EXPECT_EQ(run({kRecordOpt, record(), arc()}, fake).status, 0);
}

// A module that crashes or never returns on one archive among many costs that
// archive only, in every mode that checks in workers: the report is whole and
// in order, nothing it should not move is moved, and the record's run is closed.
TEST_F(RecordRun, AModuleThatCrashesOrHangsOnOneArchiveCostsOnlyThatArchive) {
    const QString fake = fakeProgram();
    struct Fault {
        const char* name;
        QByteArray script;
        QStringList args;
        QString note;  // what the lost archive's note says
    };
    const Fault faults[] = {
        {"crash", "crash=1\n", {}, QStringLiteral("ended by signal 11")},
        {"hang", "hang=1\n", {QStringLiteral("--stall-timeout"), QStringLiteral("1")}, QStringLiteral("no progress")},
    };
    const int total = 3000;
    const int faulty = 1234;
    // Built with AddressSanitizer, a crash would end the worker as its report and
    // exit status 1; the module's crash is to reach the checker as the signal it is.
    const QByteArray asan = qgetenv("ASAN_OPTIONS");
    extraEnvironment.emplace_back(
        QStringLiteral("ASAN_OPTIONS"),
        QString::fromLatin1(asan.isEmpty() ? QByteArray("handle_segv=0") : asan + ":handle_segv=0"));
    for (const Fault& fault : faults) {
        for (const QStringList& jobs : {QStringList{}, QStringList{QStringLiteral("-j"), QStringLiteral("2")}}) {
            const QString what = QLatin1String(fault.name) + QLatin1Char(' ') + jobs.join(QLatin1Char(' '));
            SCOPED_TRACE(what.toStdString());
            const QString dir =
                tmp.filePath(QStringLiteral("run-%1%2").arg(QLatin1String(fault.name), jobs.join(QString())));
            const QString from = dir + QStringLiteral("/arc");
            const QString to = dir + QStringLiteral("/out");
            QDir().mkpath(from);
            QDir().mkpath(to);
            QStringList paths;
            for (int i = 0; i < total; ++i) {
                paths << from + QStringLiteral("/a%1.lzh").arg(i, 4, 10, QLatin1Char('0'));
                // Every 100th needs attention and is moved; so would the faulty one be, were it checked.
                const QByteArray script = i % 100 == 7 || i == faulty ? "main=32780\n" : "main=0\n";
                WriteAll(paths.last(), script + (i == faulty ? fault.script : QByteArray()));
            }
            const QString verdicts = dir + QStringLiteral("/verdicts.db");
            const CliOutcome r = run(jobs + fault.args +
                                         Jsonl({QStringLiteral("--level"), QStringLiteral("detailed"),
                                                QStringLiteral("--move-to"), to, kRecordOpt, verdicts, from}),
                                     fake);
            EXPECT_EQ(r.status, 3) << r.err.constData();
            const QList<QJsonObject> recs = Records(r.out);
            ASSERT_EQ(recs.size(), total);
            for (int i = 0; i < total; ++i) {
                const QJsonObject& o = recs[i];
                ASSERT_EQ(o.value(QStringLiteral("path")).toString(), paths[i]);
                const bool moved = i % 100 == 7;
                if (i == faulty) {
                    EXPECT_FALSE(o.value(QStringLiteral("completed")).toBool());
                    EXPECT_FALSE(o.value(QStringLiteral("moved")).toBool());
                    EXPECT_TRUE(o.value(QStringLiteral("note")).toString().contains(fault.note))
                        << o.value(QStringLiteral("note")).toString().toStdString();
                    EXPECT_TRUE(QFile::exists(paths[i]));
                } else {
                    EXPECT_TRUE(o.value(QStringLiteral("completed")).toBool()) << i;
                    EXPECT_EQ(o.value(QStringLiteral("moved")).toBool(), moved) << i;
                    EXPECT_EQ(QFile::exists(paths[i]), !moved) << i;
                }
            }
            EXPECT_EQ(QDir(to).entryList(QDir::Files).size(), total / 100);
            EXPECT_EQ(Query(verdicts, "SELECT count(*), count(moved_to) FROM verdicts"),
                      QStringList{QStringLiteral("%1|%2").arg(total - 1).arg(total / 100)});
            EXPECT_EQ(Query(verdicts, "SELECT ended IS NOT NULL FROM runs"), QStringList{QStringLiteral("1")});
        }
    }
}

}  // namespace
}  // namespace tessel::testing
