// A folder's coders as pull streams: each coder reads its inputs (pack
// streams or other coders' outputs) and hands out its decoded bytes. Decoding
// trouble is thrown as a StreamFailure and caught where the folder is tested.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archivers/kit/failure.h"
#include "archivers/sevenzip/headers.h"

namespace tessel::arc::sevenzip {

struct StreamFailure {
    Failure failure;
};

[[noreturn]] void ThrowFailure(int32_t code, std::string reason);

// An LZMA stream that gave its whole size but did not end there: it may go on
// with an end mark (7zz writes one when asked). The folder is then read once
// more with the mark expected.
struct EndMarkRetry {};

class InStream {
public:
    virtual ~InStream() = default;
    // Up to n bytes; 0 only at the end of the stream.
    virtual size_t read(uint8_t* buffer, size_t n) = 0;
    // How many bytes the stream gives at most, when known (buffers are sized by it).
    virtual uint64_t sizeHint() const { return UINT64_MAX; }
};

// A coder's input, read in large pieces.
class InBuffer {
public:
    explicit InBuffer(std::unique_ptr<InStream> source, size_t size = 1 << 16);
    bool fill();   // false at the source's end; only when nothing is left unread
    bool atEnd();  // nothing left here nor in the source
    const uint8_t* cur = nullptr;
    const uint8_t* end = nullptr;
    InStream& source() { return *source_; }

private:
    std::unique_ptr<InStream> source_;
    size_t size_;
    std::unique_ptr<uint8_t[]> buf_;
    bool ended_ = false;
};

// Whether a coder id is one these streams decode; otherwise the failure to
// report (an unsupported method, or encryption).
std::optional<Failure> CoderProblem(const Coder& coder);

struct CoderOptions {
    bool lzmaEndMark = false;  // LZMA streams end with an end mark
    unsigned threads = 1;      // a coder that can decode ahead may use this many (BZip2)
};

// The stream of one coder over its inputs; outSize is the size the folder
// gives its output (checked by the caller).
std::unique_ptr<InStream> MakeCoderStream(const Coder& coder, std::vector<std::unique_ptr<InStream>> inputs,
                                          uint64_t outSize, const CoderOptions& options);

// Deflate64 through the ZIP module's decoder.
std::unique_ptr<InStream> MakeDeflate64Stream(std::unique_ptr<InStream> in, uint64_t outSize);

// PPMd variant H (ppmd_h.h).
std::unique_ptr<InStream> MakePpmdStream(const Coder& coder, std::unique_ptr<InStream> in, uint64_t outSize);

// BCJ2's four inputs: main, call, jump, range coder.
std::unique_ptr<InStream> MakeBcj2Stream(std::vector<std::unique_ptr<InStream>> inputs, uint64_t outSize);

}  // namespace tessel::arc::sevenzip
