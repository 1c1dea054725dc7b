// Decoder for the static-Huffman LZSS methods of LHA (-lh4- to -lh7-), which
// ARJ's methods 1 to 3 share (read as -lh6-). It only produces the data, in
// chunks handed to a sink; the caller folds its own checksum over them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tessel::arc::lh {

enum class Method : uint8_t { Lh4, Lh5, Lh6, Lh7 };

// "-lh4-" to "-lh7-" (five characters); false for any other method.
bool MethodFromName(const char* name, Method& method);

enum class Status : uint8_t {
    Ok,           // the original size was produced
    InputEnded,   // the compressed data ran out before the original size
    BrokenTable,  // a block header or code table is invalid, or a code no table holds was read
    BadDistance,  // a copy reaches back before the start of the data
    // The stream does not end with the data: a copy runs past the original
    // size, symbols of the last block are left, or whole bytes of input
    // follow the last code (only the last byte's padding bits may remain).
    EndMismatch,
};

// Fills up to cap bytes of compressed input; returns how many, 0 at its end.
using ReadFn = size_t (*)(void* user, uint8_t* buf, size_t cap);
// Takes the next chunk of decoded data.
using SinkFn = void (*)(void* user, const uint8_t* data, size_t n);

// Holds the window and tables (a few hundred KiB): keep one and reuse it.
class Decoder {
public:
    Decoder();
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Decodes one member's stream up to originalSize bytes and checks that
    // the stream ends there. On failure the sink has received the data
    // decoded before the fault was seen.
    Status decode(Method method, uint64_t originalSize, ReadFn read, void* readUser, SinkFn sink, void* sinkUser);
    // Bytes handed to the sink by the last decode.
    uint64_t produced() const { return produced_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    uint64_t produced_ = 0;
};

}  // namespace tessel::arc::lh
