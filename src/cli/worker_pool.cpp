#include "cli/worker_pool.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QProcess>
#include <QSocketNotifier>

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "archivers/kit/thread_budget.h"
#include "cli/cabinet_set_key.h"
#include "platform/stop_signals.h"
#include "platform/text_codec.h"

namespace tessel::cli {

using platform::StopSignal;
using platform::StopSignalFd;

namespace {

QString EndDescription(int exitCode, QProcess::ExitStatus status) {
    return status == QProcess::CrashExit ? QStringLiteral("ended by signal ") + QString::number(exitCode)
                                         : QStringLiteral("exited with status ") + QString::number(exitCode);
}

class WorkerPool {
public:
    WorkerPool(const QStringList& files, InspectLevel level, const QString& program, const QStringList& extraArgs,
               const IndexedSink& sink, const SinkFlush& settled, const LocalCheck& here)
        : files_(files), level_(level), program_(program), extraArgs_(extraArgs), sink_(sink), settled_(settled),
          here_(here), attempts_(static_cast<size_t>(files.size()), 0), sizes_(static_cast<size_t>(files.size()), -1),
          set_(static_cast<size_t>(files.size()), -1), looked_(static_cast<size_t>(files.size()), false) {
        for (qsizetype i = 0; i < files.size(); ++i) queue_.push_back(i);
    }
    ~WorkerPool() { stopWorkers(); }

    RunOutcome run(int jobs) {
        std::unique_ptr<QSocketNotifier> stop;
        if (StopSignalFd() >= 0) {
            stop = std::make_unique<QSocketNotifier>(StopSignalFd(), QSocketNotifier::Read);
            QObject::connect(stop.get(), &QSocketNotifier::activated, [this] { end(RunEnd::Signalled); });
        }
        if (StopSignal() != 0) return {RunEnd::Signalled, {}};
        jobs_ = static_cast<size_t>(std::min<qsizetype>(jobs, files_.size()));
        // Each worker tests members on its share of the cores, so the workers
        // together never run more threads than there are cores.
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QString::fromLatin1(arc::kModuleThreadsVariable),
                    QString::number(arc::ThreadsPerWorker(arc::MachineCores(), static_cast<unsigned>(jobs_))));
        if (here_) {
            checkHere_ = true;
            runAlongside();
        } else {
            for (size_t i = 0; i < jobs_ && !ended_; ++i) startWorker();
            if (!ended_ && done_ < files_.size()) loop_.exec();
        }
        stopWorkers();
        return outcome_;
    }

private:
    // A worker always has its next small archives waiting, enough for some
    // milliseconds of checking, so it never waits for the checker between two
    // of them, also when the checker itself waits for a turn on a busy
    // machine; a large archive goes only to a worker with nothing else to do,
    // so a few large archives spread over the workers instead of queueing
    // behind one.
    static constexpr size_t kMaxQueued = 128;
    static constexpr qint64 kLargeBytes = 256 * 1024;
    static constexpr qint64 kQueuedBytes = 2 * 1024 * 1024;
    // A second process for an archive whose first one ended; then it is given up.
    // The same for a worker that ends before it is ready: then the run ends.
    static constexpr int kAttempts = 2;
    // Checking alongside the workers: this process first checks alone, as one
    // job would, and after a few milliseconds estimates from its own pace what
    // is left. A worker takes some 20 ms to start and each of its archives
    // costs the two processes more than one check here, so only a run with
    // this much work left gains from workers (measured on 2 cores: 1,000
    // small archives, some 30 ms of checks, are faster alone; 3,000 are
    // faster with a worker). Then this process takes a few archives at a
    // time between looking after the workers.
    static constexpr qint64 kEstimateAfterMs = 10;
    static constexpr qint64 kWorkersWorthMs = 50;
    static constexpr qint64 kLongCheckMs = 20;
    static constexpr int kHereAtOnce = 16;

