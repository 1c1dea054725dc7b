// bzip2 decoding for every module that meets it: ZIP's method 12, the .bz2
// and .tar.bz2 files, 7z's BZip2 coder. Every block CRC and the stream CRC are
// checked; streams written one after another (pbzip2, lbzip2) are read in
// turn, and the decoder says exactly where the last stream ended and how many
// bytes follow it.
//
// With threads > 1 the blocks ahead are decoded on other threads while the
// caller takes the output: their starts are found by the 48-bit block magic
// and each is used only when the block before it ends exactly there, so the
// output and every verdict are the single-threaded decoder's.
//
//   Bzip2Decoder dec(read, {.threads = 2});
//   long n;
//   while ((n = dec.read(buffer, sizeof buffer)) > 0) use(buffer, n);
//   n == 0: every stream ended well; dec.bytesAfter() counts what followed
//           the last one (from its end, padding bits excluded);
//   n < 0:  dec.status() and dec.reason() say what went wrong.
//
// `read(buffer, capacity)` gives the compressed bytes: how many it put there,
// 0 at the end of the data, a negative number on a read error. It is called
// on the caller's thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tessel::arc {

enum class Bzip2Status {
    Ok,         // so far (and, once read() gave 0, at the end) all is well
    BadData,    // not bzip2, a broken block, a CRC that does not match
    CutShort,   // the data ended inside a stream
    ReadError,  // the read function reported an error
    NoMemory,
    Unsupported,  // a randomised block (written only by bzip2 before 0.9.5, 1999)
};

struct Bzip2Options {
    unsigned threads = 1;     // threads that decode blocks (the caller's counts as one)
    bool multiStream = true;  // false: stop after the first stream and read nothing more
};

class Bzip2Decoder {
public:
    using ReadFn = std::function<long(uint8_t* buffer, size_t capacity)>;

    explicit Bzip2Decoder(ReadFn read, Bzip2Options options = {});
    ~Bzip2Decoder();
    Bzip2Decoder(const Bzip2Decoder&) = delete;
    Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;

    // Up to `capacity` bytes of output; 0 at the end, -1 on a fault (bytes
    // decoded before a fault are handed out first).
    long read(uint8_t* out, size_t capacity);

    Bzip2Status status() const;
    const std::string& reason() const;  // a short English reason when not Ok
    unsigned streams() const;           // whole streams decoded
    uint64_t streamBytes() const;       // input bytes up to the end of the last whole stream
    uint64_t bytesAfter() const;        // input bytes after it (known once read() gave 0)
    uint64_t totalOut() const;          // output bytes so far

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace tessel::arc
