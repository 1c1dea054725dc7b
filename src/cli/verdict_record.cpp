#include "cli/verdict_record.h"

#include <QFile>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "cli/record_file.h"
#include "util/regular_file.h"

namespace tessel::cli {

namespace {

// "TSLV": tells our records from every other SQLite database.
constexpr int32_t kApplicationId = 0x54534C56;
constexpr int kSchemaVersion = 1;

constexpr const char* kSchema = R"sql(
CREATE TABLE runs(
  id      INTEGER PRIMARY KEY,
  started TEXT NOT NULL,             -- UTC, 'YYYY-MM-DD HH:MM:SS'
  ended   TEXT,                      -- NULL: the run was cut off
  level   INTEGER NOT NULL,          -- 0 simple, 1 normal, 2 detailed
  options TEXT NOT NULL,
  version TEXT NOT NULL              -- of the program
);
CREATE TABLE verdicts(
  id          INTEGER PRIMARY KEY,
  run         INTEGER NOT NULL REFERENCES runs(id),
  path        BLOB NOT NULL,         -- the file name's bytes
  size        INTEGER,
  mtime       INTEGER,               -- nanoseconds since the epoch
  device      INTEGER,
  inode       INTEGER,
  hash        BLOB,                  -- XXH3-128 of the content, 16 bytes; NULL when not read whole
  format      TEXT,                  -- LZH, ZIP, ARJ, CAB; NULL when no module ran
  level       INTEGER NOT NULL,
  result      INTEGER NOT NULL,
  verdict     TEXT NOT NULL,
  passed      INTEGER NOT NULL,      -- 1 when the archive is whole
  from_record INTEGER NOT NULL,      -- 1 when taken from an earlier verdict on the same content
  moved_to    BLOB                   -- where the archive was moved, NULL when it stayed
);
CREATE INDEX verdicts_by_hash ON verdicts(hash);
CREATE INDEX verdicts_by_path ON verdicts(path);
)sql";

constexpr const char* kInsert =
    "INSERT INTO verdicts(run, path, size, mtime, device, inode, hash, format, level, result, verdict, passed, "
    "from_record, moved_to) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";

// A failure at any level after the pass means the content did not always pass.
constexpr const char* kFind =
    "SELECT v.passed, v.format, v.level, v.result, r.started FROM verdicts v JOIN runs r ON r.id = v.run "
    "WHERE v.hash = ?1 AND r.version = ?3 AND (v.passed = 0 OR v.level >= ?2) ORDER BY v.id DESC LIMIT 1";

QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

QString Text(sqlite3_stmt* s, int column) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return t ? QString::fromUtf8(t) : QString();
}

void BindText(sqlite3_stmt* s, int i, const QString& text) {
    const QByteArray u = text.toUtf8();
    sqlite3_bind_text(s, i, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
}

void BindBlobOrNull(sqlite3_stmt* s, int i, const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        sqlite3_bind_null(s, i);
    } else {
        sqlite3_bind_blob(s, i, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    }
}

// A connection that only reads: immutable, the file alone is read (no locks,
// no log, nothing created beside it); otherwise SQLite reads the log too.
sqlite3* OpenReadOnly(const QString& file, bool immutable) {
    const QByteArray uri =
        "file:" + QFile::encodeName(file).toPercentEncoding("/") + (immutable ? "?mode=ro&immutable=1" : "?mode=ro");
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    return db;
}

// The first column of the first row of a query, or the error as text.
QString FirstText(sqlite3* db, const char* sql, bool* ok = nullptr) {
    sqlite3_stmt* s = nullptr;
    QString text;
    const bool row = sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW;
    text = row ? Text(s, 0) : QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(s);
    if (ok) *ok = row;
    return text;
}

bool HasSchemaObjects(const QString& file) {
    sqlite3* db = OpenReadOnly(file, true);
    bool ok = false;
    const QString count = db ? FirstText(db, "SELECT count(*) FROM sqlite_schema", &ok) : QString();
    sqlite3_close_v2(db);
    return !ok || count != QLatin1String("0");  // what cannot be read is not taken as empty
}

bool Exists(const QByteArray& name) {
    struct stat st {};
    return ::lstat(name.constData(), &st) == 0;
}

QByteArray FolderOf(const QByteArray& name) {
    const qsizetype slash = name.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : name.left(slash);
}

// SQLite writes a log and an index beside the record: its folder must take new files.
QString WriteProblem(const QString& file) {
    const QByteArray name = QFile::encodeName(file);
    const QString unchanged = QStringLiteral("; it was left unchanged");
    if (::access(name.constData(), W_OK) != 0) {
        return QStringLiteral("cannot write the record %1: the file is not writable (%2)").arg(file, ErrnoText()) +
               unchanged;
    }
    const QByteArray folder = FolderOf(name);
    if (::access(folder.constData(), W_OK | X_OK) != 0) {
        return QStringLiteral(
                   "cannot write the record %1: its folder %2 is not writable (%3), and the record keeps "
                   "its write-ahead log beside it")
                   .arg(file, QFile::decodeName(folder), ErrnoText()) +
               unchanged;
    }
    return {};
}

}  // namespace

