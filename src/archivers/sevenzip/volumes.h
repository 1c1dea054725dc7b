// The bytes of a 7z archive: one file, or the parts of a split set
// (name.7z.001, name.7z.002, ...) read as one. 7z cuts a set into parts of
// one size, so a missing part's place is known from the first part's size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archivers/kit/file_reader.h"

namespace tessel::arc::sevenzip {

class Volumes {
public:
    // False when the file itself cannot be opened. A path ending in ".001"
    // opens the parts beside it.
    bool open(const std::string& path);
    uint64_t size() const { return size_; }
    // Reads up to n bytes at offset of the whole; bytes in a missing part
    // read as nothing (short).
    size_t readAt(uint64_t offset, void* buffer, size_t n) const;
    bool readError() const;
    bool isSet() const { return parts_.size() > 1 || missingAfter_; }
    size_t partCount() const { return parts_.size(); }
    // The name of a missing part in [from, to), or nullptr.
    const std::string* missingIn(uint64_t from, uint64_t to) const;
    // The part that would follow the last one found.
    std::string nextPartName() const;
    const FileReader& first() const { return *parts_.front().file; }

    // "x.7z.001" -> "x.7z.002" for index 1 (parts count from 0).
    static std::string PartName(const std::string& first, size_t index);

private:
    struct Part {
        std::string name;
        std::unique_ptr<FileReader> file;  // null when missing
        uint64_t start = 0;
        uint64_t size = 0;
    };
    std::vector<Part> parts_;
    uint64_t size_ = 0;
    bool missingAfter_ = false;
    std::string firstName_;
};

}  // namespace tessel::arc::sevenzip
