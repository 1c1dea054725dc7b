/*
 * Runs the headless checker from its arguments to its ending, stage by stage, each stage giving a
 * value or the error that stops the run. `StdOutput` carries the report to standard output and
 * messages and progress to standard error, keeping the first write failure. `RunChecker` parses
 * the options, loads settings and probes the modules, and plans the record, the moves and the
 * paths. It then starts the worker starter, opens the record and catches stop signals. Each
 * outcome from `RunChecks` is added to the record and written to the report. At the end the record
 * is ended or flushed and closed, and the run's facts are folded into an `Ending`.
 */
#include "cli/run_checker.h"

#include <QFileInfo>
#include <QElapsedTimer>
#include <QThread>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "check/file_filter.h"
#include "cli/input_collection.h"
#include "cli/load_settings.h"
#include "cli/verdict_record.h"
#include "platform/path_kind.h"
#include "platform/stop_signals.h"
#include "platform/working_directory.h"

namespace tessel::cli {

using platform::CatchStopSignals;
using platform::StopSignal;

namespace {

// Standard output as the report goes there: flushed after each batch of
// records (one write per batch, not per record), and the first failure is
// kept, since a report that was not written is no report.
class StdOutput final : public CheckerOutput {
public:
    // Once `error_` is set, every later append and flush refuses, so `error()` keeps the errno of
    // the first failure; a short write with errno 0 is kept as EIO, so a failure never reads as 0.
    bool append(const QByteArray& bytes) override {
        if (error_ != 0) return false;
        if (std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout) !=
            static_cast<size_t>(bytes.size())) {
            error_ = errno != 0 ? errno : EIO;
            return false;
        }
        return true;
    }
    bool flush() override {
        if (error_ != 0) return false;
        if (std::fflush(stdout) != 0) {
            error_ = errno != 0 ? errno : EIO;
            return false;
        }
        return true;
    }
    int error() const override { return error_; }
    // `named` false leaves out the program's name, for a line that continues the message before
    // it, as the usage hint in `Stopped` does.
    void message(const QString& text, bool named) override {
        std::fprintf(stderr, "%s%s\n", named ? "tesselvar-check: " : "", text.toLocal8Bit().constData());
    }
    bool showsProgress() const override { return progress_; }
    // A carriage return and the erase-line sequence redraw the same terminal line with no newline;
    // an empty line clears it at the end of the run.
    void progress(const QString& line) override { std::fprintf(stderr, "\r\033[K%s", line.toLocal8Bit().constData()); }

private:
    int error_ = 0;
    // Decided once, when the output is made: progress is drawn only when standard error is a
    // terminal.
    bool progress_ = ::isatty(STDERR_FILENO) == 1;
};

QString ErrnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

bool AnyModule(const Settings& s) {
    for (Format f : kAllFormats) {
        if (OptionOf(s, f).Available) return true;
    }
    return false;
}

// Text for standard output that is all the run gives (--help, --version).
Ending WriteAll(CheckerOutput& out, const QString& text) {
    // Both the text and its flush must succeed; otherwise the run ends as a failed report with the
    // errno of the first failed write.
    if (out.append(text.toLocal8Bit()) && out.flush()) return {};
    out.message(QStringLiteral("cannot write: ") + ErrnoText(out.error()));
    return {RunEnding::ReportFailed, 0, kExitRunFailed};
}

QString VersionText(const Settings& settings, const QString& version) {
    QString text = QStringLiteral("tesselvar-check ") + version + QLatin1Char('\n');
    for (Format f : kAllFormats) {
        const ArcOption& a = OptionOf(settings, f);
        // The module's version is shown divided by 100 with two decimals: a Version of 123 prints
        // as 1.23.
        text += QLatin1String(InfoOf(f).moduleFile) + QStringLiteral(": ") +
                (a.Available ? QString::number(a.Version / 100.0, 'f', 2) : QStringLiteral("not found")) +
                QLatin1Char('\n');
    }
    return text;
}

CliResult<Done> RequireModules(const Settings& settings, const QString& dir) {
    if (AnyModule(settings)) return Done{};
    // An empty `dir` is how the caller says the program's own place could not be read.
    return CliError{kExitUsage, dir.isEmpty() ? QStringLiteral("no archiver module found: the program's own place "
                                                               "cannot be read (/proc/self/exe), so there is no "
                                                               "module directory")
                                              : QStringLiteral("no archiver module found in ") + dir};
}

// The stop of a stage: its message, and the run ends with its status.
Ending Stopped(const CliError& e, CheckerOutput& out) {
    out.message(e.reason);
    if (e.showUsageHint) out.message(QStringLiteral("Try 'tesselvar-check --help'."), false);
    // The status passes through unchanged; only a usage status ends as `MissingPaths`, and any
    // other status ends as `ReportFailed`.
    return {e.status == kExitUsage ? RunEnding::MissingPaths : RunEnding::ReportFailed, 0, e.status};
}

}  // namespace

