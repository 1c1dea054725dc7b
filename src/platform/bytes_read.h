// How far this process's reading has come, as a sign of life of work that
// cannot say so itself (a module call under way).
#pragma once

#include <cstdint>
#include <optional>

namespace tessel::platform {

// The bytes this process has read so far through read() and its kin, from
// files and pipes alike (/proc/self/io "rchar"); nothing where it cannot be told.
std::optional<uint64_t> BytesReadSoFar();

// The same count for another process of this user (a worker the checker
// watches); nothing where it cannot be told (the process is gone).
std::optional<uint64_t> BytesReadBy(int pid);

}  // namespace tessel::platform
