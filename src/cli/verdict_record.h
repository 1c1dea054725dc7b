// The record of verdicts kept by the headless checker: an SQLite database of
// runs and of the verdict each run gave each archive, with the archive's
// content hash, so that a later run can tell what is byte for byte unchanged.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <memory>
#include <optional>

#include "platform/content_hash.h"
#include "util/unique_fd.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tessel::cli {

// One verdict as the record keeps it.
struct VerdictRow {
    QByteArray path;  // the file name's bytes as the system gives them
    std::optional<platform::FileIdentity> identity;
    std::optional<platform::ContentHash> hash;
    QString format;  // empty when no module ran
    int level = 0;   // 0 simple, 1 normal, 2 detailed
    int result = 0;
    QString verdict;
    bool passed = false;
    bool fromRecord = false;
    QByteArray movedTo;  // empty when the archive stayed where it was
};

// A passing verdict found for a content hash.
struct PassingVerdict {
    QString format;
    int level = 0;
    int result = 0;
    QString started;  // when the run that checked it started
};

class VerdictRecord {
public:
    struct Opened {
        std::unique_ptr<VerdictRecord> record;
        QString error;  // set when record is null
    };

    // Opens (or creates) the record for one run of the checker. The file is
    // validated before anything is written to it; a file that is not a record
    // is left exactly as it was. Only one run at a time may hold a record.
    static Opened OpenForRun(const QString& file);
    // Opens an existing record only to look verdicts up (the worker processes).
    static Opened OpenForLookup(const QString& file);

    ~VerdictRecord();
    VerdictRecord(const VerdictRecord&) = delete;
    VerdictRecord& operator=(const VerdictRecord&) = delete;

    // Each returns an empty text on success, else why it failed.
    QString BeginRun(int level, const QString& options, const QString& version);
    // Rows are written in batches, one transaction each, so that a run cut off
    // at any point leaves whole batches behind.
    QString Add(const VerdictRow& row);
    QString Flush();
    // For tests: how often Flush copies the log into the file.
    void setCheckpointInterval(qint64 millis) { checkpointMillis_ = millis; }
    QString EndRun();

    // The latest verdict for this content, made by this program version, that
    // is a pass at least as strict as minLevel; none when a later one failed.
    std::optional<PassingVerdict> FindPassing(const platform::ContentHash& hash, int minLevel, const QString& version);

    static constexpr int kBatchRows = 256;
    static constexpr int kBatchMillis = 1000;
    // How often the verdicts committed to the log are copied into the file
    // itself, so that a log lost or damaged later costs at most this much.
    static constexpr qint64 kCheckpointMillis = 60 * 1000;

private:
    VerdictRecord() = default;
    QString Validate(const QString& file);
    // The full integrity check, on a connection that only reads; fileAlone: no
    // write-ahead log holds committed pages.
    static QString CheckWhole(const QString& file, bool fileAlone);
    QString Initialise(const QString& file);
    QString Prepare();
    QString Error(const char* what) const;
    QString Exec(const char* sql);

    sqlite3* db_ = nullptr;
    UniqueFd lockFd_;  // held for the whole run; closed only after the database
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* find_ = nullptr;
    qint64 runId_ = 0;
    int pending_ = 0;
    QElapsedTimer batchClock_;
    QElapsedTimer checkpointClock_;
    qint64 checkpointMillis_ = kCheckpointMillis;
};

}  // namespace tessel::cli
