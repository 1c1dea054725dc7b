// Tells when the archive under way has shown no sign of life for a set time.
// The window checks in its own process, so a module call that never returns
// cannot be ended: the most the window can do is say so and stay alive.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace tessel {

class StallWatch {
public:
    using Clock = std::chrono::steady_clock;

    explicit StallWatch(Clock::duration limit) : limit_(limit) {}

    // Looked at now and then while entry is under way (begun at begunAt).
    // bytesRead is the process's reading so far, the sign of life; when it
    // cannot be told, the time since the beginning counts. True once per
    // entry: the first look after limit went by without a sign of life.
    bool Stalled(int entry, Clock::time_point begunAt, std::optional<uint64_t> bytesRead, Clock::time_point now) {
        if (entry != entry_) {
            entry_ = entry;
            reported_ = false;
            bytes_ = bytesRead;
            since_ = begunAt;
        } else if (bytesRead != bytes_) {
            bytes_ = bytesRead;
            since_ = now;
        }
        if (reported_ || now - since_ < limit_) return false;
        reported_ = true;
        return true;
    }

private:
    Clock::duration limit_;
    int entry_ = -1;
    bool reported_ = false;
    std::optional<uint64_t> bytes_;
    Clock::time_point since_;
};

}  // namespace tessel
