#include "cli/check_runner.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <string>

#include "cli/record_check.h"
#include "platform/stop_signals.h"
#include "cli/worker_pool.h"
#include "platform/message_boxes.h"

namespace tessel::cli {

using platform::StopSignal;

namespace {

// A module that reports itself busy cannot show a box here: the text goes to stderr.
class StderrMessages final : public platform::MessageBoxes {
public:
    void showOk(const QString& text) override { std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData()); }
    bool askYesNo(const QString& text) override {
        showOk(text);
        return false;
    }
};

}  // namespace

namespace {

// pathBytes: the path in the system's bytes when the caller has them already.
CheckOutcome Check(const Settings& settings, ArchiverSet& archivers, const QString& path, const QByteArray* pathBytes,
                   InspectLevel level) {
    Settings noMove = settings;
    noMove.Dir_Out_Yuko = false;
    MemoryCheckLog log;
    StderrMessages messages;
    CheckEngine engine(noMove, archivers, log, messages);
    CheckOutcome r;
    r.path = path;
    r.level = level;
    r.value =
        pathBytes != nullptr ? engine.InspectArchive(path, *pathBytes, level) : engine.InspectArchive(path, level);
    r.result = engine.lastResult();
    r.identity = engine.checkedFile();
    if (auto f = engine.lastFormat()) {
        r.format = QString::fromLatin1(InfoOf(*f).name);
        r.report = engine.ArcOutput().trimmed();
    }
    r.lines = log.lines();
    return r;
}

}  // namespace

CheckOutcome CheckOne(const Settings& settings, ArchiverSet& archivers, const QString& path, InspectLevel level) {
    return Check(settings, archivers, path, nullptr, level);
}

CheckOutcome CheckOne(const Settings& settings, ArchiverSet& archivers, const QString& path,
                      const QByteArray& pathBytes, InspectLevel level) {
    return Check(settings, archivers, path, &pathBytes, level);
}

void MoveIfDue(const Settings& settings, ArchiverSet& archivers, CheckOutcome& record) {
    if (!settings.Dir_Out_Yuko) return;  // moving is off: the move step would change nothing
    if (!record.completed) return;       // no verdict: nothing is known against the archive
    MemoryCheckLog log;
    StderrMessages messages;
    CheckEngine engine(settings, archivers, log, messages);
    engine.setCheckedFile(record.identity);
    engine.setCheckedHash(record.hash);
    record.value = engine.MoveAbnormalArchive(record.path, record.level, record.result, record.value);
    record.moved = engine.lastMoved();
    if (engine.lastChangedSinceCheck()) {
        record.note = QStringLiteral("not moved: the file changed after it was checked");
    } else if (engine.lastFinishedEarlierMove()) {
        record.note = QStringLiteral(
            "moved: the move-to directory already held a complete copy of the same content (left by an interrupted "
            "move); the archive was deleted");
    }
    record.lines << log.lines();
}

int RunWorker(const Settings& settings, ArchiverSet& archivers, InspectLevel level, const RecordUse& use) {
    // Our own input buffer, so that in_avail() tells whether more jobs are already here.
    std::ios::sync_with_stdio(false);
    // Room for many answers, so a worker goes on checking while the checker
    // waits for its turn to read them (best effort: the pipe keeps its size
    // where it cannot grow).
    ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
    std::printf("%s\n", kWorkerReady);
    std::fflush(stdout);
    std::string line;
    int unsent = 0;
    while (std::getline(std::cin, line)) {
        qsizetype index = 0;
        QString path;
        if (!ParseJobLine(QByteArray::fromStdString(line), index, path)) continue;
        const QByteArray out = AnswerLine(index, CheckRecorded(settings, archivers, path, level, use));
        std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout);
        // Answers go out together while more jobs are waiting; before the worker
        // would wait for input, everything it has is sent.
        // Some at a time, so the checker can queue more jobs while this one works.
        if (++unsent >= 16 || std::cin.rdbuf()->in_avail() <= 0) {
            std::fflush(stdout);
            unsent = 0;
        }
    }
    return 0;
}

namespace {

// Every record of a run passes through here, in input order: the move step,
// then the sink. Records that come early wait in a map: most come in order.
class OrderedSink {
public:
    OrderedSink(const Settings& settings, ArchiverSet& archivers, const OutcomeSink& sink)
        : settings_(settings), archivers_(archivers), sink_(sink) {}

    // False once the sink refused a record; nothing more is handed on then.
    bool put(qsizetype index, CheckOutcome record) {
        if (index != next_) {
            early_.insert_or_assign(index, std::move(record));
            return true;
        }
        if (!pass(record)) return false;
        for (auto it = early_.begin(); it != early_.end() && it->first == next_; it = early_.erase(it)) {
            if (!pass(it->second)) return false;
        }
        return true;
    }

private:
    bool pass(CheckOutcome& record) {
        // Moves happen in input order, so the same name twice behaves as in a single run.
        MoveIfDue(settings_, archivers_, record);
        ++next_;
        return sink_(record);
    }

    const Settings& settings_;
    ArchiverSet& archivers_;
    std::map<qsizetype, CheckOutcome> early_;
    qsizetype next_ = 0;
    const OutcomeSink& sink_;
};

}  // namespace

RunOutcome RunChecks(const Settings& settings, ArchiverSet& archivers, const QStringList& files, InspectLevel level,
                     const Spread& spread, const RecordUse& use, const OutcomeSink& sink, const SinkFlush& flush) {
    OrderedSink ordered(settings, archivers, sink);
    const SinkFlush settled = flush ? flush : [] { return true; };
    if (!spread.jobs.inWorkers) {
        for (qsizetype i = 0; i < files.size(); ++i) {
            if (StopSignal() != 0) return {RunEnd::Signalled, {}};
            if (!ordered.put(i, CheckRecorded(settings, archivers, files[i], level, use)) || !settled()) {
                return {RunEnd::SinkStopped, {}};
            }
        }
        return {};
    }
    if (spread.starter == nullptr) return {RunEnd::WorkerFailed, QStringLiteral("no worker processes can be started")};
    RunOutcome outcome = RunInWorkers(
        files, level, spread.jobs.count, *spread.starter, spread.stallSeconds,
        [&ordered](qsizetype index, CheckOutcome r) { return ordered.put(index, std::move(r)); }, settled);
    // What the last batch gave is passed on also when the run was cut short.
    if (!settled() && outcome.end == RunEnd::Finished) outcome = {RunEnd::SinkStopped, {}};
    return outcome;
}

}  // namespace tessel::cli