std::unique_ptr<CheckerOutput> StandardOutput() { return std::make_unique<StdOutput>(); }

QString OptionsText(const CliOptions& o, int jobs) {
    QStringList parts{QStringLiteral("--level ") + LevelName(o.level), QStringLiteral("-j %1").arg(jobs)};
    if (o.recursive) parts << QStringLiteral("-r");
    if (o.moveTo) {
        QStringList kinds;
        // Move kinds are named by their position in `moveKinds`: with kinds 0 and 2 set the text
        // gets "--move abnormal,too-few".
        const char* names[] = {"abnormal", "invalid-exe", "too-few"};
        for (size_t k = 0; k < o.moveKinds.size(); ++k) {
            if (o.moveKinds[k]) kinds << QLatin1String(names[k]);
        }
        parts << QStringLiteral("--move-to ") + *o.moveTo << QStringLiteral("--move ") + kinds.join(QLatin1Char(','));
    }
    if (o.skipUnchanged) parts << QStringLiteral("--skip-unchanged");
    return parts.join(QLatin1Char(' '));
}

CliResult<RecordUse> PlanRecord(const CliOptions& o, const QString& version) {
    RecordUse use;
    // Without --record, `file` stays empty and `skipUnchanged` false, so `hashes()` depends on
    // `hashForMove` alone and no lookup is made.
    if (o.record) {
        QString problem;
        const std::optional<QString> file = platform::ResolveNamedPath(*o.record, problem, true);
        if (!file)
            return CliError{kExitUsage,
                            QStringLiteral("cannot use the record ") + *o.record + QStringLiteral(": ") + problem};
        use.file = *file;
        use.skipUnchanged = o.skipUnchanged;
        use.version = version;
    }
    // Archives that a move may follow are hashed before their check, where
    // they are checked; the move compares that hash with what it moves.
    use.hashForMove = o.moveTo && o.level == kLevelDetailed &&
                      std::any_of(o.moveKinds.begin(), o.moveKinds.end(), [](bool k) { return k; });
    // `hashForMove` is set only for a detailed check with --move-to and at least one move kind,
    // the only case in which a move can follow.
    return use;
}

CliResult<Settings> PlanMoves(const CliOptions& o, Settings settings) {
    // Loaded settings may ask for moving; clearing the flag keeps this run from moving anything
    // unless --move-to was given.
    if (!o.moveTo) {
        settings.Dir_Out_Yuko = false;  // only --move-to turns moving on here
        return settings;
    }
    QString problem;
    const std::optional<QString> dir = platform::ResolveNamedPath(*o.moveTo, problem);
    if (!dir)
        return CliError{kExitUsage, QStringLiteral("cannot use the move-to directory ") + *o.moveTo +
                                        QStringLiteral(": ") + problem};
    // The resolved name must already be a directory; a missing path or a file is a usage error,
    // and nothing is created.
    if (platform::KindOfPath(*dir) != platform::PathKind::Directory) {
        return CliError{kExitUsage, QStringLiteral("the move-to directory does not exist: ") + *o.moveTo};
    }
    settings.Dir_Out = *dir;
    settings.Dir_Out_Yuko = true;
    settings.Move = o.moveKinds;
    return settings;
}

CliResult<QStringList> NamedPaths(const CliOptions& o) {
    QStringList paths = o.paths;
    // Paths named on the command line come first, and those from --files-from are appended; a list
    // that cannot be read stops the run.
    if (o.filesFrom) {
        CliResult<QStringList> listed = ReadPathList(*o.filesFrom, o.nulSeparated);
        if (!listed) return listed.error();
        paths << listed.value();
    }
    return paths;
}

