#include "platform/bytes_read.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace tessel::platform {

namespace {

// What the looks below have read themselves, so that looking is no sign of life.
std::atomic<uint64_t> g_ownReading = 0;

}  // namespace

std::optional<uint64_t> BytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    const std::string text{std::istreambuf_iterator<char>(io), std::istreambuf_iterator<char>()};
    // The count shown leaves out the read that shows it, not the earlier looks.
    const uint64_t own = g_ownReading.fetch_add(text.size());
    std::istringstream fields(text);
    std::string key;
    uint64_t value = 0;
    while (fields >> key >> value) {
        if (key == "rchar:") return value - own;
    }
    return std::nullopt;
}

std::optional<uint64_t> BytesReadBy(int pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return std::nullopt;
}

}  // namespace tessel::platform
