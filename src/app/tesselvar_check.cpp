// tesselvar-check: the check engine without windows, for scripts and large collections.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "check/archiver.h"
#include "check/file_filter.h"
#include "cli/check_runner.h"
#include "cli/cli_options.h"
#include "cli/exit_status.h"
#include "cli/input_collection.h"
#include "cli/load_settings.h"
#include "platform/stop_signals.h"
#include "cli/record_check.h"
#include "cli/verdict_record.h"
#include "cli/worker_starter.h"
#include "platform/heap_reuse.h"
#include "platform/module_library.h"
#include "platform/path_kind.h"
#include "platform/text_codec.h"
#include "platform/working_directory.h"

using namespace tessel;
using namespace tessel::cli;
using tessel::platform::CatchStopSignals;
using tessel::platform::EndBySignal;
using tessel::platform::StopSignal;

namespace {

// Standard output as the report goes there: flushed after each batch of
// records (one write per batch, not per record), and the first failure is
// kept, since a report that was not written is no report.
class ReportOutput {
public:
    bool append(const QByteArray& bytes) {
        if (error_ != 0) return false;
        if (std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout) !=
            static_cast<size_t>(bytes.size())) {
            error_ = errno != 0 ? errno : EIO;
            return false;
        }
        return true;
    }
    bool flush() {
        if (error_ != 0) return false;
        if (std::fflush(stdout) != 0) {
            error_ = errno != 0 ? errno : EIO;
            return false;
        }
        return true;
    }
    bool write(const QByteArray& bytes) { return append(bytes) && flush(); }
    int error() const { return error_; }

private:
    int error_ = 0;
};

void Error(const QString& text) { std::fprintf(stderr, "tesselvar-check: %s\n", text.toLocal8Bit().constData()); }

bool AnyModule(const Settings& s) {
    for (Format f : kAllFormats) {
        if (OptionOf(s, f).Available) return true;
    }
    return false;
}

// How the run was asked for, for the record's list of runs (the paths are not kept).
QString OptionsText(const CliOptions& o, int jobs) {
    QStringList parts{QStringLiteral("--level ") + LevelName(o.level), QStringLiteral("-j %1").arg(jobs)};
    if (o.recursive) parts << QStringLiteral("-r");
    if (o.moveTo) {
        QStringList kinds;
        const char* names[] = {"abnormal", "invalid-exe", "too-few"};
        for (size_t k = 0; k < o.moveKinds.size(); ++k) {
            if (o.moveKinds[k]) kinds << QLatin1String(names[k]);
        }
        parts << QStringLiteral("--move-to ") + *o.moveTo << QStringLiteral("--move ") + kinds.join(QLatin1Char(','));
    }
    if (o.skipUnchanged) parts << QStringLiteral("--skip-unchanged");
    return parts.join(QLatin1Char(' '));
}

}  // namespace

