// Decoding one folder (a solid block: its coders over its pack streams) and
// checking every file in it against its CRC.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archivers/kit/failure.h"
#include "archivers/sevenzip/headers.h"
#include "archivers/sevenzip/volumes.h"

namespace tessel::arc::sevenzip {

// A file's verdict: kOk with no reason is a pass; kOk with a reason is a file
// that could not be reached (skipped); any other code is the failure.
using FileVerdict = Failure;

// Where the pack streams lie: the archive's first byte in the volumes.
struct Layout {
    const Volumes* volumes = nullptr;
    uint64_t archiveStart = 0;
    uint64_t packStart(const StreamsInfo& s, uint64_t packIndex) const;
};

// The verdict of each file of folder `folder` (whose first file is
// `firstFile` in the streams' file lists); `threads`: what a coder that can
// decode ahead on other threads may use.
std::vector<FileVerdict> TestFolder(const Layout& layout, const StreamsInfo& s, size_t folder, size_t firstFile,
                                    unsigned threads = 1);

// Decodes folder 0 of `s` whole (a packed header), checking its CRC; the
// failure says why not.
Failure DecodeToMemory(const Layout& layout, const StreamsInfo& s, std::vector<uint8_t>& out);

}  // namespace tessel::arc::sevenzip
