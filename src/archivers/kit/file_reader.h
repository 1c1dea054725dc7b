// Positional reads of an archive file; nothing is ever written. A small file
// is read whole when opened and served from memory: the formats' recognition
// and header walks read it in many small pieces, several times over.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "util/unique_fd.h"

namespace tessel::arc {

class FileReader {
public:
    FileReader() = default;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // False when the path cannot be opened for reading or is no regular file.
    bool open(const std::string& path);
    uint64_t size() const { return size_; }
    // Reads up to n bytes at offset; returns how many were read (short at the
    // end of the file, 0 past it or on a read error).
    size_t readAt(uint64_t offset, void* buffer, size_t n) const;
    bool readExact(uint64_t offset, void* buffer, size_t n) const { return readAt(offset, buffer, n) == n; }
    bool readError() const { return readError_.load(std::memory_order_relaxed); }

    // Files up to this size are read whole when opened.
    static constexpr uint64_t kWholeFileBytes = 256 * 1024;

private:
    UniqueFd fd_;
    uint64_t size_ = 0;
    std::vector<unsigned char> whole_;  // the file's bytes when it was read whole, else empty
    // Set by any thread whose read failed (members are read from several threads).
    mutable std::atomic<bool> readError_{false};
};

}  // namespace tessel::arc