    struct Worker {
        std::unique_ptr<QProcess> process;
        QByteArray pending;
        std::deque<qsizetype> jobs;  // sent, not yet answered, in the order sent
        qint64 bytes = 0;            // their sizes
        bool ready = false;          // it said so: jobs go to it from then on
        bool inputClosed = false;
    };

    // This process checks alone while that is as fast; once workers pay, it
    // checks the small archives at the head of the queue itself, a few at a
    // time, and between them hands answers on and tops up the workers' queues.
    void runAlongside() {
        const Worth worth = checkAloneWhileWorthIt();
        if (worth == Worth::None) return;
        // Large archives: every job is a worker, and this process only hands
        // out, so that each archive goes to a worker the moment it is free.
        if (worth == Worth::LongChecks) checkHere_ = false;
        for (size_t i = checkHere_ ? 1 : 0; i < jobs_ && !ended_; ++i) startWorker();
        while (!ended_ && done_ < files_.size()) {
            if (StopSignal() != 0) {
                end(RunEnd::Signalled);
                break;
            }
            if (checkHere_ && queue_.empty() && workers_.size() < jobs_ && only_.size() > available()) {
                // Nothing left for this process, and more for the workers than
                // they can take: its place goes to one more worker.
                checkHere_ = false;
                startWorker();
            }
            // One at a time until a worker is ready, so its readiness is seen.
            for (int n = 0; n < kHereAtOnce && !ended_ && takeHere();) {
                n += checkFront();
                if (!anyReady()) break;
            }
            if (!ended_) settle();
            if (ended_ || done_ == files_.size()) break;
            for (size_t i = 0; i < workers_.size() && !ended_; ++i) feed(*workers_[i]);
            loop_.processEvents(takeHere() ? QEventLoop::AllEvents : QEventLoop::WaitForMoreEvents);
        }
    }

    // Checks in input order here, until the work left (the archives left at
    // the pace so far) is worth starting workers for; None when the run ended
    // first. Until then nothing is looked up that one job would not.
    // The pace is taken after the first few checks, which pay for what the
    // modules set up once; a single check as long as a worker's start-up
    // gives it at once (a few large archives).
    enum class Worth { None, Pace, LongChecks };
    Worth checkAloneWhileWorthIt() {
        // A large archive first: the workers start before its check.
        if (queue_.size() >= 2 && sizeOf(queue_.front()) > kLargeBytes) return Worth::LongChecks;
        QElapsedTimer clock, one;
        qsizetype checked = 0;
        while (!ended_ && !queue_.empty()) {
            if (StopSignal() != 0) {
                end(RunEnd::Signalled);
                return Worth::None;
            }
            const auto left = static_cast<double>(queue_.size());
            if (checked == kHereAtOnce) clock.start();
            if (checked > kHereAtOnce) {
                const qint64 ms = clock.elapsed();
                const double pace = static_cast<double>(ms) / static_cast<double>(checked - kHereAtOnce);
                if (ms >= kEstimateAfterMs && pace * left >= kWorkersWorthMs) return Worth::Pace;
            }
            if (checked > 0 && one.elapsed() >= kLongCheckMs &&
                static_cast<double>(one.elapsed()) * left >= kWorkersWorthMs)
                return Worth::LongChecks;
            const qsizetype index = queue_.front();
            queue_.pop_front();
            one.start();
            finish(index, here_(index));
            if (++checked % kHereAtOnce == 0 && !ended_) settle();
        }
        if (!ended_) settle();
        return Worth::None;
    }

    // Whether this process has an archive to check at the head of the queue:
    // a small one. A large one (with the rest of its cabinet set) is moved to
    // the workers' own queue, so that this process stays free to look after
    // them.
    bool takeHere() {
        if (!checkHere_) return false;
        // Until a worker is ready, this process takes whatever comes.
        if (!anyReady()) return !queue_.empty();
        while (!queue_.empty()) {
            // A cabinet checked here is not looked into for its set: the CAB
            // module would test a set again in a worker given another of its
            // cabinets, which costs less than reading every header here.
            const qsizetype first = queue_.front();
            if (sizeOf(first) <= kLargeBytes) return true;
            lookAtFront();  // a large one goes with its set
            do {
                only_.push_back(queue_.front());
                queue_.pop_front();
            } while (!queue_.empty() && sameSet(first, queue_.front()));
        }
        return false;
    }

