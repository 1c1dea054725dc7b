#include "cli/worker_pool.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "archivers/kit/thread_budget.h"
#include "cli/cabinet_set_key.h"
#include "cli/worker_starter.h"
#include "platform/bytes_read.h"
#include "platform/stop_signals.h"
#include "platform/text_codec.h"

namespace tessel::cli {

using platform::StopSignal;
using platform::StopSignalFd;

namespace {

QString EndDescription(int waitStatus) {
    return WIFSIGNALED(waitStatus) ? QStringLiteral("ended by signal ") + QString::number(WTERMSIG(waitStatus))
                                   : QStringLiteral("exited with status ") + QString::number(WEXITSTATUS(waitStatus));
}

class WorkerPool {
public:
    WorkerPool(const QStringList& files, InspectLevel level, WorkerStarter& starter, int stallSeconds,
               const IndexedSink& sink, const SinkFlush& settled)
        : files_(files), level_(level), starter_(starter), stallMs_(qint64{stallSeconds} * 1000), sink_(sink),
          settled_(settled), attempts_(static_cast<size_t>(files.size()), 0),
          sizes_(static_cast<size_t>(files.size()), -1), set_(static_cast<size_t>(files.size()), -1),
          looked_(static_cast<size_t>(files.size()), false) {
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
        if (files_.isEmpty()) return {};
        QSocketNotifier ends(starter_.eventFd(), QSocketNotifier::Read);
        QObject::connect(&ends, &QSocketNotifier::activated, [this] { takeEnded(); });
        QTimer watchdog;
        if (stallMs_ > 0) {
            watchInterval_ = std::clamp<qint64>(stallMs_ / 4, 50, 1000);
            watchdog.setInterval(static_cast<int>(watchInterval_));
            QObject::connect(&watchdog, &QTimer::timeout, [this] { watch(); });
            watchdog.start();
        }
        jobs_ = static_cast<size_t>(std::clamp<qsizetype>(jobs, 1, files_.size()));
        // Each worker tests members on its share of the cores, so the workers
        // together never run more threads than there are cores.
        threads_ = arc::ThreadsPerWorker(arc::MachineCores(), static_cast<unsigned>(jobs_));
        for (size_t i = 0; i < jobs_ && !ended_; ++i) startWorker();
        if (!ended_ && done_ < files_.size()) loop_.exec();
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

    struct Worker {
        pid_t pid = -1;
        int input = -1;   // its jobs go here
        int output = -1;  // its answers come from here
        std::unique_ptr<QSocketNotifier> readable;
        std::unique_ptr<QSocketNotifier> writable;
        QByteArray unsent;  // jobs the pipe could not take yet
        QByteArray pending;
        std::deque<qsizetype> jobs;  // sent, not yet answered, in the order sent
        qint64 bytes = 0;            // their sizes
        bool ready = false;          // it said so: jobs go to it from then on
        bool inputClosed = false;
        bool closeWhenSent = false;
        // The watchdog's view: what it had read when last seen to move, and since when.
        std::optional<uint64_t> progress;
        QElapsedTimer still;
        bool stalled = false;
    };

    qint64 sizeOf(qsizetype index) {
        qint64& size = sizes_[static_cast<size_t>(index)];
        if (size < 0) {
            struct stat st {};
            size = ::stat(platform::ToAnsi(files_[index]).constData(), &st) == 0 ? st.st_size : 0;
        }
        return size;
    }

    void startWorker() {
        const WorkerStarter::Started s = starter_.start(threads_);
        if (s.pid < 0) {
            end(RunEnd::WorkerFailed, s.error);
            return;
        }
        auto w = std::make_shared<Worker>();
        w->pid = s.pid;
        w->input = s.input;
        w->output = s.output;
        // Room for many jobs, so a worker is not held up by a checker that is
        // busy elsewhere (best effort: the pipe keeps its size where it cannot grow).
        ::fcntl(w->input, F_SETPIPE_SZ, 1 << 20);
        w->readable = std::make_unique<QSocketNotifier>(w->output, QSocketNotifier::Read);
        w->writable = std::make_unique<QSocketNotifier>(w->input, QSocketNotifier::Write);
        w->writable->setEnabled(false);
        Worker* raw = w.get();
        QObject::connect(w->readable.get(), &QSocketNotifier::activated, [this, raw] {
            if (!drain(*raw)) raw->readable->setEnabled(false);
            readAnswers(*raw);
            if (!ended_) settle();
            if (!ended_) feed(*raw);
        });
        QObject::connect(w->writable.get(), &QSocketNotifier::activated, [this, raw] { send(*raw); });
        w->still.start();
        workers_.push_back(std::move(w));
    }

    // Reads what the worker has written; false once its output has ended.
    bool drain(Worker& w) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(w.output, buffer, sizeof buffer);
            if (n > 0) {
                w.pending.append(buffer, n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }

    void send(Worker& w) {
        while (!w.unsent.isEmpty()) {
            const ssize_t n = ::write(w.input, w.unsent.constData(), static_cast<size_t>(w.unsent.size()));
            if (n > 0) {
                w.unsent.remove(0, n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            } else {
                w.unsent.clear();  // it has ended: its end is reported on its own
            }
        }
        if (w.writable) w.writable->setEnabled(!w.unsent.isEmpty());
        if (w.unsent.isEmpty() && w.closeWhenSent && w.input >= 0) {
            w.writable->setEnabled(false);
            retired_.push_back(std::move(w.writable));
            ::close(w.input);  // the worker ends when its input does
            w.input = -1;
        }
    }

    // The cabinets of one set follow each other in the queue, where the
    // first of them stands, and go to one worker together: the CAB module
    // tests a set once per process and answers its other cabinets from that
    // test. A cabinet's header is read only when it comes to the head of the
    // queue, and the first one found to be in a set has the headers of all
    // cabinets still queued read and the queue put in that order; so a run
    // without sets reads each header once, spread over the run, instead of all
    // of them before the first check.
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

    bool waiting() const { return !queue_.empty() || !again_.empty(); }

    // An archive whose worker ended before answering for it.
    bool suspect(qsizetype index) const { return attempts_[static_cast<size_t>(index)] > 0; }

    void feed(Worker& w) {
        if (!w.ready || w.inputClosed || w.stalled) return;
        // No more than a fair share of what is left, so a short list is spread too.
        const size_t fair = (queue_.size() + again_.size() + w.jobs.size() + workers_.size() - 1) / workers_.size();
        const size_t limit = std::clamp<size_t>(fair, 1, kMaxQueued);
        if (w.jobs.empty()) w.still.start();  // an idle worker's wait is no stall
        QByteArray batch;
        // Archives to check again first; while one waits for an idle worker,
        // nothing else is given, so that one becomes idle soon.
        while (!again_.empty() || !queue_.empty()) {
            std::deque<qsizetype>& from = again_.empty() ? queue_ : again_;
            if (again_.empty()) lookAtFront();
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
        if (!batch.isEmpty()) {
            w.unsent += batch;
            send(w);
        }
        if (w.jobs.empty() && !waiting() && !w.inputClosed) {
            w.inputClosed = true;
            w.closeWhenSent = true;
            send(w);
        }
    }

    void readAnswers(Worker& w) {
        qsizetype nl;
        qsizetype from = 0;
        while (!ended_ && (nl = w.pending.indexOf('\n', from)) >= 0) {
            const QByteArray line = w.pending.mid(from, nl - from);
            from = nl + 1;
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
            w.still.start();  // an answer is progress
            r.path = files_[index];
            if (attempts_[static_cast<size_t>(index)] > 0) r.note = retryNote_.value(index);
            finish(index, std::move(r));
        }
        w.pending.remove(0, from);
    }

    // Ends a worker that holds an archive and has read nothing for the set time.
    void watch() {
        // While this process was busy itself (a long move, a report its reader
        // takes slowly), a worker may have waited for it: that gap is no stall.
        const bool gap = lastLook_.isValid() && lastLook_.elapsed() > 2 * watchInterval_ + 1000;
        lastLook_.start();
        for (const auto& w : workers_) {
            if (gap) w->still.start();
            if (gap || !w->ready || w->stalled || w->jobs.empty()) continue;
            const std::optional<uint64_t> read = platform::BytesReadBy(w->pid);
            if (read != w->progress) {
                w->progress = read;
                w->still.start();
            } else if (w->still.elapsed() >= stallMs_) {
                w->stalled = true;
                starter_.kill(w->pid);
            }
        }
    }

    void takeEnded() {
        for (const WorkerStarter::Ended& e : starter_.takeEnded()) {
            auto it = std::find_if(workers_.begin(), workers_.end(), [&](const auto& w) { return w->pid == e.pid; });
            if (it != workers_.end() && !ended_) onFinished(*it, e.waitStatus);
        }
        if (starter_.gone() && !ended_) {
            // Its workers died with it (they are made to): each is taken as killed.
            const auto orphans = workers_;
            for (const auto& w : orphans) {
                if (!ended_) onFinished(w, SIGKILL);
            }
        }
    }

    void onFinished(std::shared_ptr<Worker> w, int waitStatus) {
        drain(*w);  // what it answered before it ended
        readAnswers(*w);
        if (!ended_) settle();
        retire(w);
        if (ended_) return;
        if (!w->ready) {
            // It never took a job; a second one that cannot start ends the run.
            if (++startFailures_ >= kAttempts) {
                end(RunEnd::WorkerFailed, QStringLiteral("a worker process ") + EndDescription(waitStatus) +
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
        const QString how =
            w->stalled ? QStringLiteral("made no progress (read nothing) for %1 s and was ended").arg(stallMs_ / 1000)
                       : EndDescription(waitStatus);
        for (auto it = unanswered.rbegin(); it != unanswered.rend(); ++it) {
            if (++attempts_[static_cast<size_t>(*it)] < kAttempts) {
                retryNote_.insert(*it, QStringLiteral("checked again: a checking process ") + how +
                                           QStringLiteral(" before it answered"));
                again_.push_front(*it);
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
        if (!ended_) {
            for (size_t i = 0; i < workers_.size() && !ended_; ++i) feed(*workers_[i]);
        }
    }

    void settle() {
        if (!settled_()) end(RunEnd::SinkStopped);
    }

    void retire(const std::shared_ptr<Worker>& w) {
        auto it = std::find(workers_.begin(), workers_.end(), w);
        if (it == workers_.end()) return;
        close(**it);
        workers_.erase(it);
    }

    // A notifier may be the one whose signal is being handled: it is disabled
    // now and deleted with the pool.
    void close(Worker& w) {
        for (auto* n : {&w.readable, &w.writable}) {
            if (*n) {
                (*n)->setEnabled(false);
                retired_.push_back(std::move(*n));
            }
        }
        if (w.input >= 0) ::close(w.input);
        if (w.output >= 0) ::close(w.output);
        w.input = w.output = -1;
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
        for (const auto& w : workers_) {
            starter_.kill(w->pid);
            close(*w);
        }
        workers_.clear();
    }

    const QStringList& files_;
    InspectLevel level_;
    WorkerStarter& starter_;
    qint64 stallMs_;
    qint64 watchInterval_ = 1000;
    QElapsedTimer lastLook_;  // when the watchdog last looked
    const IndexedSink& sink_;
    const SinkFlush& settled_;
    std::vector<int> attempts_;
    std::vector<qint64> sizes_;
    std::vector<int> set_;      // each file's cabinet set, -1 for none
    std::vector<bool> looked_;  // whether set_ is known
    QHash<QString, int> setNumber_;
    bool grouped_ = false;  // the queue holds each set together
    QHash<qsizetype, QString> retryNote_;
    std::vector<std::shared_ptr<Worker>> workers_;
    std::vector<std::unique_ptr<QSocketNotifier>> retired_;
    std::deque<qsizetype> queue_;
    std::deque<qsizetype> again_;  // archives whose worker ended, to be checked again alone
    size_t jobs_ = 1;
    unsigned threads_ = 1;
    int startFailures_ = 0;
    qsizetype done_ = 0;
    bool ended_ = false;
    RunOutcome outcome_;
    QEventLoop loop_;
};

}  // namespace

RunOutcome RunInWorkers(const QStringList& files, InspectLevel level, int jobs, WorkerStarter& starter,
                        int stallSeconds, const IndexedSink& put, const SinkFlush& settled) {
    WorkerPool pool(files, level, starter, stallSeconds, put, settled);
    return pool.run(jobs);
}

}  // namespace tessel::cli
