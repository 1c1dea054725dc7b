// Checks archives one after another on a thread of its own, so that the
// thread that asks (the window's) stays free to repaint and take clicks while
// a module is at work. The order of the engine's steps, its texts and its
// results are those of CheckEngine: the worker only moves where it runs.
// Archives may be handed over ahead, so the worker goes from one to the next
// without waiting for the asking thread to take the last value. The asking
// thread can hold back the beginning of the next archive while it serves its
// own events, so that whatever it shows then is all that has been begun.
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <deque>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "check/archiver.h"
#include "check/engine.h"
#include "check/settings_record.h"
#include "platform/message_boxes.h"

namespace tessel {

class InspectWorker {
public:
    // settings and archivers are read on the worker's thread while archives
    // are handed over; the caller leaves them alone until Wait() has given the
    // value of the last one. Message boxes are shown through messages on the
    // caller's thread. Once *stop is true, no archive handed over is begun.
    InspectWorker(const Settings& settings, ArchiverSet& archivers, platform::MessageBoxes& messages,
                  const std::atomic<bool>* stop = nullptr);
    ~InspectWorker();  // an archive under way is finished first
    InspectWorker(const InspectWorker&) = delete;
    InspectWorker& operator=(const InspectWorker&) = delete;

    // Hands one archive to the worker, after those handed over before it.
    void Start(const QString& path, InspectLevel level);

    // Takes back the archives handed over and not yet begun; returns how many.
    int Withdraw();

    // While held, the archive under way goes on and no further one is begun.
    void Hold();
    void Resume();

    // Waits at most timeout for the oldest archive handed over whose value
    // has not been given, and gives it (InspectArchive's 0 or 1), or nothing
    // when the time ran out first. A message box that the engine asks for
    // meanwhile is shown from here; beforeMessage runs just before it, so the
    // caller can show the lines logged up to then.
    std::optional<int16_t> Wait(std::chrono::steady_clock::duration timeout,
                                const std::function<void()>& beforeMessage = {});

    // What the worker has done, taken in one look: the log lines written
    // since the last look (oldest first), and how many of the archives handed
    // over have been begun and how many finished, counted from the first. An
    // archive just begun is taken with its first line (its header): the look
    // waits for it, at most a second (a header can take that long only when
    // the archive has none and its first line comes after reading it).
    struct Progress {
        QStringList lines;
        int begun = 0;
        int finished = 0;
        std::chrono::steady_clock::time_point begunAt;  // of the last one begun
    };
    Progress TakeProgress();

    // How long the last archive finished took.
    std::chrono::steady_clock::duration LastDuration();

private:
    // The engine's log: lines wait here until the caller takes them.
    class LineQueue : public CheckLog {
    public:
        LineQueue(std::mutex& mutex, InspectWorker& worker) : mutex_(mutex), worker_(worker) {}
        int count() const override { return 0; }
        int selectedIndex() const override { return -1; }
        void select(int) override {}
        void append(const QString& line) override;
        void removeFirst() override {}
        void clear() override;
        QStringList lines() const override;
        QStringList takeLocked();  // mutex_ held by the caller

    private:
        std::mutex& mutex_;
        InspectWorker& worker_;
        QStringList lines_;
    };

    // The engine's message boxes: the question goes to the caller's thread,
    // which answers it in Wait().
    class RelayedMessages : public platform::MessageBoxes {
    public:
        explicit RelayedMessages(InspectWorker& worker) : worker_(worker) {}
        void showOk(const QString& text) override { worker_.Relay(text, false); }
        bool askYesNo(const QString& text) override { return worker_.Relay(text, true); }

    private:
        InspectWorker& worker_;
    };

    struct Request {
        QString text;
        bool yesNo = false;
        bool answered = false;
        bool answer = false;
    };

    void Run();
    bool Relay(const QString& text, bool yesNo);
    void FirstLineCameLocked();

    platform::MessageBoxes& messages_;
    std::mutex mutex_;
    std::condition_variable wake_;  // the worker waits here for work
    std::condition_variable told_;  // the caller waits here for the value or a request
    LineQueue lines_{mutex_, *this};
    RelayedMessages relayed_{*this};
    CheckEngine engine_;

    const std::atomic<bool>* stop_;

    // Guarded by mutex_.
    std::deque<std::pair<QString, InspectLevel>> waiting_;  // handed over, not yet begun
    bool busy_ = false;                                     // an archive under way
    bool held_ = false;
    int begun_ = 0;
    bool firstLineDue_ = false;  // the archive just begun has logged nothing yet
    int finished_ = 0;
    std::chrono::steady_clock::time_point begunAt_;
    std::chrono::steady_clock::duration lastDuration_{};
    std::deque<int16_t> values_;  // not yet given, oldest first
    std::optional<Request> request_;
    bool quit_ = false;

    std::thread thread_;  // last: it starts once everything above exists
};

}  // namespace tessel
