// The member pool gives the caller the results of a walk on one thread: in
// member order, stopping where the caller stops, whatever the thread count.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "archivers/kit/member_pool.h"
#include "archivers/kit/thread_budget.h"

// Allocations can be made to fail: the countdown, when armed, makes the
// allocation it reaches throw bad_alloc, on whichever thread it happens.
// (The replacements pair malloc with free, which the compiler cannot see
// through the inlined new and delete.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<long> g_failAllocation{0};  // 0: never; k: the k-th allocation from the arming fails
}  // namespace

void* operator new(std::size_t n) {
    if (g_failAllocation.load(std::memory_order_relaxed) > 0 && g_failAllocation.fetch_sub(1) == 1) {
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using tessel::arc::TestMembersInOrder;

struct Verdict {
    size_t member;
    int code;  // 0: intact
};

// A stand-in archive: member i is damaged when listed; later members finish
// sooner, so out-of-order completion is the normal case with several threads.
struct FakeArchive {
    size_t members;
    std::vector<size_t> damaged;

    Verdict test(size_t i) const {
        std::this_thread::sleep_for(std::chrono::microseconds(50 * ((members - i) % 7)));
        for (size_t d : damaged) {
            if (d == i) return {i, 32788};
        }
        return {i, 0};
    }
};

// What a module does with the results: a report line per member, the first
// failure in member order decides the code; optionally it stops there.
struct Walk {
    std::string report;
    int code = 0;
    std::vector<size_t> taken;
};

Walk WalkArchive(const FakeArchive& a, unsigned threads, bool stopAtFailure) {
    Walk w;
    TestMembersInOrder<Verdict>(
        a.members, threads, [&](size_t i) { return a.test(i); },
        [&](size_t i, Verdict& v) {
            w.taken.push_back(i);
            w.report += std::to_string(v.member) + (v.code == 0 ? " OK\n" : " ERROR\n");
            if (v.code != 0 && w.code == 0) w.code = v.code;
            return !(stopAtFailure && v.code != 0);
        });
    return w;
}

TEST(MemberPool, SameReportAndFirstFailureAtEveryThreadCount) {
    struct Case {
        const char* what;
        FakeArchive archive;
        bool stopAtFailure;
    };
    const Case cases[] = {
        {"all intact", {40, {}}, false},
        {"a late member damaged", {40, {29}}, false},
        {"two damaged, the first decides", {40, {17, 33}}, false},
        {"stop at the first damaged, not the first member", {40, {5, 30}}, true},
        {"the last member damaged", {40, {39}}, true},
        {"one member", {1, {0}}, false},
        {"no members", {0, {}}, false},
    };
    for (const Case& c : cases) {
        const Walk one = WalkArchive(c.archive, 1, c.stopAtFailure);
        for (unsigned threads : {2u, 4u, 16u}) {
            const Walk many = WalkArchive(c.archive, threads, c.stopAtFailure);
            EXPECT_EQ(many.report, one.report) << c.what << " at " << threads << " threads";
            EXPECT_EQ(many.code, one.code) << c.what;
            EXPECT_EQ(many.taken, one.taken) << c.what;
        }
    }
    // The sequential walk itself: the first damaged member decides.
    EXPECT_EQ(WalkArchive({40, {17, 33}}, 1, false).code, 32788);
    EXPECT_EQ(WalkArchive({40, {5, 30}}, 1, true).taken.back(), 5u);
}

TEST(MemberPool, OneThreadRunsOnTheCallersThread) {
    const auto caller = std::this_thread::get_id();
    bool elsewhere = false;
    TestMembersInOrder<int>(
        5, 1,
        [&](size_t) {
            elsewhere |= std::this_thread::get_id() != caller;
            return 0;
        },
        [](size_t, int&) { return true; });
    EXPECT_FALSE(elsewhere);
}

TEST(MemberPool, RunsAtMostThreadsAtOnceAndStaysCloseToTheTaker) {
    std::atomic<int> running{0}, peak{0};
    std::atomic<size_t> highest{0};
    size_t taking = 0;
    size_t worstLead = 0;
    TestMembersInOrder<int>(
        200, 3,
        [&](size_t i) {
            const int now = ++running;
            int p = peak.load();
            while (now > p && !peak.compare_exchange_weak(p, now)) {}
            size_t h = highest.load();
            while (i > h && !highest.compare_exchange_weak(h, i)) {}
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            --running;
            return 0;
        },
        [&](size_t i, int&) {
            taking = i;
            worstLead = std::max(worstLead, highest.load() - taking);
            if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a slow taker
            return true;
        });
    EXPECT_LE(peak.load(), 3);
    // Members are started at most a window of 2 * threads ahead of the one taken.
    EXPECT_LE(worstLead, 6u);
    EXPECT_EQ(taking, 199u);
}

TEST(MemberPool, ExceptionComesBackInItsMembersTurn) {
    for (unsigned threads : {1u, 4u}) {
        std::vector<size_t> taken;
        EXPECT_THROW(TestMembersInOrder<int>(
                         20, threads,
                         [](size_t i) {
                             if (i == 7) throw std::runtime_error("member 7");
                             return static_cast<int>(i);
                         },
                         [&](size_t i, int&) {
                             taken.push_back(i);
                             return true;
                         }),
                     std::runtime_error);
        ASSERT_EQ(taken.size(), 7u) << threads;  // members 0..6, nothing after the throw
    }
}

// Whatever allocation fails (the pool's own, a thread's state while starting
// the threads), the call ends with a result or with bad_alloc for the
// boundary to answer, never with the process: a started thread is never
// left running behind an exception.
TEST(MemberPool, AnAllocationFailingAnywhereEndsInAResultOrBadAlloc) {
    constexpr size_t kMembers = 12;
    for (long k = 1; k <= 16; ++k) {
        long sum = 0;
        bool threw = false;
        g_failAllocation = k;
        try {
            TestMembersInOrder<long>(
                kMembers, 4, [](size_t i) { return static_cast<long>(i); },
                [&](size_t, long& v) {
                    sum += v;
                    return true;
                });
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        const bool reached = g_failAllocation.exchange(0) == 0;
        if (!threw) {
            EXPECT_EQ(sum, 66) << "allocation " << k;
        }
        if (!reached) {
            EXPECT_FALSE(threw) << "allocation " << k;  // nothing failed, so nothing to throw
        }
    }
}

TEST(ThreadBudget, WorkersShareTheCores) {
    struct Row {
        unsigned cores, workers, each;
    };
    for (const Row& r : {Row{2, 1, 2}, Row{2, 2, 1}, Row{2, 8, 1}, Row{8, 3, 2}, Row{16, 4, 4}, Row{4, 0, 4}}) {
        EXPECT_EQ(tessel::arc::ThreadsPerWorker(r.cores, r.workers), r.each) << r.cores << "/" << r.workers;
    }
}

TEST(ThreadBudget, SmallArchivesStayOnTheCallersThread) {
    ::setenv(tessel::arc::kModuleThreadsVariable, "4", 1);
    struct Row {
        uint64_t bytes;
        size_t members;
        unsigned threads;
    };
    const uint64_t big = 64u << 20;
    for (const Row& r : {Row{big, 8, 4}, Row{big, 2, 2}, Row{big, 1, 1}, Row{big, 0, 1}, Row{1000, 50, 1},
                         Row{tessel::arc::kParallelFromBytes, 3, 3}}) {
        EXPECT_EQ(tessel::arc::MemberThreads(r.bytes, r.members), r.threads) << r.bytes << " bytes, " << r.members;
    }
    ::unsetenv(tessel::arc::kModuleThreadsVariable);
}

TEST(ThreadBudget, TheParentsShareWinsOverTheCoreCount) {
    const char* var = tessel::arc::kModuleThreadsVariable;
    ::setenv(var, "3", 1);
    EXPECT_EQ(tessel::arc::ModuleThreadCount(), 3u);
    for (const char* bad : {"0", "-2", "two", ""}) {
        ::setenv(var, bad, 1);
        EXPECT_EQ(tessel::arc::ModuleThreadCount(), tessel::arc::MachineCores()) << '"' << bad << '"';
    }
    ::unsetenv(var);
    EXPECT_EQ(tessel::arc::ModuleThreadCount(), tessel::arc::MachineCores());
}

}  // namespace