    bool anyReady() const {
        return std::any_of(workers_.begin(), workers_.end(), [](const auto& w) { return w->ready; });
    }

    // Workers that will take an archive of the workers' own queue soon: idle
    // ones and those still starting.
    size_t available() const {
        return static_cast<size_t>(std::count_if(workers_.begin(), workers_.end(),
                                                 [](const auto& w) { return !w->ready || w->jobs.empty(); }));
    }

    // Checks the archive at the head of the queue here, with the rest of its
    // cabinet set; returns how many were checked.
    int checkFront() {
        const qsizetype first = queue_.front();
        int n = 0;
        while (!ended_ && !queue_.empty() && (n == 0 || sameSet(first, queue_.front()))) {
            const qsizetype index = queue_.front();
            queue_.pop_front();
            finish(index, here_(index));
            ++n;
        }
        return n;
    }

    qint64 sizeOf(qsizetype index) {
        qint64& size = sizes_[static_cast<size_t>(index)];
        if (size < 0) {
            struct stat st {};
            size = ::stat(platform::ToAnsi(files_[index]).constData(), &st) == 0 ? st.st_size : 0;
        }
        return size;
    }

    void startWorker() {
        auto w = std::make_shared<Worker>();
        w->process = std::make_unique<QProcess>();
        w->process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcess* p = w->process.get();
        p->setProcessEnvironment(env_);
        QObject::connect(p, &QProcess::readyReadStandardOutput, p, [this, w] {
            readAnswers(*w);
            if (!ended_) settle();
            if (!ended_) feed(*w);
        });
        QObject::connect(p, &QProcess::finished, p,
                         [this, w](int code, QProcess::ExitStatus status) { onFinished(w, code, status); });
        // Without this the run would wait for ever for a worker that never came.
        QObject::connect(p, &QProcess::errorOccurred, p, [this, p](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart) {
                end(RunEnd::WorkerFailed, QStringLiteral("cannot start a worker process (") + program_ +
                                              QStringLiteral("): ") + p->errorString());
            }
        });
        workers_.push_back(w);
        p->start(program_,
                 QStringList{QStringLiteral("--worker"), QStringLiteral("--level"), LevelName(level_)} + extraArgs_);
    }

    // The cabinets of one set follow each other in the queue, where the
    // first of them stands, and go to one checker together (feed,
    // checkFront): the CAB module tests a set once per process and answers
    // its other cabinets from that test. A cabinet's header is read only when
    // it comes to the head of the queue, and the first one found to be in a
    // set has the headers of all cabinets still queued read and the queue put
    // in that order; so a run without sets reads each header once, spread over
    // the run, instead of all of them before the first check.
    void lookAtFront() {
        if (!lookAt(queue_.front()) || grouped_) return;
        grouped_ = true;
        std::vector<std::vector<qsizetype>> members;
        for (qsizetype i : queue_) {
            if (!lookAt(i)) continue;
            const auto n = static_cast<size_t>(set_[static_cast<size_t>(i)]);
            if (n >= members.size()) members.resize(n + 1);
            members[n].push_back(i);
        }
        std::deque<qsizetype> ordered;
        for (qsizetype i : queue_) {
            const int n = set_[static_cast<size_t>(i)];
            if (n < 0) {
                ordered.push_back(i);
            } else if (members[static_cast<size_t>(n)].front() == i) {
                ordered.insert(ordered.end(), members[static_cast<size_t>(n)].begin(),
                               members[static_cast<size_t>(n)].end());
            }
        }
        queue_ = std::move(ordered);
    }

