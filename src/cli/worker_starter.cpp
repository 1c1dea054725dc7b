#include "cli/worker_starter.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "platform/stop_signals.h"

namespace tessel::cli {

namespace {

// Requests to the starter and its news back, one message each.
enum : int32_t { kStart = 1, kKill = 2, kStarted = 3, kEnded = 4 };

struct Message {
    int32_t op = 0;
    int32_t pid = 0;    // kKill, kStarted (-errno when it failed), kEnded
    int32_t value = 0;  // kStart: threads; kEnded: wait status
};

bool SendMessage(int socket, const Message& m, const int* fds = nullptr, int count = 0) {
    iovec io{const_cast<Message*>(&m), sizeof m};
    msghdr h{};
    h.msg_iov = &io;
    h.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    if (count > 0) {
        h.msg_control = control;
        h.msg_controllen = CMSG_SPACE(sizeof(int) * static_cast<size_t>(count));
        cmsghdr* c = CMSG_FIRSTHDR(&h);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * static_cast<size_t>(count));
        std::memcpy(CMSG_DATA(c), fds, sizeof(int) * static_cast<size_t>(count));
    }
    ssize_t n;
    do {
        n = ::sendmsg(socket, &h, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof m);
}

// 1 with a message, 0 at the other end's close, -1 when nothing came (or on failure).
int ReceiveMessage(int socket, Message& m, int* fds, int& count, bool wait) {
    iovec io{&m, sizeof m};
    msghdr h{};
    h.msg_iov = &io;
    h.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    h.msg_control = control;
    h.msg_controllen = sizeof control;
    ssize_t n;
    do {
        n = ::recvmsg(socket, &h, (wait ? 0 : MSG_DONTWAIT) | MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    if (n == 0) return 0;
    if (n != static_cast<ssize_t>(sizeof m)) return -1;
    count = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&h); c != nullptr; c = CMSG_NXTHDR(&h, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            count = static_cast<int>((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
            std::memcpy(fds, CMSG_DATA(c), sizeof(int) * static_cast<size_t>(std::min(count, 2)));
        }
    }
    return 1;
}

[[noreturn]] void BecomeWorker(const WorkerStarter::WorkerMain& main, int input, int output, int threads,
                               const sigset_t& mask) {
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    ::signal(SIGCHLD, SIG_DFL);
    ::dup2(input, STDIN_FILENO);
    ::dup2(output, STDOUT_FILENO);
    ::close(input);
    ::close(output);
    const std::string share = std::to_string(threads);
    ::setenv("TESSEL_MODULE_THREADS", share.c_str(), 1);
    const int status = main();
    std::fflush(stdout);
    ::_exit(status);
}

// The starter: forks a worker on each request and reports each one's end.
[[noreturn]] void Serve(const WorkerStarter::WorkerMain& main, int socket, pid_t parent) {
    // It dies with the checker, and its workers die with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(0);
    platform::LeaveStopSignalsToParent();
    sigset_t mask, old;
    sigemptyset(&mask);
    sigaddset(&mask, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &mask, &old);
    const int ends = ::signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
    std::set<pid_t> live;
    auto reap = [&] {
        int status = 0;
        pid_t pid;
        while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
            live.erase(pid);
            SendMessage(socket, Message{kEnded, pid, status});
        }
    };
    for (;;) {
        pollfd fds[2] = {{socket, POLLIN, 0}, {ends, POLLIN, 0}};
        if (::poll(fds, ends >= 0 ? 2 : 1, ends >= 0 ? -1 : 100) < 0 && errno != EINTR) break;
        if (ends >= 0 && (fds[1].revents & POLLIN) != 0) {
            signalfd_siginfo info[8];
            while (::read(ends, info, sizeof info) > 0) {}
        }
        reap();
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        Message m;
        int passed[2] = {-1, -1};
        int count = 0;
        const int got = ReceiveMessage(socket, m, passed, count, false);
        if (got == 0) break;
        if (got < 0) continue;
        if (m.op == kStart && count == 2) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                ::close(socket);
                if (ends >= 0) ::close(ends);
                BecomeWorker(main, passed[0], passed[1], m.value, old);
            }
            ::close(passed[0]);
            ::close(passed[1]);
            if (pid > 0) live.insert(pid);
            SendMessage(socket, Message{kStarted, pid > 0 ? pid : -errno, 0});
        } else if (m.op == kKill && live.count(m.pid) != 0) {
            ::kill(m.pid, SIGKILL);
        } else {
            for (int i = 0; i < count && i < 2; ++i) ::close(passed[i]);
        }
    }
    // The checker is done or gone: no worker outlives it.
    for (pid_t pid : live) ::kill(pid, SIGKILL);
    while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {}
    ::_exit(0);
}

QString ErrnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

}  // namespace

