// The headless checker's whole run, from its arguments to how it ends, as
// stages that each give a value or the error that stops the run: main() only
// hands its arguments over, and tests run it without a process.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

#include "check/archiver.h"
#include "check/settings_record.h"
#include "cli/check_runner.h"
#include "cli/cli_options.h"
#include "cli/cli_result.h"
#include "cli/exit_status.h"
#include "cli/record_check.h"
#include "cli/worker_starter.h"

namespace tessel::cli {

// Where the run's report and messages go.
class CheckerOutput {
public:
    virtual ~CheckerOutput() = default;
    // The report, in pieces; flush ends a batch. False once a write failed.
    virtual bool append(const QByteArray& bytes) = 0;
    virtual bool flush() = 0;
    // errno of the first failed write, 0 while none failed.
    virtual int error() const = 0;
    // A message for the user (standard error), after the program's name
    // unless it continues the one before.
    virtual void message(const QString& text, bool named = true) = 0;
    // A progress line, where one is shown (a terminal).
    virtual bool showsProgress() const { return false; }
    virtual void progress(const QString& /*line*/) {}
};

// Standard output and standard error.
std::unique_ptr<CheckerOutput> StandardOutput();

// What the run takes from its program: its version and where its modules are.
struct CheckerSetup {
    QString version;
    QString moduleDirectory;
};

// The whole run. A signal to end by comes back in the ending; the caller ends by it.
Ending RunChecker(const QStringList& arguments, const CheckerSetup& setup, CheckerOutput& out);

// The stages, in the order the run takes them.

// With --record: the record's file by an absolute name (SQLite names its side
// files from it) and how it is used.
CliResult<RecordUse> PlanRecord(const CliOptions& o, const QString& version);
// With --move-to: the settings that move, the directory resolved where it was named.
CliResult<Settings> PlanMoves(const CliOptions& o, Settings settings);
// The named paths and those of --files-from.
CliResult<QStringList> NamedPaths(const CliOptions& o);
// How the checks are spread: -j 1 in this process, otherwise in workers.
Jobs JobsFor(const CliOptions& o);
// The workers' starter, forked while this process still runs alone.
CliResult<std::unique_ptr<WorkerStarter>> StartWorkers(const Jobs& jobs, const Settings& settings,
                                                       ArchiverSet& archivers, InspectLevel level, const RecordUse& use,
                                                       CheckerOutput& out);
// How the run was asked for, for the record's list of runs (the paths are not kept).
QString OptionsText(const CliOptions& o, int jobs);

}  // namespace tessel::cli
