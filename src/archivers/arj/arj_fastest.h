// ARJ method 4 ("fastest"): LZ77 with a unary-prefixed length and pointer code
// and no Huffman tables. Decodes into a discarding window and gives the CRC-32.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archivers/kit/file_reader.h"

namespace tessel::arc::arj {

enum class FastestStatus {
    Ok,
    InputExhausted,      // the codes need more bits than the member holds
    PointerBeforeStart,  // a match refers to bytes before the member's first
    LengthOverrun,       // a match runs past the original size
    EndMismatch,         // whole bytes of the member follow the last code
};

struct FastestResult {
    FastestStatus status = FastestStatus::Ok;
    uint32_t crc = 0;
};

// Caller-owned work space, reused across members.
inline constexpr size_t kFastestWindow = 1u << 18;  // far larger than any pointer (at most 15872 back)
inline constexpr size_t kFastestInput = 1u << 16;
struct FastestScratch {
    unsigned char* window;  // kFastestWindow bytes
    unsigned char* input;   // kFastestInput bytes
};

// Decodes packedSize bytes at offset (all of them inside the file) into
// originalSize bytes.
FastestResult DecodeFastest(const FileReader& file, uint64_t offset, uint32_t packedSize, uint32_t originalSize,
                            const FastestScratch& scratch);

}  // namespace tessel::arc::arj
