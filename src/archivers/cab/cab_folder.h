// Our own reading of stored and MSZIP folders: every data block's checksum and
// sizes are checked, MSZIP blocks are inflated with the fast inflate, each with
// the previous 32 KiB of output as its dictionary. A folder may run over
// several cabinets of a set; a block split at a cabinet's end is joined with
// the first block of the next.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archivers/kit/failure.h"
#include "archivers/kit/file_reader.h"
#include "archivers/result_codes.h"

namespace tessel::arc::cab {

using arc::Failure;

// The part of a folder's data blocks that one cabinet holds.
struct Segment {
    const FileReader* file = nullptr;
    uint64_t start = 0;  // file offset of its first data block
    uint16_t blockCount = 0;
    uint8_t dataReserve = 0;
};

// Bytes of a file inside its folder's decoded stream.
struct Span {
    uint64_t offset = 0;
    uint64_t length = 0;
};

// Output bytes held by complete blocks, read from the block headers only:
// what can be checked of a folder whose next cabinet is missing.
uint64_t AvailableOutput(const std::vector<Segment>& segments);

// Decodes a stored or MSZIP folder from its start as far as the spans reach
// and gives each span's outcome (code kOk when all its bytes decoded cleanly).
// spans must be sorted by offset. The first span hit by a failure gets its
// reason; later ones are marked as lying after it.
std::vector<Failure> TestPlainFolder(uint16_t method, const std::vector<Segment>& segments,
                                     const std::vector<Span>& spans);

}  // namespace tessel::arc::cab
