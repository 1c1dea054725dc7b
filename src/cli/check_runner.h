// Runs the checks of the headless checker: in this process, or spread over
// worker processes forked from it, with the report in input order.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include "check/archiver.h"
#include "check/settings_record.h"
#include "cli/check_outcome.h"

namespace tessel::cli {
struct RecordUse;
class WorkerStarter;
}  // namespace tessel::cli

namespace tessel::cli {

// Checks one archive without moving it (the move is done afterwards, in input order).
CheckOutcome CheckOne(const Settings& settings, ArchiverSet& archivers, const QString& path, InspectLevel level);
// The same with the path already in the system's bytes (platform::ToAnsi), so
// that one archive's check converts its path once.
CheckOutcome CheckOne(const Settings& settings, ArchiverSet& archivers, const QString& path,
                      const QByteArray& pathBytes, InspectLevel level);

// The move step of the window program for a checked archive; appends its log lines.
void MoveIfDue(const Settings& settings, ArchiverSet& archivers, CheckOutcome& record);

// Serves a worker process: reads one job per line on stdin, answers one record per line.
int RunWorker(const Settings& settings, ArchiverSet& archivers, InspectLevel level, const RecordUse& use);

// Takes each record; false stops the run (the report cannot take more).
using OutcomeSink = std::function<bool(const CheckOutcome&)>;
// Called when the records given to the sink are all there are for now: before
// the run waits for more checks, and at its end. The sink may keep records
// until then (a report written in one piece per batch); false stops the run.
using SinkFlush = std::function<bool()>;

enum class RunEnd {
    Finished,      // every file has its record
    SinkStopped,   // the sink refused a record
    Signalled,     // a stop was asked (see platform/stop_signals.h)
    WorkerFailed,  // a worker process could not be started
};

struct RunOutcome {
    RunEnd end = RunEnd::Finished;
    QString error;  // for WorkerFailed
};

// How the checks are spread: in this process, one after another (a module
// that crashes there ends the run), or in count worker processes, each archive
// isolated from the run.
struct Jobs {
    int count = 1;
    bool inWorkers = false;
};

// Where the checks run and how long a check may go without progress.
struct Spread {
    Jobs jobs;
    WorkerStarter* starter = nullptr;  // forks the workers; needed with jobs.inWorkers
    int stallSeconds = 0;              // 0: no watchdog
};

// Checks every file; calls sink for each record in input order, after its move.
// With a record, archives are hashed where they are checked and the hash
// comes back with the verdict. A worker that ends or stalls while checking an
// archive is replaced and the archive checked once more; when that one ends
// too, the record says the check could not be completed. When the run stops
// early, the records given to sink are whole and no move is left half-done.
RunOutcome RunChecks(const Settings& settings, ArchiverSet& archivers, const QStringList& files, InspectLevel level,
                     const Spread& spread, const RecordUse& use, const OutcomeSink& sink, const SinkFlush& flush = {});

}  // namespace tessel::cli
