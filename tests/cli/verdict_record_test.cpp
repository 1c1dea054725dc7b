// The record of verdicts and the content hash, on files in a temporary directory.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <sqlite3.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>

#include "platform/content_hash.h"
#include "cli/verdict_record.h"

namespace tessel::cli {
namespace {

// Reads the whole file in one go. A file that cannot be opened, a missing one included, reads as
// an empty array, so before-and-after comparisons treat missing and empty alike.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates and rewrites the file. The ASSERT inside this void helper returns only from the
// helper, so a failed open is reported but the calling test carries on.
void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Plain SQL on a database file, for building foreign files and reading what was written.
void Sql(const QString& file, const char* sql) {
    // sqlite3_open creates the file when it does not exist, which is how the foreign and stamped
    // databases below are made. Any error text from sqlite3_exec is added to the failure message
    // and then freed. The connection is closed on every path past the open, so no handle of this
    // helper is still open when the record later opens the same file.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

// The hash of a text is the 128-bit XXH3 of its bytes in canonical byte order, copied into the
// first h.size() bytes of a zeroed ContentHash. Equal texts give equal hashes, so a lookup with
// HashOf("49") finds the row that was built from the number 49.
platform::ContentHash HashOf(const char* text) {
    platform::ContentHash h{};
    const XXH128_hash_t v = XXH3_128bits(text, std::strlen(text));
    XXH128_canonical_t c;
    XXH128_canonicalFromHash(&c, v);
    std::memcpy(h.data(), c.digest, h.size());
    return h;
}

// Format is always "LZH" and verdict always "v". Only passed is derived, from result alone: 0 and
// 3 lie within 0..32767 and pass, while -1 and 32780 do not.
VerdictRow Row(const char* path, const platform::ContentHash& hash, int level, int result) {
    VerdictRow r;
    r.path = path;
    r.hash = hash;
    r.format = QStringLiteral("LZH");
    r.level = level;
    r.result = result;
    r.passed = result >= 0 && result <= 32767;
    r.verdict = QStringLiteral("v");
    return r;
}

class RecordTest : public ::testing::Test {
protected:
    QString file() const { return tmp.filePath(QStringLiteral("record.db")); }

    // One finished run with the given rows, made by version "1".
    void Run(const std::vector<VerdictRow>& rows, const char* version = "1") {
        // Opens the record for a run, begins it at level 2 with fixed options, adds each row in
        // order and ends the run. The first non-empty error string fails the test and ends this
        // helper.
        auto opened = VerdictRecord::OpenForRun(file());
        ASSERT_TRUE(opened.record) << opened.error.toStdString();
        ASSERT_EQ(opened.record->BeginRun(2, QStringLiteral("--level detailed"), QString::fromLatin1(version)),
                  QString());
        for (const VerdictRow& r : rows) ASSERT_EQ(opened.record->Add(r), QString());
        ASSERT_EQ(opened.record->EndRun(), QString());
    }

    // Made anew with each test's fixture, so every test starts with no record file.
    QTemporaryDir tmp;
};

TEST_F(RecordTest, FindsOnlyAPassAtTheSameOrAStricterLevelThatNoLaterFailureContradicts) {
    // Six distinct hashes, one per situation in the table below; unknown is never written to the
    // record.
    const platform::ContentHash detailedPass = HashOf("a"), normalPass = HashOf("b"), laterFailed = HashOf("c"),
                                failedThenPassed = HashOf("d"), unknown = HashOf("e"), noModule = HashOf("f");
    // Clearing format marks a row that no module checked; its result of -1 also makes passed
    // false.
    VerdictRow notChecked = Row("/f.lzh", noModule, 2, -1);
    notChecked.format.clear();
    // First run, version "1": a passes at level 2, b passes at level 1, c passes at level 2, d
    // fails with 32780, and f has no module.
    Run({Row("/a.lzh", detailedPass, 2, 0), Row("/b.lzh", normalPass, 1, 0), Row("/c.lzh", laterFailed, 2, 0),
         Row("/d.lzh", failedThenPassed, 2, 32780), notChecked});
    // The second run adds later rows for the same hashes: c now fails at level 1, and d passes
    // with result 3.
    Run({Row("/c.lzh", laterFailed, 1, 32780), Row("/d.lzh", failedThenPassed, 2, 3)});

    // Opened only after both runs have ended.
    auto opened = VerdictRecord::OpenForLookup(file());
    ASSERT_TRUE(opened.record) << opened.error.toStdString();
    VerdictRecord& rec = *opened.record;
    // Each case gives the hash, the lowest level the caller accepts, the program version asked
    // for, and the result the found row must carry; nullopt means nothing may be found.
    const struct {
        const char* name;
        platform::ContentHash hash;
        int minLevel;
        const char* version;
        std::optional<int> result;
    } cases[] = {
        {"detailed pass serves a normal run", detailedPass, 1, "1", 0},
        {"detailed pass serves a detailed run", detailedPass, 2, "1", 0},
        {"normal pass does not serve a detailed run", normalPass, 2, "1", std::nullopt},
        {"a later failure wins", laterFailed, 0, "1", std::nullopt},
        {"a later pass wins, skipped count kept", failedThenPassed, 2, "1", 3},
        {"never seen", unknown, 0, "1", std::nullopt},
        {"another program version", detailedPass, 0, "2", std::nullopt},
        {"no module ran", noModule, 0, "1", std::nullopt},
    };
    for (const auto& c : cases) {
        // Traced for "normal pass does not serve a detailed run": b's only row is a pass at level
        // 1, below minLevel 2, so nothing is found. For "a later failure wins", c's level-2 pass
        // is outweighed by the later level-1 failure even at minLevel 0.
        const auto found = rec.FindPassing(c.hash, c.minLevel, QString::fromLatin1(c.version));
        EXPECT_EQ(found.has_value(), c.result.has_value()) << c.name;
        if (found && c.result) {
            EXPECT_EQ(found->result, *c.result) << c.name;
            EXPECT_EQ(found->format, QStringLiteral("LZH")) << c.name;
            // A found row must also carry its format and a non-empty started value.
            EXPECT_FALSE(found->started.isEmpty()) << c.name;
        }
    }
}

TEST_F(RecordTest, RefusesFilesThatAreNotRecordsAndLeavesThemUnchanged) {
    // Our own record, with a page of its data overwritten.
    {
        // 400 rows of distinct paths and hashes make the record larger than four 4096-byte pages,
        // as the check below asserts.
        std::vector<VerdictRow> many;
        for (int i = 0; i < 400; ++i) {
            many.push_back(Row(QByteArray("/archive-number-" + QByteArray::number(i) + ".lzh").constData(),
                               HashOf(QByteArray::number(i).constData()), 2, 0));
        }
        Run(many);
        // TRUNCATE moves everything from the write-ahead log into the file and empties the log, so
        // the bytes read next are the whole record.
        Sql(file(), "PRAGMA wal_checkpoint(TRUNCATE)");
    }
    const QByteArray whole = ReadAll(file());
    // With more than four pages, the overwritten third page (bytes 8192 to 12287) lies inside the
    // data, and the file still continues after it.
    ASSERT_GT(whole.size(), 4 * 4096);
    QByteArray damaged = whole;
    // Each byte of that page is replaced by a pattern that varies with its offset, so the page no
    // longer holds what SQLite wrote.
    for (int i = 0; i < 4096; ++i) damaged[2 * 4096 + i] = static_cast<char>(0xA5 ^ i);
    // The first half of the file only.
    const QByteArray cut = whole.left(whole.size() / 2);
    // One byte short: SQLite reads the missing byte as zero, and its quick check passes.
    const QByteArray lastByteCut = whole.left(whole.size() - 1);

    const QString foreign = tmp.filePath(QStringLiteral("foreign.db"));
    // A valid database that lacks the record's tables.
    Sql(foreign, "CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES ('mine')");
    const QString newer = tmp.filePath(QStringLiteral("newer.db"));
    // Adds an empty run to the record made above and copies the whole file. Setting user_version
    // to 99 then gives the copy a layout number above the record's own.
    Run({});
    ASSERT_TRUE(QFile::copy(file(), newer));
    Sql(newer, "PRAGMA user_version = 99");
    const QString stamped = tmp.filePath(QStringLiteral("stamped.db"));
    // Opening creates an otherwise empty database; only the application_id in its header is set.
    Sql(stamped, "PRAGMA application_id = 1234");

    // The 16-byte header string that SQLite files begin with, followed by 200 bytes that do not
    // form a database.
    QByteArray sqliteHeaderOnly("SQLite format 3\0", 16);
    sqliteHeaderOnly += QByteArray(200, '\x01');
    const struct {
        const char* name;
        QString path;
        QByteArray bytes;  // written first when not empty
    } cases[] = {
        {"damaged page", tmp.filePath(QStringLiteral("damaged.db")), damaged},
        {"cut short", tmp.filePath(QStringLiteral("cut.db")), cut},
        {"cut by its last byte", tmp.filePath(QStringLiteral("last.db")), lastByteCut},
        {"text file", tmp.filePath(QStringLiteral("notes.txt")), "line one\nline two\n"},
        {"short file", tmp.filePath(QStringLiteral("short.db")), "SQLite format 3"},
        {"garbage after a database header", tmp.filePath(QStringLiteral("garbage.db")), sqliteHeaderOnly},
        {"another program's database", foreign, {}},
        {"another program's mark", stamped, {}},
        {"a newer layout", newer, {}},
    };
    // Cases with bytes are written first; the others were built above as files.
    for (const auto& c : cases) {
        if (!c.bytes.isEmpty()) WriteAll(c.path, c.bytes);
        const QByteArray before = ReadAll(c.path);
        // The directory listing is taken too, so a journal or log file left beside the case would
        // show up as a difference.
        const QStringList around = QDir(tmp.path()).entryList(QDir::Files);
        auto opened = VerdictRecord::OpenForRun(c.path);
        EXPECT_FALSE(opened.record) << c.name;
        // Each refusal must say the file was left unchanged. The pointer is released before the
        // files are compared, so anything written on closing would be caught.
        EXPECT_TRUE(opened.error.contains(QStringLiteral("unchanged"))) << c.name << ": " << opened.error.toStdString();
        opened.record.reset();
        EXPECT_EQ(ReadAll(c.path), before) << c.name;
        EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files), around) << c.name << ": no journal left behind";
    }
}

// Every file of a database: the file itself and what SQLite keeps beside it.
std::map<QString, QByteArray> Files(const QDir& dir) {
    // Every regular file of dir, hidden ones included, keyed by name. A created, deleted or
    // altered log, shared-memory or journal file makes two snapshots differ.
    std::map<QString, QByteArray> files;
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) files[name] = ReadAll(dir.filePath(name));
    return files;
}