    // Reads a file's cabinet set once; whether it is in one.
    bool lookAt(qsizetype index) {
        const auto i = static_cast<size_t>(index);
        if (!looked_[i]) {
            looked_[i] = true;
            qint64 size = -1;
            if (const std::optional<QString> key = CabinetSetKey(files_[index], &size)) {
                const auto it = setNumber_.constFind(*key);
                set_[i] = it != setNumber_.constEnd() ? *it : static_cast<int>(setNumber_.size());
                if (it == setNumber_.constEnd()) setNumber_.insert(*key, set_[i]);
            }
            if (size >= 0) sizes_[i] = size;
        }
        return set_[i] >= 0;
    }

    bool sameSet(qsizetype a, qsizetype b) const {
        return set_[static_cast<size_t>(a)] >= 0 && set_[static_cast<size_t>(a)] == set_[static_cast<size_t>(b)];
    }

    bool waiting() const { return !queue_.empty() || !only_.empty(); }

    // An archive whose worker ended before answering for it.
    bool suspect(qsizetype index) const { return attempts_[static_cast<size_t>(index)] > 0; }

    void feed(Worker& w) {
        if (!w.ready || w.inputClosed) return;
        // No more than a fair share of what is left, so a short list is spread too.
        const size_t checkers = workers_.size() + (checkHere_ ? 1 : 0);
        const size_t fair = (queue_.size() + only_.size() + w.jobs.size() + checkers - 1) / checkers;
        const size_t limit = std::clamp<size_t>(fair, 1, kMaxQueued);
        QByteArray batch;
        // The workers' own queue first; while its head waits for an idle
        // worker, nothing else is given, so that one becomes idle soon.
        while (!only_.empty() || !queue_.empty()) {
            std::deque<qsizetype>& from = only_.empty() ? queue_ : only_;
            if (only_.empty()) lookAtFront();
            const qsizetype index = from.front();
            const qint64 size = sizeOf(index);
            // A suspect archive is checked alone, so that if its worker ends
            // again there is no doubt which archive it was on.
            if (!w.jobs.empty() && (suspect(index) || suspect(w.jobs.front()) ||
                                    (!sameSet(index, w.jobs.back()) && (w.jobs.size() >= limit || size > kLargeBytes ||
                                                                        w.bytes + size > kQueuedBytes)))) {
                break;
            }
            from.pop_front();
            w.jobs.push_back(index);
            w.bytes += size;
            batch += JobLine(index, files_[index]);
        }
        if (!batch.isEmpty()) w.process->write(batch);
        if (w.jobs.empty() && !waiting() && !w.inputClosed) {
            w.inputClosed = true;
            w.process->closeWriteChannel();  // the worker ends when its input does
        }
    }

    void readAnswers(Worker& w) {
        w.pending += w.process->readAllStandardOutput();
        qsizetype nl;
        while (!ended_ && (nl = w.pending.indexOf('\n')) >= 0) {
            const QByteArray line = w.pending.left(nl);
            w.pending.remove(0, nl + 1);
            if (line == kWorkerReady) {
                w.ready = true;
                continue;
            }
            qsizetype index = -1;
            CheckOutcome r;
            if (!ParseAnswerLine(line, index, r)) continue;
            if (w.jobs.empty() || index != w.jobs.front()) continue;  // not an answer to what was asked
            w.jobs.pop_front();
            w.bytes -= sizeOf(index);
            r.path = files_[index];
            if (attempts_[static_cast<size_t>(index)] > 0) r.note = retryNote_.value(index);
            finish(index, std::move(r));
        }
    }

