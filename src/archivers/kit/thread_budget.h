// How many threads one archive may be tested with. The headless checker runs
// several worker processes at once and tells each, through the environment,
// its share of the cores; a process not given a share (the window program)
// uses every core.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace tessel::arc {

// Set only by the checker for its worker children.
inline constexpr const char* kModuleThreadsVariable = "TESSEL_MODULE_THREADS";

inline unsigned MachineCores() { return std::max(1u, std::thread::hardware_concurrency()); }

// The share of each of `workers` processes running side by side: the cores
// divided between them, at least one each, so they never oversubscribe.
inline unsigned ThreadsPerWorker(unsigned cores, unsigned workers) {
    return std::max(1u, cores / std::max(1u, workers));
}

// The thread count for member tests in this process: the share the parent
// set, else one per core. A value that is not a positive number is ignored.
inline unsigned ModuleThreadCount() {
    if (const char* v = std::getenv(kModuleThreadsVariable); v != nullptr && *v != '\0') {
        char* end = nullptr;
        const long n = std::strtol(v, &end, 10);
        if (*end == '\0' && n > 0) return static_cast<unsigned>(std::min(n, 256L));
    }
    return MachineCores();
}

// Below this much data to decode, starting threads costs more than it saves.
inline constexpr uint64_t kParallelFromBytes = 1u << 20;

// Threads for testing `members` members holding `bytes` of data in all: this
// process's thread count, but one (the caller's own thread) for a small
// archive, and never more than there are members.
inline unsigned MemberThreads(uint64_t bytes, size_t members) {
    if (members < 2 || bytes < kParallelFromBytes) return 1;
    return static_cast<unsigned>(std::min<uint64_t>(ModuleThreadCount(), members));
}

}  // namespace tessel::arc
