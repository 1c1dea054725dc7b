// Worker processes forked from a process that is ready to check: a starter
// forked early, while the checker still runs one thread and has opened
// nothing it shares (the record, the report), with the modules loaded. Each
// worker is a fork of it (about a millisecond, where starting the program
// anew costs some 20 ms) and checks with what the starter had loaded.
#pragma once

#include <QString>

#include <sys/types.h>

#include <deque>
#include <functional>
#include <memory>

namespace tessel::cli {

class WorkerStarter {
public:
    // What a worker runs, reading jobs on its standard input and answering on
    // its standard output; its result is the worker's exit status.
    using WorkerMain = std::function<int()>;

    // Forks the starter. Call it while this process runs a single thread and
    // before anything is buffered for standard output. Null, with the reason in
    // error, when it cannot be forked.
    static std::unique_ptr<WorkerStarter> Fork(WorkerMain main, QString& error);
    // Ends the starter, and with it every worker still running.
    ~WorkerStarter();
    WorkerStarter(const WorkerStarter&) = delete;
    WorkerStarter& operator=(const WorkerStarter&) = delete;

    struct Started {
        pid_t pid = -1;   // -1 when it could not be started
        int input = -1;   // the worker's standard input (non-blocking), for jobs
        int output = -1;  // its standard output (non-blocking), for answers
        QString error;
    };
    // Starts a worker whose modules test members on `threads` threads.
    Started start(unsigned threads);
    // Ends a worker at once (SIGKILL); one that already ended is left alone.
    void kill(pid_t pid);

    struct Ended {
        pid_t pid;
        int waitStatus;  // as waitpid gives it
    };
    // Readable when the starter has news of workers that ended.
    int eventFd() const { return socket_; }
    // The workers that ended since the last call (without waiting).
    std::deque<Ended> takeEnded();
    // Whether the starter itself has ended (killed): its workers have ended
    // with it, unreported, and no more can be started.
    bool gone() const { return gone_; }

private:
    WorkerStarter(pid_t pid, int socket) : pid_(pid), socket_(socket) {}
    bool receive(bool wait);

    pid_t pid_;
    int socket_;
    std::deque<Ended> ended_;
    std::deque<int> started_;  // answers to start requests: a pid, or -errno
    bool gone_ = false;        // the starter itself ended
};

}  // namespace tessel::cli