Jobs JobsFor(const CliOptions& o) {
    // Unless told otherwise, every archive is checked in a worker, one per core.
    if (o.jobs == 1) return Jobs{1, false};
    // Any -j other than 1 runs in workers; 0 or less takes the core count, at least 1: -j 0 on 8
    // cores gives 8 workers.
    return Jobs{o.jobs > 0 ? o.jobs : std::max(1, QThread::idealThreadCount()), true};
}

CliResult<std::unique_ptr<WorkerStarter>> StartWorkers(const Jobs& jobs, const Settings& settings,
                                                       ArchiverSet& archivers, InspectLevel level, const RecordUse& use,
                                                       CheckerOutput& out) {
    // A null starter means in-process checking; `RunChecks` receives it through `starter.get()`.
    if (!jobs.inWorkers) return std::unique_ptr<WorkerStarter>();
    QString error;
    std::unique_ptr<WorkerStarter> starter = WorkerStarter::Fork(
        [&settings, &archivers, level, use, &out]() {
            RecordUse own = use;
            VerdictRecord::Opened lookup;  // workers only look verdicts up; the checker writes them
            if (own.skipUnchanged) {
                lookup = VerdictRecord::OpenForLookup(own.file);
                // A worker that cannot open the record only loses skipping: `own.lookup` stays
                // null and it checks every archive.
                if (!lookup.record) out.message(lookup.error + QStringLiteral("; checking every archive"));
                own.lookup = lookup.record.get();
            }
            return RunWorker(settings, archivers, level, own);
        },
        error);
    if (!starter) return CliError{kExitRunFailed, error};
    return starter;
}

