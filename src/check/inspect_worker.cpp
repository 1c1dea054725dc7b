/*
 * Runs CheckEngine on its own thread; one mutex guards the queue of archives, the values, the
 * counters and any pending message box. The worker sleeps on wake_ (new work, resume, quit, an
 * answer) and the caller on told_ (a value, a request, a first line). LineQueue and
 * RelayedMessages hand the engine's log lines and message boxes back across threads under that
 * same mutex.
 */
#include "check/inspect_worker.h"

namespace tessel {

void InspectWorker::LineQueue::append(const QString& line) {
    std::lock_guard lock(mutex_);
    lines_.append(line);
    // mutex_ is already held here, so a caller waiting on told_ in TakeProgress is woken by the
    // archive's first line.
    worker_.FirstLineCameLocked();
}

void InspectWorker::LineQueue::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

QStringList InspectWorker::LineQueue::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

// Swaps the lines out and leaves the queue empty, so each look in TakeProgress sees each line
// once.
QStringList InspectWorker::LineQueue::takeLocked() { return std::exchange(lines_, QStringList()); }

InspectWorker::InspectWorker(const Settings& settings, ArchiverSet& archivers, platform::MessageBoxes& messages,
                             const std::atomic<bool>* stop)
    : messages_(messages), engine_(settings, archivers, lines_, relayed_), stop_(stop), thread_([this] { Run(); }) {}

InspectWorker::~InspectWorker() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        waiting_.clear();
    }
    wake_.notify_all();
    // An archive still under way may ask for a message box on the way out: it
    // is answered here, so the worker is never left waiting.
    while (true) {
        std::unique_lock lock(mutex_);
        if (!busy_) break;
        // Wakes when the archive under way ends or when its engine asks for a message box. That
        // box must be answered here, or the worker would stay blocked in Relay and join would
        // never return.
        told_.wait(lock, [this] { return !busy_ || (request_ && !request_->answered); });
        if (request_ && !request_->answered) {
            Request& r = *request_;
            const QString text = r.text;
            const bool yesNo = r.yesNo;
            lock.unlock();
            const bool answer = yesNo ? messages_.askYesNo(text) : (messages_.showOk(text), true);
            lock.lock();
            request_->answer = answer;
            request_->answered = true;
            wake_.notify_all();
        }
    }
    thread_.join();
}

void InspectWorker::Start(const QString& path, InspectLevel level) {
    {
        std::lock_guard lock(mutex_);
        waiting_.emplace_back(path, level);
    }
    wake_.notify_all();
}

int InspectWorker::Withdraw() {
    std::lock_guard lock(mutex_);
    const int n = static_cast<int>(waiting_.size());
    waiting_.clear();
    return n;
}

std::optional<int16_t> InspectWorker::Wait(std::chrono::steady_clock::duration timeout,
                                           const std::function<void()>& beforeMessage) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    while (true) {
        // A queued value is returned before a pending request: the worker may already have begun
        // the next archive and asked for a box, which the next Wait then shows.
        const bool ready =
            told_.wait_until(lock, deadline, [this] { return !values_.empty() || (request_ && !request_->answered); });
        if (!ready) return std::nullopt;
        if (!values_.empty()) {
            const int16_t value = values_.front();
            values_.pop_front();
            return value;
        }
        // A message box for the engine, shown on this thread; the worker waits for the answer.
        const QString text = request_->text;
        const bool yesNo = request_->yesNo;
        lock.unlock();
        if (beforeMessage) beforeMessage();
        const bool answer = yesNo ? messages_.askYesNo(text) : (messages_.showOk(text), true);
        lock.lock();
        request_->answer = answer;
        request_->answered = true;
        wake_.notify_all();
    }
}

void InspectWorker::Hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
}

void InspectWorker::Resume() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    wake_.notify_all();
}

void InspectWorker::FirstLineCameLocked() {
    if (!firstLineDue_) return;
    firstLineDue_ = false;
    told_.notify_all();
}

InspectWorker::Progress InspectWorker::TakeProgress() {
    std::unique_lock lock(mutex_);
    // Waits at most a second for an archive just begun to log its first line, so its header comes
    // in the same look as its begun count.
    told_.wait_for(lock, std::chrono::seconds(1), [this] { return !firstLineDue_; });
    return Progress{lines_.takeLocked(), begun_, finished_, begunAt_};
}

std::chrono::steady_clock::duration InspectWorker::LastDuration() {
    std::lock_guard lock(mutex_);
    return lastDuration_;
}

bool InspectWorker::Relay(const QString& text, bool yesNo) {
    std::unique_lock lock(mutex_);
    // One request at a time: the engine's thread blocks here until Wait or the destructor sets
    // answered, then empties the slot.
    request_ = Request{text, yesNo};
    told_.notify_all();
    wake_.wait(lock, [this] { return request_->answered; });
    const bool answer = request_->answer;
    request_.reset();
    return answer;
}

void InspectWorker::Run() {
    std::unique_lock lock(mutex_);
    const auto stopped = [this] { return stop_ != nullptr && stop_->load(); };
    while (true) {
        // Woken by a new archive, by quit, or by the caller taking one back;
        // a stop leaves what waits for the caller to withdraw.
        wake_.wait(lock, [&] { return quit_ || (!waiting_.empty() && !held_ && !stopped()); });
        if (quit_) return;
        // The archive leaves waiting_ while the lock is still held, so Withdraw never takes back
        // one already begun.
        const auto [path, level] = waiting_.front();
        waiting_.pop_front();
        busy_ = true;
        ++begun_;
        firstLineDue_ = true;
        const auto begunAt = std::chrono::steady_clock::now();
        begunAt_ = begunAt;
        lock.unlock();
        const int16_t value = engine_.InspectArchive(path, level);
        lock.lock();
        // Values queue in the order archives were begun, which is the order they were handed over,
        // so Wait gives them oldest first.
        values_.push_back(value);
        ++finished_;
        firstLineDue_ = false;
        lastDuration_ = std::chrono::steady_clock::now() - begunAt;
        busy_ = false;
        told_.notify_all();
    }
}

}  // namespace tessel