TEST_F(RecordTest, AnotherProgramsWalDatabaseIsNeitherMergedNorTouched) {
    // Its file alone holds no table and no mark: everything is still in its
    // write-ahead log, as while the other program runs (or after it was killed).
    const QString foreign = tmp.filePath(QStringLiteral("notes.db"));
    // The other program's database is built by hand rather than through Sql, so its connection can
    // be told not to checkpoint.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(foreign).constData(), &db), SQLITE_OK);
    // Without NO_CKPT_ON_CLOSE, the last close would copy the log into the file, and the file
    // would then show the table.
    ASSERT_EQ(sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode=WAL; CREATE TABLE notes(t TEXT); INSERT INTO notes VALUES ('mine');"
                           "PRAGMA user_version=7",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // After the close, the table and user_version 7 exist only in the -wal file, as the next two
    // checks confirm.
    sqlite3_close(db);
    ASSERT_TRUE(QFile::exists(foreign + QStringLiteral("-wal")));
    ASSERT_TRUE(QFile::exists(foreign + QStringLiteral("-shm")));

    // Named directly, and through a link from another folder (SQLite looks beside the file the link leads to).
    const QString elsewhere = tmp.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    const QString link = elsewhere + QStringLiteral("/record.db");
    // The link sits in a folder with no other file, so anything the record's opening created
    // beside the link would appear there.
    ASSERT_TRUE(QFile::link(foreign, link));
    // One snapshot of the temporary directory serves both names, since neither opening may change
    // it.
    const auto before = Files(QDir(tmp.path()));
    for (const QString& name : {foreign, link}) {
        auto opened = VerdictRecord::OpenForRun(name);
        EXPECT_FALSE(opened.record) << name.toStdString();
        EXPECT_TRUE(opened.error.contains(QStringLiteral("another program"))) << opened.error.toStdString();
        opened.record.reset();
        EXPECT_EQ(Files(QDir(tmp.path())), before) << name.toStdString();
        // The link's folder must still hold the link alone: no -wal, -shm or journal beside it.
        EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden | QDir::System),
                  QStringList{QStringLiteral("record.db")});
    }
}