VerdictRecord::~VerdictRecord() {
    if (db_ && pending_ > 0) Flush();
    sqlite3_finalize(insert_);
    sqlite3_finalize(find_);
    if (db_) sqlite3_close_v2(db_);
    // The lock goes last (lockFd_ closes after this body): closing a descriptor of
    // the database file while SQLite still holds its own locks on it would drop them.
}

QString VerdictRecord::Error(const char* what) const {
    return QString::fromLatin1(what) + QStringLiteral(": ") +
           QString::fromUtf8(db_ ? sqlite3_errmsg(db_) : "out of memory");
}

QString VerdictRecord::Exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return {};
    QString text = QString::fromUtf8(message ? message : sqlite3_errmsg(db_));
    sqlite3_free(message);
    return text;
}

VerdictRecord::Opened VerdictRecord::OpenForRun(const QString& named) {
    Opened out;
    std::unique_ptr<VerdictRecord> r(new VerdictRecord);
    // SQLite keeps a database's side files beside the file a symbolic link leads
    // to, so the record is judged there, under the name SQLite will use.
    QString file = named;
    if (struct stat link{}; ::lstat(QFile::encodeName(named).constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char* real = ::realpath(QFile::encodeName(named).constData(), nullptr);
        if (real == nullptr) {
            out.error = QStringLiteral("cannot follow the link %1 to the record: %2").arg(named, ErrnoText());
            return out;
        }
        file = QFile::decodeName(real);
        std::free(real);
    }
    const QByteArray name = QFile::encodeName(file);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        if (errno != ENOENT) {
            out.error = QStringLiteral("cannot open the record %1: %2").arg(file, ErrnoText());
            return out;
        }
        r->lockFd_.reset(::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!r->lockFd_) {
            out.error = errno == EACCES || errno == EPERM || errno == EROFS
                            ? QStringLiteral("cannot create the record %1: its folder %2 is not writable (%3)")
                                  .arg(file, QFile::decodeName(FolderOf(name)), ErrnoText())
                            : QStringLiteral("cannot create the record %1: %2").arg(file, ErrnoText());
            return out;
        }
    } else if (!S_ISREG(st.st_mode)) {
        out.error = QStringLiteral("the record %1 is not a regular file; it was left unchanged").arg(file);
        return out;
    } else {
        // An existing file is opened only for reading until it is known to be a record.
        uint64_t size = 0;
        r->lockFd_ = OpenRegularFile(name.constData(), size);
        if (!r->lockFd_) {
            out.error = QStringLiteral("cannot open the record %1: %2").arg(file, ErrnoText());
            return out;
        }
    }
    // A lock of its own kind (not SQLite's), held for the whole run: a second run
    // on the same record stops here before it reads or writes anything.
    if (::flock(r->lockFd_.get(), LOCK_EX | LOCK_NB) != 0) {
        out.error =
            errno == EWOULDBLOCK
                ? QStringLiteral("the record %1 is in use by another run; try again when it has ended").arg(file)
                : QStringLiteral("cannot lock the record %1: %2").arg(file, ErrnoText());
        return out;
    }
    if (QString e = r->Validate(file); !e.isEmpty()) {
        out.error = e;
        return out;
    }
    out.record = std::move(r);
    return out;
}

