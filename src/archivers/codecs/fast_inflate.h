// Raw-deflate decoding for the modules that read deflate streams
// (ZIP members, CAB MSZIP blocks), on ISA-L's vectorised code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>

namespace tessel::arc {

enum class InflateStatus {
    More,    // the stream goes on: give more input or more output space
    End,     // the final deflate block has been decoded and all of it written
    Broken,  // the data is no valid deflate stream (bad block type, code or distance)
};

// A raw-deflate decoder for one stream at a time, fed in pieces of any size.
// The decoder itself holds about 40 KiB; the caller owns both buffers.
class Inflater {
public:
    Inflater();
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Starts a new stream. `dictionary` is the output that came before it (only
    // its last 32 KiB count), as in an MSZIP block, whose matches may reach into
    // the previous block. With `crc` the decoder keeps the CRC-32 of everything
    // it writes (see crc()), cheaper than a second pass over the output.
    void reset(std::span<const uint8_t> dictionary = {}, bool crc = false);

    struct Step {
        size_t consumed = 0;  // input bytes used
        size_t produced = 0;  // output bytes written
        InflateStatus status = InflateStatus::More;
    };
    // Decodes from `in` into `out`. Input not consumed must be offered again.
    // After End, further calls produce nothing and return End.
    Step inflate(std::span<const uint8_t> in, std::span<uint8_t> out);

    // The CRC-32 of all output of the current stream (when asked for in reset).
    uint32_t crc() const;
    // Input bytes that belong to the stream, counted up to its end; meaningful
    // once inflate() returned End.
    uint64_t streamInputBytes() const;
    uint64_t totalOut() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// One whole raw-deflate stream read through a callback and decoded through
// the caller's two fixed buffers (output discarded after its CRC is taken).
struct InflatedStream {
    InflateStatus status = InflateStatus::More;  // More: the input ended first (cut short)
    bool readError = false;                      // the callback reported an error
    bool tooLong = false;                        // more output than stopAfter: stopped there
    uint64_t size = 0;                           // bytes decoded
    uint32_t crc = 0;                            // CRC-32 of those bytes
};
// read(buffer, capacity) returns the bytes it put there, 0 at the end of the
// input, a negative number on a read error. Decoding stops once more than
// stopAfter bytes came out (a member longer than its header says needs no
// further decoding to be wrong).
InflatedStream InflateAll(Inflater& inflater, const std::function<long(uint8_t*, size_t)>& read,
                          std::span<uint8_t> inBuffer, std::span<uint8_t> outBuffer,
                          uint64_t stopAfter = std::numeric_limits<uint64_t>::max());

}  // namespace tessel::arc