Ending RunChecker(const QStringList& arguments, const CheckerSetup& setup, CheckerOutput& out) {
    const CliResult<CliOptions> parsed = ParseArguments(arguments);
    if (!parsed) return Stopped(parsed.error(), out);
    const CliOptions& o = parsed.value();
    // --help is answered before any module is probed or any path resolved.
    if (o.help) return WriteAll(out, UsageText());

    Settings loaded = LoadCheckSettings(o.formats);
    ArchiverSet archivers;
    ProbeArchivers(loaded, archivers, setup.moduleDirectory);
    CliResult<RecordUse> planned = PlanRecord(o, setup.version);
    if (!planned) return Stopped(planned.error(), out);
    RecordUse& use = planned.value();
    // --version comes after the probe, so it can list each module. It also comes after
    // `PlanRecord`, so an unusable --record stops even a --version run.
    if (o.version) return WriteAll(out, VersionText(loaded, setup.version));
    // Demanding a module only after --version lets --version report that none was found.
    if (CliResult<Done> r = RequireModules(loaded, setup.moduleDirectory); !r) return Stopped(r.error(), out);
    const CliResult<Settings> moving = PlanMoves(o, loaded);
    if (!moving) return Stopped(moving.error(), out);
    const Settings& settings = moving.value();
    if (o.moveTo && o.level != kLevelDetailed) {
        // Only a note: the run goes on, and nothing is moved.
        out.message(QStringLiteral("note: archives are moved only after a detailed check (--level detailed)"));
    }
    const CliResult<QStringList> paths = NamedPaths(o);
    if (!paths) return Stopped(paths.error(), out);

    // The workers' starter is forked now, with the modules loaded and before
    // the record is opened or anything is written.
    const Jobs jobs = JobsFor(o);
    // `use.lookup` is still null here, so the workers get no pointer into this process's record
    // and each opens its own.
    CliResult<std::unique_ptr<WorkerStarter>> started = StartWorkers(jobs, settings, archivers, o.level, use, out);
    if (!started) return Stopped(started.error(), out);
    std::unique_ptr<WorkerStarter>& starter = started.value();

    VerdictRecord::Opened record;
    if (o.record) {
        record = VerdictRecord::OpenForRun(use.file);
        if (!record.record) return Stopped(CliError{kExitUsage, record.error}, out);
        // The options text carries `jobs.count`, the count actually used, not the -j as typed.
        if (QString e = record.record->BeginRun(o.level, OptionsText(o, jobs.count), setup.version); !e.isEmpty()) {
            return Stopped(CliError{kExitUsage, e}, out);
        }
        // In-process checks look verdicts up through the writer's own connection, so they see rows
        // it has not yet committed.
        if (use.skipUnchanged) use.lookup = record.record.get();
    }
    QString recordError;

    // A closed pipe is seen as a write error and ends the run cleanly, at any -j.
    ::signal(SIGPIPE, SIG_IGN);
    CatchStopSignals();

    const CollectOutcome collected = CollectArchives(paths.value(), o.recursive, FileFilterPattern(settings));
    // Refused paths are reported and the run continues with the rest; they surface again as
    // `missingPaths`.
    for (const RefusedPath& r : collected.refused) out.message(r.problem + QStringLiteral(": ") + r.path);

    const qsizetype total = collected.files.size();
    qsizetype done = 0;
    bool attention = false;
    bool incomplete = false;
    QElapsedTimer clock;
    clock.start();
    RunOutcome outcome;
    // For CSV the header must be written and flushed first; if it fails, no check runs, `outcome`
    // keeps its default and the write error reaches `facts.reportError`.
    if (o.format != OutputFormat::Csv || (out.append(CsvHeader()) && out.flush())) {
        outcome = RunChecks(
            settings, archivers, collected.files, o.level, Spread{jobs, starter.get(), o.stallSeconds}, use,
            [&](const CheckOutcome& r) {
                attention = attention || !r.passed();
                incomplete = incomplete || !r.completed;
                // A record that cannot be written stops being written; the checks go on.
                // A check that was not completed has no verdict to keep.
                if (record.record && recordError.isEmpty() && r.completed) {
                    recordError = record.record->Add(RowOf(r, settings));
                    if (!recordError.isEmpty()) out.message(recordError);
                }
                bool written = false;
                switch (o.format) {
                    case OutputFormat::Log: written = out.append(ToLogLines(r)); break;
                    case OutputFormat::Jsonl: written = out.append(ToJsonLine(r)); break;
                    case OutputFormat::Csv: written = out.append(ToCsvRow(r)); break;
                }
                // Returning false hands the failed report write back to `RunChecks`, and the
                // outcome is not counted as done.
                if (!written) return false;
                ++done;
                if (out.showsProgress()) {
                    // The elapsed time is clamped to at least 1 ms so the rate never divides by
                    // zero: 30 done after 12 000 ms shows 2.5/s.
                    const double secs = std::max<qint64>(clock.elapsed(), 1) / 1000.0;
                    out.progress(QStringLiteral("[%1/%2] %3/s %4")
                                     .arg(done)
                                     .arg(total)
                                     .arg(done / secs, 0, 'f', 1)
                                     .arg(QFileInfo(r.path).fileName()));
                }
                return true;
            },
            [&out] { return out.flush(); });
    }
    // Resetting the starter waits out every worker before the record is ended, so no verdict
    // arrives after it.
    starter.reset();  // every worker has ended
    if (out.showsProgress() && total > 0) out.progress(QString());
    // The verdicts reported so far are kept, also when the run was cut short;
    // only a run that went through gets its end time.
    if (record.record && recordError.isEmpty()) {
        // `EndRun` stamps `ended` only when all checks finished and no report write failed;
        // otherwise `Flush` commits the pending rows and `ended` stays NULL.
        const bool whole = outcome.end == RunEnd::Finished && out.error() == 0;
        recordError = whole ? record.record->EndRun() : record.record->Flush();
        if (!recordError.isEmpty()) out.message(recordError);
    }
    record.record.reset();  // closed before a signal may end the process

    RunFacts facts;
    facts.reportError = out.error();
    // The stop signal is read while the handlers are still installed, before `ReleaseStopSignals`
    // below.
    facts.stopSignal = outcome.end == RunEnd::Signalled ? StopSignal() : 0;
    facts.workerFailed = outcome.end == RunEnd::WorkerFailed;
    facts.recordFailed = !recordError.isEmpty();
    facts.missingPaths = !collected.refused.isEmpty();
    facts.incomplete = incomplete;
    facts.attention = attention;
    const Ending ending = EndingOf(facts);
    platform::ReleaseStopSignals();
    // These messages come after the signals are released and the record is closed, just before the
    // caller ends by the returned status.
    if (ending.why == RunEnding::ReportFailed) {
        out.message(QStringLiteral("cannot write the report: ") + ErrnoText(out.error()));
    } else if (ending.why == RunEnding::WorkerFailed) {
        out.message(outcome.error);
    }
    return ending;
}

}  // namespace tessel::cli