QString VerdictRecord::Validate(const QString& file) {
    const QString notRecord = QStringLiteral("%1 is not a record of tesselvar-check (%2); it was left unchanged");
    const QString damaged = QStringLiteral("the record %1 is damaged (%2); it was left unchanged");
    const QByteArray name = QFile::encodeName(file);
    // The file is judged by its own bytes first: SQLite is let open it only once
    // it is known to be a record (or an empty file or database, with nothing to
    // lose), since opening would roll back a journal, merge a write-ahead log
    // into the file and delete files beside it.
    for (bool afterRollback = false;; afterRollback = true) {
        struct stat st {};
        unsigned char header[100];
        const ssize_t got = ::fstat(lockFd_.get(), &st) == 0 ? ::pread(lockFd_.get(), header, sizeof header, 0) : -1;
        if (got < 0) return QStringLiteral("cannot read the record %1: %2").arg(file, ErrnoText());
        if (st.st_size == 0) {
            // SQLite would take a log beside an empty file as left over and delete it.
            if (Exists(name + "-wal")) {
                return notRecord.arg(file, QStringLiteral("an empty file with a write-ahead log beside it"));
            }
            return Initialise(file);
        }
        const std::optional<DatabaseHeader> h = ParseDatabaseHeader(header, static_cast<size_t>(got));
        if (!h) return notRecord.arg(file, QStringLiteral("not an SQLite database"));
        if (h->applicationId != kApplicationId) {
            if (h->applicationId != 0) return notRecord.arg(file, QStringLiteral("a database of another program"));
            // No mark: only an empty database may become a record. One with a
            // journal or log beside it is another program's work in progress,
            // whatever its file alone holds.
            for (const char* suffix : {"-wal", "-shm", "-journal"}) {
                if (Exists(name + suffix)) {
                    return notRecord.arg(
                        file, QStringLiteral("a database of another program, with its %1 file beside it").arg(suffix));
                }
            }
            if (HasSchemaObjects(file)) return notRecord.arg(file, QStringLiteral("a database of another program"));
            return Initialise(file);
        }
        if (h->userVersion > kSchemaVersion) {
            return QStringLiteral(
                       "the record %1 was written by a newer tesselvar-check (layout %2); it was left unchanged")
                .arg(file)
                .arg(h->userVersion);
        }
        if (!h->wellFormed || h->textEncoding != 1) {
            return damaged.arg(file, QStringLiteral("its header holds values this program never writes"));
        }
        if (h->userVersion != kSchemaVersion) {
            return damaged.arg(file, QStringLiteral("unknown layout %1").arg(h->userVersion));
        }
        if (QString e = WriteProblem(file); !e.isEmpty()) return e;
        // A journal beside a record is from its setting up, cut off (the only
        // time it is not in WAL mode): SQLite rolls it back, then the file is
        // looked at afresh.
        if (!afterRollback && Exists(name + "-journal")) {
            if (sqlite3_open_v2(name.constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
                FirstText(db_, "SELECT count(*) FROM sqlite_schema");
            }
            sqlite3_close_v2(std::exchange(db_, nullptr));
            continue;
        }
        QString walError;
        const std::optional<WalContent> wal = ReadWal(name + "-wal", h->pageSize, walError);
        if (!wal) return QStringLiteral("cannot read the record %1: %2").arg(file, walError);
        if (!wal->damage.isEmpty()) return damaged.arg(file, wal->damage);
        // A file cut short reads as zeros where its end was; nothing else would notice.
        if (QString e = SizeProblem(*h, st.st_size, *wal); !e.isEmpty()) return damaged.arg(file, e);
        if (QString e = CheckWhole(file, wal->pages == 0); !e.isEmpty()) return damaged.arg(file, e);
        break;
    }
    if (sqlite3_open_v2(name.constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        return QStringLiteral("cannot open the record %1: %2").arg(file, Error("open"));
    }
    sqlite3_busy_timeout(db_, 10000);
    if (QString e = Prepare(); !e.isEmpty()) return damaged.arg(file, e);
    // Kept in WAL mode: readers (the workers) never wait for the writer.
    if (QString e = Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL"); !e.isEmpty()) {
        return QStringLiteral("cannot write the record %1: %2").arg(file, e);
    }
    return {};
}

QString VerdictRecord::CheckWhole(const QString& file, bool fileAlone) {
    sqlite3* db = OpenReadOnly(file, fileAlone);
    if (db == nullptr) return QStringLiteral("SQLite cannot open it");
    sqlite3_busy_timeout(db, 10000);
    QString problem;
    bool ok = false;
    // The full check: every page, every index against its table, not only the structure.
    const QString integrity = FirstText(db, "PRAGMA integrity_check", &ok);
    if (!ok || integrity != QLatin1String("ok")) {
        problem = integrity;
    } else if (FirstText(db, "PRAGMA application_id").toInt() != kApplicationId ||
               FirstText(db, "PRAGMA user_version").toInt() != kSchemaVersion) {
        problem = QStringLiteral("its write-ahead log changes its mark");
    }
    sqlite3_close_v2(db);
    return problem;
}

QString VerdictRecord::Initialise(const QString& file) {
    if (QString e = WriteProblem(file); !e.isEmpty()) return e;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        return QStringLiteral("cannot open the record %1: %2").arg(file, Error("open"));
    }
    sqlite3_busy_timeout(db_, 10000);
    // The mark goes into the file itself, before the switch to WAL mode, so the
    // file alone always says it is a record, also while its log holds the rest.
    const QByteArray sql = QByteArray("PRAGMA journal_mode=DELETE; BEGIN IMMEDIATE;") + kSchema +
                           "PRAGMA application_id=" + QByteArray::number(kApplicationId) +
                           ";PRAGMA user_version=" + QByteArray::number(kSchemaVersion) + ";COMMIT;";
    if (QString e = Exec(sql.constData()); !e.isEmpty()) {
        Exec("ROLLBACK");
        return QStringLiteral("cannot set up the record: ") + e;
    }
    if (QString e = Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL"); !e.isEmpty()) {
        return QStringLiteral("cannot set up the record: ") + e;
    }
    return Prepare();
}

QString VerdictRecord::Prepare() {
    if (sqlite3_prepare_v3(db_, kFind, -1, SQLITE_PREPARE_PERSISTENT, &find_, nullptr) != SQLITE_OK) {
        return QString::fromUtf8(sqlite3_errmsg(db_));
    }
    if (sqlite3_db_readonly(db_, "main") == 0 &&
        sqlite3_prepare_v3(db_, kInsert, -1, SQLITE_PREPARE_PERSISTENT, &insert_, nullptr) != SQLITE_OK) {
        return QString::fromUtf8(sqlite3_errmsg(db_));
    }
    return {};
}

VerdictRecord::Opened VerdictRecord::OpenForLookup(const QString& file) {
    Opened out;
    std::unique_ptr<VerdictRecord> r(new VerdictRecord);
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &r->db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        out.error = QStringLiteral("cannot open the record %1: %2").arg(file, r->Error("open"));
        return out;
    }
    sqlite3_busy_timeout(r->db_, 10000);
    if (QString e = r->Prepare(); !e.isEmpty()) {
        out.error = QStringLiteral("cannot read the record %1: %2").arg(file, e);
        return out;
    }
    out.record = std::move(r);
    return out;
}