int main(int argc, char** argv) {
    platform::KeepHeapForReuse();
    QCoreApplication app(argc, argv);
    // The arguments by their bytes: a name that is not UTF-8 must still name its file.
    QStringList args;
    for (int i = 1; i < argc; ++i) args << platform::FromAnsi(argv[i]);
    const ParseOutcome parsed = ParseArguments(args);
    const CliOptions& o = parsed.options;
    if (!parsed.error.isEmpty()) {
        Error(parsed.error);
        std::fprintf(stderr, "Try 'tesselvar-check --help'.\n");
        return kExitUsage;
    }
    if (o.help) {
        ReportOutput out;
        if (out.write(UsageText().toLocal8Bit())) return kExitPassed;
        Error(QStringLiteral("cannot write: ") + QString::fromLocal8Bit(std::strerror(out.error())));
        return kExitRunFailed;
    }

    Settings settings = LoadCheckSettings();
    ArchiverSet archivers;
    ProbeArchivers(settings, archivers, platform::SystemDirectory());

    const QString version = QStringLiteral(TESSEL_VERSION);
    RecordUse use;
    if (o.record) {
        // SQLite names the record's side files from its absolute name, so it needs one.
        QString problem;
        const std::optional<QString> file = platform::ResolveNamedPath(*o.record, problem, true);
        if (!file) {
            Error(QStringLiteral("cannot use the record ") + *o.record + QStringLiteral(": ") + problem);
            return kExitUsage;
        }
        use.file = *file;
        use.skipUnchanged = o.skipUnchanged;
        use.version = version;
    }

    // Archives that a move may follow are hashed before their check, where
    // they are checked; the move compares that hash with what it moves.
    use.hashForMove = o.moveTo && o.level == kLevelDetailed &&
                      std::any_of(o.moveKinds.begin(), o.moveKinds.end(), [](bool k) { return k; });
    if (o.version) {
        QByteArray text = "tesselvar-check " TESSEL_VERSION "\n";
        for (Format f : kAllFormats) {
            const ArcOption& a = OptionOf(settings, f);
            text += QByteArray(InfoOf(f).moduleFile) + ": " +
                    (a.Available ? QString::number(a.Version / 100.0, 'f', 2).toLatin1() : QByteArray("not found")) +
                    '\n';
        }
        ReportOutput out;
        if (out.write(text)) return kExitPassed;
        Error(QStringLiteral("cannot write: ") + QString::fromLocal8Bit(std::strerror(out.error())));
        return kExitRunFailed;
    }
    if (!AnyModule(settings)) {
        const QString dir = platform::SystemDirectory();
        Error(dir.isEmpty() ? QStringLiteral("no archiver module found: the program's own place cannot be read "
                                             "(/proc/self/exe), so there is no module directory")
                            : QStringLiteral("no archiver module found in ") + dir);
        return kExitUsage;
    }
    if (o.moveTo) {
        QString problem;
        const std::optional<QString> dir = platform::ResolveNamedPath(*o.moveTo, problem);
        if (!dir) {
            Error(QStringLiteral("cannot use the move-to directory ") + *o.moveTo + QStringLiteral(": ") + problem);
            return kExitUsage;
        }
        if (platform::KindOfPath(*dir) != platform::PathKind::Directory) {
            Error(QStringLiteral("the move-to directory does not exist: ") + *o.moveTo);
            return kExitUsage;
        }
        settings.Dir_Out = *dir;
        settings.Dir_Out_Yuko = true;
        settings.Move = o.moveKinds;
        if (o.level != kLevelDetailed) {
            Error(QStringLiteral("note: archives are moved only after a detailed check (--level detailed)"));
        }
    } else {
        settings.Dir_Out_Yuko = false;  // only --move-to turns moving on here
    }

    QStringList paths = o.paths;
    if (o.filesFrom) {
        QString error;
        if (!ReadPathList(*o.filesFrom, o.nulSeparated, paths, error)) {
            Error(error);
            return kExitUsage;
        }
    }

    // Unless told otherwise, every archive is checked in a worker, one per core.
    const Jobs jobs =
        o.jobs == 1 ? Jobs{1, false} : Jobs{o.jobs > 0 ? o.jobs : std::max(1, QThread::idealThreadCount()), true};
    // The workers' starter is forked now, with the modules loaded and before
    // the record is opened or anything is written.
    std::unique_ptr<WorkerStarter> starter;
    if (jobs.inWorkers) {
        QString error;
        starter = WorkerStarter::Fork(
            [&settings, &archivers, level = o.level, use]() {
                RecordUse own = use;
                VerdictRecord::Opened lookup;  // workers only look verdicts up; the checker writes them
                if (own.skipUnchanged) {
                    lookup = VerdictRecord::OpenForLookup(own.file);
                    if (!lookup.record) Error(lookup.error + QStringLiteral("; checking every archive"));
                    own.lookup = lookup.record.get();
                }
                return RunWorker(settings, archivers, level, own);
            },
            error);
        if (!starter) {
            Error(error);
            return kExitRunFailed;
        }
    }
    VerdictRecord::Opened record;
    if (o.record) {
        record = VerdictRecord::OpenForRun(use.file);
        if (!record.record) {
            Error(record.error);
            return kExitUsage;
        }
        if (QString e = record.record->BeginRun(o.level, OptionsText(o, jobs.count), version); !e.isEmpty()) {
            Error(e);
            return kExitUsage;
        }
        if (use.skipUnchanged) use.lookup = record.record.get();
    }
    QString recordError;

    // A closed pipe is seen as a write error and ends the run cleanly, at any -j.
    ::signal(SIGPIPE, SIG_IGN);
    CatchStopSignals();

    const CollectOutcome collected = CollectArchives(paths, o.recursive, FileFilterPattern(settings));
    for (const RefusedPath& r : collected.refused) Error(r.problem + QStringLiteral(": ") + r.path);

    const bool progress = ::isatty(STDERR_FILENO) == 1;
    const qsizetype total = collected.files.size();
    qsizetype done = 0;
    bool attention = false;
    bool incomplete = false;
    QElapsedTimer clock;
    clock.start();
    ReportOutput report;
    RunOutcome outcome;
    if (o.format != OutputFormat::Csv || report.write(CsvHeader())) {
        outcome = RunChecks(
            settings, archivers, collected.files, o.level, Spread{jobs, starter.get(), o.stallSeconds}, use,
            [&](const CheckOutcome& r) {
                attention = attention || !r.passed();
                incomplete = incomplete || !r.completed;
                // A record that cannot be written stops being written; the checks go on.
                // A check that was not completed has no verdict to keep.
                if (record.record && recordError.isEmpty() && r.completed) {
                    recordError = record.record->Add(RowOf(r, settings));
                    if (!recordError.isEmpty()) Error(recordError);
                }
                bool written = false;
                switch (o.format) {
                    case OutputFormat::Log: written = report.append(ToLogLines(r)); break;
                    case OutputFormat::Jsonl: written = report.append(ToJsonLine(r)); break;
                    case OutputFormat::Csv: written = report.append(ToCsvRow(r)); break;
                }
                if (!written) return false;
                ++done;
                if (progress) {
                    const double secs = std::max<qint64>(clock.elapsed(), 1) / 1000.0;
                    std::fprintf(stderr, "\r\033[K[%lld/%lld] %.1f/s %s", static_cast<long long>(done),
                                 static_cast<long long>(total), done / secs,
                                 QFileInfo(r.path).fileName().toLocal8Bit().constData());
                }
                return true;
            },
            [&report] { return report.flush(); });
    }
    starter.reset();  // every worker has ended
    if (progress && total > 0) std::fprintf(stderr, "\r\033[K");
    // The verdicts reported so far are kept, also when the run was cut short;
    // only a run that went through gets its end time.
    if (record.record && recordError.isEmpty()) {
        const bool whole = outcome.end == RunEnd::Finished && report.error() == 0;
        recordError = whole ? record.record->EndRun() : record.record->Flush();
        if (!recordError.isEmpty()) Error(recordError);
    }
    record.record.reset();  // closed before a signal may end the process

    RunFacts facts;
    facts.reportError = report.error();
    facts.stopSignal = outcome.end == RunEnd::Signalled ? StopSignal() : 0;
    facts.workerFailed = outcome.end == RunEnd::WorkerFailed;
    facts.recordFailed = !recordError.isEmpty();
    facts.missingPaths = !collected.refused.isEmpty();
    facts.incomplete = incomplete;
    facts.attention = attention;
    const Ending ending = EndingOf(facts);
    if (ending.signal != 0) EndBySignal(ending.signal);
    if (ending.why == RunEnding::ReportFailed) {
        Error(QStringLiteral("cannot write the report: ") + QString::fromLocal8Bit(std::strerror(report.error())));
    } else if (ending.why == RunEnding::WorkerFailed) {
        Error(outcome.error);
    }
    return ending.status;
}