// A run of ours killed after it wrote: its verdicts are still in the write-ahead log.
void KilledRun(const QString& file, const std::vector<VerdictRow>& rows) {
    // The run happens in a child process so it can end with _exit. Because the function never
    // returns, no destructor runs, and with it no close of the record.
    const pid_t child = ::fork();
    if (child == 0) {
        auto opened = VerdictRecord::OpenForRun(file);
        // ok is false when the open failed or BeginRun returned an error; the parent then sees
        // exit status 1.
        const bool ok = opened.record && opened.record->BeginRun(2, {}, QStringLiteral("1")).isEmpty();
        for (const VerdictRow& r : rows) opened.record->Add(r);
        // Flush commits what was added, so the rows are in the log before the process ends.
        opened.record->Flush();
        ::_exit(ok ? 0 : 1);  // no clean close: nothing is merged into the file
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must have exited normally with status 0, that is, it opened the record and began
    // the run.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(RecordTest, AKilledRunsLogIsUsedButAFileCutUnderItIsNot) {
    // 50 rows, hashed from "0" through "49".
    std::vector<VerdictRow> rows;
    for (int i = 0; i < 50; ++i) {
        rows.push_back(Row(QByteArray("/a" + QByteArray::number(i) + ".lzh").constData(),
                           HashOf(QByteArray::number(i).constData()), 2, 0));
    }
    // Two killed runs: one on the usual record, and one on a file that is cut afterwards.
    const QString cut = tmp.filePath(QStringLiteral("cut.db"));
    KilledRun(file(), rows);
    KilledRun(cut, rows);
    // The log still existing shows that the child ended without merging it.
    ASSERT_TRUE(QFile::exists(file() + QStringLiteral("-wal")));

    // Whole: the next run takes it, with what the killed one wrote.
    {
        auto opened = VerdictRecord::OpenForRun(file());
        ASSERT_TRUE(opened.record) << opened.error.toStdString();
        // HashOf("49") is the last row the killed run added, so finding it shows the next run read
        // what the log held.
        EXPECT_TRUE(opened.record->FindPassing(HashOf("49"), 2, QStringLiteral("1")));
    }
    // The file without its last byte, its log whole: refused, all left as it was.
    {
        // One byte is cut from the end of the main file only; its log stays whole.
        QFile f(cut);
        ASSERT_TRUE(f.resize(f.size() - 1));
    }
    // The cut file, its log and its shared-memory file move to a folder of their own, so the
    // snapshot covers exactly these three.
    QDir().mkpath(tmp.filePath(QStringLiteral("alone")));
    for (const char* suffix : {"", "-wal", "-shm"}) {
        ASSERT_TRUE(QFile::rename(cut + QLatin1String(suffix),
                                  tmp.filePath(QStringLiteral("alone/cut.db") + QLatin1String(suffix))));
    }
    const QDir alone(tmp.filePath(QStringLiteral("alone")));
    const auto before = Files(alone);
    // Refused with "damaged", and the three files must stay byte for byte as they were.
    auto opened = VerdictRecord::OpenForRun(alone.filePath(QStringLiteral("cut.db")));
    EXPECT_FALSE(opened.record);
    EXPECT_TRUE(opened.error.contains(QStringLiteral("damaged"))) << opened.error.toStdString();
    opened.record.reset();
    EXPECT_EQ(Files(alone), before);
}

// The log of a killed run, damaged in several ways: where frames written whole
// stand behind the damage, what they committed would be lost without a word,
// so the record is refused and left as it is; a tail cut off while being
// written costs only the transaction it held.
TEST_F(RecordTest, ADamagedLogIsRefusedAndATornTailCostsItsLastCommit) {
    // 1024 rows, enough for the log to hold at least the eight frames asserted below.
    std::vector<VerdictRow> rows;
    for (int i = 0; i < 1024; ++i) {
        rows.push_back(Row(QByteArray("/a" + QByteArray::number(i) + ".lzh").constData(),
                           HashOf(QByteArray::number(i).constData()), 2, 0));
    }
    // Each case damages a fresh killed run's log through harm, which receives the log's bytes and
    // the size of one frame, and states whether the record must be refused.
    struct Case {
        const char* name;
        std::function<void(QByteArray& wal, qsizetype frame)> harm;
        bool refused;
    };
    // Offsets follow SQLite's log layout: a 32-byte header, then frames made of a 24-byte frame
    // header and one page. 32 + 3 * f starts the fourth frame, so + 24 + 100 is byte 100 of its
    // page, and + 17 falls in its frame header's checksum. 32 + 24 + 7 is byte 7 of the first
    // page, and byte 12 lies in the log header. Chopping f / 2 bytes tears the last frame in half.
    const Case cases[] = {
        {"a byte of a middle frame's page", [](QByteArray& w, qsizetype f) { w[32 + 3 * f + 24 + 100] ^= 0x01; }, true},
        {"a byte of a middle frame's checksum", [](QByteArray& w, qsizetype f) { w[32 + 3 * f + 17] ^= 0x40; }, true},
        {"a byte of the first frame", [](QByteArray& w, qsizetype) { w[32 + 24 + 7] ^= 0x01; }, true},
        {"a byte of the log's header", [](QByteArray& w, qsizetype) { w[12] ^= 0x01; }, true},
        {"the last frame cut off", [](QByteArray& w, qsizetype f) { w.chop(f / 2); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs in its own folder named after it, so the killed runs never share a
        // record.
        const QDir dir(tmp.filePath(QString::fromLatin1(c.name)));
        QDir().mkpath(dir.path());
        const QString db = dir.filePath(QStringLiteral("record.db"));
        KilledRun(db, rows);
        const QString walName = db + QStringLiteral("-wal");
        QByteArray wal = ReadAll(walName);
        ASSERT_GT(wal.size(), 32);
        // The page size is the big-endian 32-bit value at offset 8 of the log header; with
        // 4096-byte pages, a frame is 4120 bytes.
        const qsizetype pageSize = qFromBigEndian<quint32>(wal.constData() + 8);
        const qsizetype frame = 24 + pageSize;
        // At least eight whole frames, so the fourth frame damaged above lies in the middle, with
        // frames after it.
        ASSERT_GE((wal.size() - 32) / frame, 8);
        c.harm(wal, frame);
        WriteAll(walName, wal);
        // Taken after the damage, so a refusal must leave the damaged log exactly as written.
        const auto before = Files(dir);
        auto opened = VerdictRecord::OpenForRun(db);
        if (c.refused) {
            EXPECT_FALSE(opened.record);
            EXPECT_TRUE(opened.error.contains(QStringLiteral("damaged"))) << opened.error.toStdString();
            opened.record.reset();
            EXPECT_EQ(Files(dir), before);
        } else {
            // A torn last frame costs only the transaction it held: the row from 767 must be
            // found, and the row from 1023, the last one added, must be gone.
            ASSERT_TRUE(opened.record) << opened.error.toStdString();
            EXPECT_TRUE(opened.record->FindPassing(HashOf("767"), 2, QStringLiteral("1")));
            EXPECT_FALSE(opened.record->FindPassing(HashOf("1023"), 2, QStringLiteral("1")));
        }
    }
}

// During a long run the log is copied into the file itself now and then, so a
// log lost later costs only what came after.
TEST_F(RecordTest, CheckpointsPutCommittedVerdictsIntoTheFileItself) {
    const QString copy = tmp.filePath(QStringLiteral("copy.db"));
    // With an interval of 60000, no checkpoint comes during the ten adds, so the copy holds 0
    // rows. With 0, the committed rows reach the file and the copy holds all 10.
    for (const qint64 interval : {qint64{60000}, qint64{0}}) {
        // Both files are removed so that each interval starts a new record.
        QFile::remove(file());
        QFile::remove(copy);
        auto opened = VerdictRecord::OpenForRun(file());
        ASSERT_TRUE(opened.record);
        opened.record->setCheckpointInterval(interval);
        ASSERT_EQ(opened.record->BeginRun(2, {}, QStringLiteral("1")), QString());
        for (int i = 0; i < 10; ++i) ASSERT_EQ(opened.record->Add(Row("/a.lzh", HashOf("a"), 2, 0)), QString());
        // After this Flush, the count below expects the rows in the main file when the interval is
        // 0.
        ASSERT_EQ(opened.record->Flush(), QString());
        ASSERT_TRUE(QFile::copy(file(), copy));  // the file alone, as if its log were lost
        sqlite3* db = nullptr;
        // Opened read-only, so reading the copy creates or changes nothing in it.
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(copy).constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM verdicts", -1, &s, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(s, 0), interval == 0 ? 10 : 0) << interval;
        sqlite3_finalize(s);
        sqlite3_close(db);
    }
}

TEST_F(RecordTest, AnEmptyFileOrAnEmptyDatabaseBecomesARecord) {
    // A zero-byte file is taken as a new record; Run asserts that every step succeeds.
    WriteAll(file(), {});
    Run({Row("/a.lzh", HashOf("a"), 2, 0)});
    const QString empty = tmp.filePath(QStringLiteral("empty.db"));
    // Setting user_version creates a database file that has a header but no tables.
    Sql(empty, "PRAGMA user_version = 0");  // a database with nothing in it
    auto opened = VerdictRecord::OpenForRun(empty);
    EXPECT_TRUE(opened.record) << opened.error.toStdString();
    // The row written into the formerly empty file is found at the same level and version.
    auto lookup = VerdictRecord::OpenForLookup(file());
    ASSERT_TRUE(lookup.record);
    EXPECT_TRUE(lookup.record->FindPassing(HashOf("a"), 2, QStringLiteral("1")));
}

TEST_F(RecordTest, OneRunAtATime) {
    // While the first run holds the record, a second OpenForRun on the same file is refused with
    // "in use".
    auto first = VerdictRecord::OpenForRun(file());
    ASSERT_TRUE(first.record);
    auto second = VerdictRecord::OpenForRun(file());
    EXPECT_FALSE(second.record);
    EXPECT_TRUE(second.error.contains(QStringLiteral("in use"))) << second.error.toStdString();
    // Lookups (the workers of the running check) are not held back.
    ASSERT_EQ(first.record->BeginRun(1, {}, QStringLiteral("1")), QString());
    EXPECT_TRUE(VerdictRecord::OpenForLookup(file()).record);
    // Releasing the first record frees the file for the next run.
    first.record.reset();
    EXPECT_TRUE(VerdictRecord::OpenForRun(file()).record);
}

TEST_F(RecordTest, UnwrittenBatchIsCommittedWhenTheRecordCloses) {
    {
        // The record is destroyed at the end of this block with one row added and no EndRun.
        auto opened = VerdictRecord::OpenForRun(file());
        ASSERT_TRUE(opened.record);
        ASSERT_EQ(opened.record->BeginRun(2, {}, QStringLiteral("1")), QString());
        ASSERT_EQ(opened.record->Add(Row("/a.lzh", HashOf("a"), 2, 0)), QString());
        // No EndRun: the run was cut short, but what it checked is kept.
    }
    // A later lookup still finds the row, so closing committed the batch.
    auto lookup = VerdictRecord::OpenForLookup(file());
    ASSERT_TRUE(lookup.record);
    EXPECT_TRUE(lookup.record->FindPassing(HashOf("a"), 2, QStringLiteral("1")));
}

}  // namespace
}  // namespace tessel::cli