QString VerdictRecord::BeginRun(int level, const QString& options, const QString& version) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_,
                           "INSERT INTO runs(started, level, options, version) "
                           "VALUES (strftime('%Y-%m-%d %H:%M:%S', 'now'), ?1, ?2, ?3)",
                           -1, &s, nullptr) != SQLITE_OK) {
        return Error("cannot start the run in the record");
    }
    sqlite3_bind_int(s, 1, level);
    BindText(s, 2, options);
    BindText(s, 3, version);
    const int rc = sqlite3_step(s);
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) return Error("cannot start the run in the record");
    runId_ = sqlite3_last_insert_rowid(db_);
    return {};
}

QString VerdictRecord::Add(const VerdictRow& row) {
    if (pending_ == 0) {
        if (QString e = Exec("BEGIN IMMEDIATE"); !e.isEmpty()) {
            return QStringLiteral("cannot write the record: ") + e;
        }
        batchClock_.start();
    }
    sqlite3_stmt* s = insert_;
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    sqlite3_bind_int64(s, 1, runId_);
    sqlite3_bind_blob(s, 2, row.path.constData(), static_cast<int>(row.path.size()), SQLITE_TRANSIENT);
    if (row.identity) {
        sqlite3_bind_int64(s, 3, row.identity->size);
        sqlite3_bind_int64(s, 4, row.identity->mtimeNs);
        sqlite3_bind_int64(s, 5, static_cast<sqlite3_int64>(row.identity->device));
        sqlite3_bind_int64(s, 6, static_cast<sqlite3_int64>(row.identity->inode));
    }
    if (row.hash) sqlite3_bind_blob(s, 7, row.hash->data(), static_cast<int>(row.hash->size()), SQLITE_TRANSIENT);
    if (!row.format.isEmpty()) BindText(s, 8, row.format);
    sqlite3_bind_int(s, 9, row.level);
    sqlite3_bind_int(s, 10, row.result);
    BindText(s, 11, row.verdict);
    sqlite3_bind_int(s, 12, row.passed ? 1 : 0);
    sqlite3_bind_int(s, 13, row.fromRecord ? 1 : 0);
    BindBlobOrNull(s, 14, row.movedTo);
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) {
        const QString e = Error("cannot write the record");
        Exec("ROLLBACK");
        pending_ = 0;
        return e;
    }
    ++pending_;
    if (pending_ >= kBatchRows || batchClock_.elapsed() >= kBatchMillis) return Flush();
    return {};
}

