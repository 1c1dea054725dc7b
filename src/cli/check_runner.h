// Runs the checks of the headless checker: in this process, or spread over
// worker processes of the same program, with the report in input order.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include "check/archiver.h"
#include "check/settings_record.h"
#include "cli/check_record.h"

namespace tessel::cli {
struct RecordUse;
}

namespace tessel::cli {

struct CollectOutcome {
    QStringList files;
    QStringList missing;  // named paths that are neither a file nor a directory
};

// Named files are taken as they are; files in named directories only when they
// match the file-list pattern. Directory contents come in name order.
CollectOutcome CollectArchives(const QStringList& paths, bool recursive, const QString& pattern);

// Checks one archive without moving it (the move is done afterwards, in input order).
CheckRecord CheckOne(const Settings& settings, ArchiverSet& archivers, const QString& path, InspectLevel level);

// The move step of the window program for a checked archive; appends its log lines.
void MoveIfDue(const Settings& settings, ArchiverSet& archivers, CheckRecord& record);

// Serves "--worker": reads one job per line on stdin, answers one record per line.
int RunWorker(const Settings& settings, ArchiverSet& archivers, InspectLevel level, const RecordUse& use);

using RecordSink = std::function<void(const CheckRecord&)>;

// Checks every file; calls sink for each record in input order, after its move.
// jobs <= 1 checks in this process; otherwise in that many worker processes
// started from workerProgram. With a record, archives are hashed where they are
// checked (in the workers) and the hash comes back with the verdict.
void RunChecks(const Settings& settings, ArchiverSet& archivers, const QStringList& files, InspectLevel level,
               int jobs, const QString& workerProgram, const RecordUse& use, const RecordSink& sink);

}  // namespace tessel::cli
