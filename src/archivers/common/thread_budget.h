// How many threads one archive may be tested with. The headless checker runs
// several worker processes at once and tells each, through the environment,
// its share of the cores; a process not given a share (the window program)
// uses every core.
#pragma once

#include <algorithm>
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

}  // namespace tessel::arc