QString VerdictRecord::Flush() {
    if (pending_ == 0) return {};
    pending_ = 0;
    if (QString e = Exec("COMMIT"); !e.isEmpty()) {
        Exec("ROLLBACK");
        return QStringLiteral("cannot write the record: ") + e;
    }
    if (!checkpointClock_.isValid()) checkpointClock_.start();
    if (checkpointClock_.elapsed() >= checkpointMillis_) {
        // Passive: a worker looking a verdict up is not waited for; what it
        // holds is copied at the next one.
        sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        checkpointClock_.start();
    }
    return {};
}

QString VerdictRecord::EndRun() {
    if (QString e = Flush(); !e.isEmpty()) return e;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, "UPDATE runs SET ended = strftime('%Y-%m-%d %H:%M:%S', 'now') WHERE id = ?1", -1, &s,
                           nullptr) != SQLITE_OK) {
        return Error("cannot end the run in the record");
    }
    sqlite3_bind_int64(s, 1, runId_);
    const int rc = sqlite3_step(s);
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) return Error("cannot end the run in the record");
    return {};
}

std::optional<PassingVerdict> VerdictRecord::FindPassing(const platform::ContentHash& hash, int minLevel,
                                                         const QString& version) {
    sqlite3_stmt* s = find_;
    sqlite3_reset(s);
    sqlite3_bind_blob(s, 1, hash.data(), static_cast<int>(hash.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 2, minLevel);
    BindText(s, 3, version);
    std::optional<PassingVerdict> out;
    if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_int(s, 0) == 1 && sqlite3_column_type(s, 1) != SQLITE_NULL) {
        out = PassingVerdict{Text(s, 1), sqlite3_column_int(s, 2), sqlite3_column_int(s, 3), Text(s, 4)};
    }
    sqlite3_reset(s);
    return out;
}

}  // namespace tessel::cli
