// ZIP checking on libzip: recognition (also behind a self-extracting stub) and
// the full test that reads every member to its end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "archivers/common/file_reader.h"

namespace tessel::arc::zip {

// Where the archive sits in the file. stub is the number of bytes in front of
// it that its offsets do not count (0 for plain archives and for
// self-extracting ones whose offsets were adjusted).
struct ArchiveSpan {
    uint64_t eocd = 0;      // position of the end-of-central-directory record
    uint64_t cdStart = 0;   // actual position of the central directory
    uint64_t stub = 0;
};

// Scans the whole file from its end for an end-of-central-directory record
// whose central directory checks out.
std::optional<ArchiveSpan> FindArchive(const FileReader& file);

bool Recognise(const std::string& path);
int32_t Test(const std::string& path, std::string& report);

}  // namespace tessel::arc::zip
