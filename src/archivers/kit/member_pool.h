// Tests the independent members of one archive on a few threads and hands the
// results back in member order, so the caller builds the same report and
// finds the same first failure as a walk on one thread would.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tessel::arc {

// Runs test(i) for i in [0, count) on up to `threads` threads and calls
// take(i, result) on the caller's thread in order 0, 1, 2, ...; when take
// returns false no further result is taken and no new member is started.
// At most `threads` tests run at once and a test runs at most 2 * threads
// members ahead of the one being taken, so memory stays bounded by what each
// test keeps (its own fixed buffer), never by the archive. An exception from
// a test is rethrown here when its member's turn comes. `ahead` widens how
// far tests may run ahead of the member being taken (at least 2 * threads),
// for a caller whose results are small and whose members differ much in
// size: one long member then does not hold the other threads back. threads <= 1 runs
// everything inline, one member after the other.
template <class Result>
void TestMembersInOrder(size_t count, unsigned threads, const std::function<Result(size_t)>& test,
                        const std::function<bool(size_t, Result&)>& take, size_t ahead = 0) {
    if (threads <= 1 || count <= 1) {
        for (size_t i = 0; i < count; ++i) {
            Result r = test(i);
            if (!take(i, r)) return;
        }
        return;
    }

    struct Slot {
        std::optional<Result> result;
        std::exception_ptr error;
        bool ready = false;
    };
    const size_t window = std::max(2 * static_cast<size_t>(threads), ahead);
    std::vector<Slot> ring(window);
    std::mutex m;
    std::condition_variable changed;
    size_t nextStart = 0;  // next member a thread may claim
    size_t nextTake = 0;   // next member the caller takes
    bool stop = false;

    auto work = [&] {
        std::unique_lock lock(m);
        for (;;) {
            changed.wait(lock, [&] { return stop || nextStart >= count || nextStart < nextTake + window; });
            if (stop || nextStart >= count) return;
            const size_t i = nextStart++;
            lock.unlock();
            Slot done;
            try {
                done.result.emplace(test(i));
            } catch (...) {
                done.error = std::current_exception();
            }
            done.ready = true;
            lock.lock();
            ring[i % window] = std::move(done);
            changed.notify_all();
        }
    };

    std::vector<std::thread> pool;
    const size_t n = std::min<size_t>(threads, count);
    pool.reserve(n);
    // A thread that cannot be started (a thread limit, no memory for its stack
    // or its state: system_error or bad_alloc, or whatever else) is done
    // without: the members are tested on the threads that did start, or on
    // the caller's own thread when none did. Nothing may leave here while a
    // started thread still runs: its pool would end the process on the way out.
    try {
        for (size_t t = 0; t < n; ++t) pool.emplace_back(work);
    } catch (...) {}
    if (pool.empty()) {
        for (size_t i = 0; i < count; ++i) {
            Result r = test(i);
            if (!take(i, r)) return;
        }
        return;
    }

    std::exception_ptr failure;
    {
        std::unique_lock lock(m);
        while (nextTake < count) {
            Slot& slot = ring[nextTake % window];
            changed.wait(lock, [&] { return slot.ready; });
            Slot got = std::move(slot);
            slot = Slot{};
            lock.unlock();
            bool more = false;
            if (got.error) {
                failure = got.error;
            } else {
                try {
                    more = take(nextTake, *got.result);
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            lock.lock();
            if (!more) break;
            ++nextTake;
            changed.notify_all();
        }
        stop = true;
        changed.notify_all();
    }
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace tessel::arc