std::unique_ptr<WorkerStarter> WorkerStarter::Fork(WorkerMain main, QString& error) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        error = QStringLiteral("cannot start the worker processes' starter: ") + ErrnoText(errno);
        return nullptr;
    }
    const pid_t parent = ::getpid();
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pair[0]);
        Serve(main, pair[1], parent);
    }
    ::close(pair[1]);
    if (pid < 0) {
        error = QStringLiteral("cannot start the worker processes' starter: ") + ErrnoText(errno);
        ::close(pair[0]);
        return nullptr;
    }
    return std::unique_ptr<WorkerStarter>(new WorkerStarter(pid, pair[0]));
}

WorkerStarter::~WorkerStarter() {
    // Its input closed, the starter ends every worker it has and then itself.
    ::close(socket_);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
}

bool WorkerStarter::receive(bool wait) {
    Message m;
    int fds[2];
    int count = 0;
    const int got = ReceiveMessage(socket_, m, fds, count, wait);
    for (int i = 0; i < count && i < 2; ++i) ::close(fds[i]);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        gone_ = true;
        return false;
    }
    if (got < 0) return false;
    if (m.op == kEnded) ended_.push_back({m.pid, m.value});
    if (m.op == kStarted) started_.push_back(m.pid);
    return true;
}

WorkerStarter::Started WorkerStarter::start(unsigned threads) {
    Started s;
    int jobs[2], answers[2];
    if (::pipe2(jobs, O_CLOEXEC) != 0) {
        s.error = QStringLiteral("cannot start a worker process: ") + ErrnoText(errno);
        return s;
    }
    if (::pipe2(answers, O_CLOEXEC) != 0) {
        s.error = QStringLiteral("cannot start a worker process: ") + ErrnoText(errno);
        ::close(jobs[0]);
        ::close(jobs[1]);
        return s;
    }
    const int theirs[2] = {jobs[0], answers[1]};
    const bool sent = !gone_ && SendMessage(socket_, Message{kStart, 0, static_cast<int32_t>(threads)}, theirs, 2);
    ::close(jobs[0]);
    ::close(answers[1]);
    while (sent && started_.empty() && receive(true)) {}
    if (!sent || started_.empty()) {
        s.error = QStringLiteral("cannot start a worker process: its starter has ended");
    } else if (const int pid = started_.front(); pid < 0) {
        s.error = QStringLiteral("cannot start a worker process: ") + ErrnoText(-pid);
    } else {
        s.pid = pid;
    }
    if (!started_.empty()) started_.pop_front();
    if (s.pid < 0) {
        ::close(jobs[1]);
        ::close(answers[0]);
        return s;
    }
    ::fcntl(jobs[1], F_SETFL, O_NONBLOCK);
    ::fcntl(answers[0], F_SETFL, O_NONBLOCK);
    s.input = jobs[1];
    s.output = answers[0];
    return s;
}

void WorkerStarter::kill(pid_t pid) {
    if (!gone_) SendMessage(socket_, Message{kKill, pid, 0});
}

std::deque<WorkerStarter::Ended> WorkerStarter::takeEnded() {
    while (receive(false)) {}
    return std::exchange(ended_, {});
}

}  // namespace tessel::cli
