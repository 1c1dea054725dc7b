// Member decoders of the ZIP module, one per compression method. Each decodes one
// member's compressed bytes, discards the output after taking its CRC-32 and size,
// and says how the stream ended. Decoders share no state between threads (LZMA
// and xz keep a decoder per thread for its next member): any number of members
// may be decoded at once on different threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tessel::arc::zip {

// Pulls the member's compressed bytes (exactly its compressed size in all):
// returns the number of bytes put into the buffer, 0 at the end of the member's
// data, a negative number on a read error.
using ReadFn = std::function<long(uint8_t* buffer, size_t capacity)>;

struct MethodInput {
    uint16_t method = 0;      // the central header's method number
    uint16_t flags = 0;       // the general purpose flags (Implode: bits 1 and 2; LZMA: bit 1)
    uint64_t packedSize = 0;  // compressed size (what ReadFn delivers in all)
    uint64_t size = 0;        // uncompressed size the header gives
    ReadFn read;
    unsigned threads = 1;  // threads the decoder may use (members tested one at a time may use more)
    // Where the decoded bytes go besides their CRC, for callers that need them
    // (the 7z module splits a solid block's output into files); only the
    // decoders built on OutWindow (Deflate64) call it.
    std::function<void(const uint8_t*, size_t)> sink{};
};

enum class MethodStatus {
    Ok,         // the stream ended where the data ends and gave `size` bytes
    Broken,     // the stream itself is invalid (bad code, distance, block), or ends early/late
    CutShort,   // the data ended before the stream did
    ReadError,  // ReadFn reported an error
    NoMemory,   // the decoder could not get memory
};

struct MethodResult {
    MethodStatus status = MethodStatus::Ok;
    uint64_t size = 0;   // bytes decoded
    uint32_t crc = 0;    // CRC-32 of those bytes
    std::string reason;  // for Broken/CutShort: a short English reason for the member report
};

using MethodDecoder = MethodResult (*)(const MethodInput&);

// The decoder of a method number, or nullptr when nobody decodes it (the member
// then stays "unsupported method"). Stored (0) and Deflate (8) stay with the
// module's own fast paths and are not in this table.
MethodDecoder FindMethodDecoder(uint16_t method);

}  // namespace tessel::arc::zip