    void onFinished(const std::shared_ptr<Worker>& w, int code, QProcess::ExitStatus status) {
        if (ended_) return;
        readAnswers(*w);  // what it answered before it ended
        if (!ended_) settle();
        retire(w);
        if (ended_) return;
        if (!w->ready) {
            // It never took a job; a second one that cannot start ends the run.
            if (++startFailures_ >= kAttempts) {
                end(RunEnd::WorkerFailed, QStringLiteral("cannot start a worker process (") + program_ +
                                              QStringLiteral("): it ") + EndDescription(code, status) +
                                              QStringLiteral(" before it was ready"));
            } else if (waiting()) {
                startWorker();
            }
            return;
        }
        if (w->jobs.empty()) return;
        // The worker ended before answering for these; answers it had not yet
        // sent are lost with it, so any of them may be the one it ended on.
        // Each is checked again, alone, in another worker; one that ends its
        // worker again gets a record saying its check could not be completed.
        const std::deque<qsizetype> unanswered = std::move(w->jobs);
        w->jobs.clear();
        const QString how = EndDescription(code, status);
        for (auto it = unanswered.rbegin(); it != unanswered.rend(); ++it) {
            if (++attempts_[static_cast<size_t>(*it)] < kAttempts) {
                retryNote_.insert(*it, QStringLiteral("checked again: a checking process ") + how +
                                           QStringLiteral(" before it answered"));
                only_.push_front(*it);
            }
        }
        for (qsizetype index : unanswered) {
            if (attempts_[static_cast<size_t>(index)] >= kAttempts && !ended_) {
                finish(index, IncompleteOutcome(files_[index], level_,
                                                QStringLiteral("check not completed: its checking process ") + how +
                                                    QStringLiteral(", and so did the one before")));
            }
        }
        if (!ended_) settle();
        if (!ended_ && waiting()) startWorker();
    }

    void settle() {
        if (!settled_()) end(RunEnd::SinkStopped);
    }

    void retire(const std::shared_ptr<Worker>& w) {
        // Destroyed with the pool: a process object may not be deleted inside its own signal.
        auto it = std::find(workers_.begin(), workers_.end(), w);
        if (it == workers_.end()) return;
        retired_.push_back(std::move(*it));
        workers_.erase(it);
    }

    void finish(qsizetype index, CheckOutcome r) {
        if (!sink_(index, std::move(r))) {
            end(RunEnd::SinkStopped);
            return;
        }
        if (++done_ == files_.size()) loop_.quit();
    }

    void end(RunEnd how, const QString& error = {}) {
        if (ended_) return;
        ended_ = true;
        outcome_ = {how, error};
        stopWorkers();
        loop_.quit();
    }

    // Workers only check, they never change a file: ending them at once is safe.
    void stopWorkers() {
        for (auto* list : {&workers_, &retired_}) {
            for (const auto& w : *list) {
                QProcess* p = w->process.get();
                QObject::disconnect(p, nullptr, nullptr, nullptr);
                if (p->state() != QProcess::NotRunning) {
                    p->kill();
                    p->waitForFinished(5000);
                }
            }
        }
    }

    const QStringList& files_;
    InspectLevel level_;
    QString program_;
    QStringList extraArgs_;
    QProcessEnvironment env_;
    const IndexedSink& sink_;
    const SinkFlush& settled_;
    const LocalCheck& here_;
    std::vector<int> attempts_;
    std::vector<qint64> sizes_;
    std::vector<int> set_;      // each file's cabinet set, -1 for none
    std::vector<bool> looked_;  // whether set_ is known
    QHash<QString, int> setNumber_;
    bool grouped_ = false;  // the queue holds each set together
    QHash<qsizetype, QString> retryNote_;
    std::vector<std::shared_ptr<Worker>> workers_;
    std::vector<std::shared_ptr<Worker>> retired_;
    std::deque<qsizetype> queue_;
    // Only for workers: archives that ended a worker, and with checkHere_ the
    // large ones.
    std::deque<qsizetype> only_;
    size_t jobs_ = 1;
    bool checkHere_ = false;  // this process checks small archives too, as one of the jobs
    int startFailures_ = 0;
    qsizetype done_ = 0;
    bool ended_ = false;
    RunOutcome outcome_;
    QEventLoop loop_;
};

}  // namespace

RunOutcome RunInWorkers(const QStringList& files, InspectLevel level, int jobs, const QString& program,
                        const QStringList& extraArgs, const IndexedSink& put, const SinkFlush& settled,
                        const LocalCheck& here) {
    WorkerPool pool(files, level, program, extraArgs, put, settled, here);
    return pool.run(jobs);
}

}  // namespace tessel::cli
