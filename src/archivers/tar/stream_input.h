// The compressed side of a tar family file: its bytes read in order, and the
// place each decoder hands its output to (the tar walk, or the count of a
// single compressed file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "archivers/kit/failure.h"
#include "archivers/kit/file_reader.h"

namespace tessel::arc::tar {

// Takes decoded bytes in order, in pieces of any size.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void take(const uint8_t* data, size_t n) = 0;
};

// What a decoder found of its stream.
struct StreamResult {
    Failure failure;          // the first fault of the compressed data; kOk when it is whole
    std::string checked;      // what was verified, for the report's note ("gzip: 1 member, CRC-32 ...")
    bool dataChecked = true;  // false when the stream carries no check of the data (plain tar, zstd without checksum)
    std::string storedName;   // the name the stream keeps for its content (gzip), else empty
    std::string trailing;     // a note on zero bytes after the stream, else empty
};

// The file read front to back in large pieces, with absolute positions.
class Input {
public:
    explicit Input(const FileReader& file, uint64_t start = 0);
    // The unread bytes held, read in when none are: empty only at the end of
    // the file (or after a failed read).
    std::span<const uint8_t> peek();
    void consume(size_t n) { cur_ += n; }
    uint64_t pos() const { return base_ + cur_; }
    void seek(uint64_t pos);
    bool atEnd() { return peek().empty(); }
    // One byte, false at the end of the file.
    bool byte(uint8_t& b);
    // n bytes at the current position, false when the file ends first.
    bool exact(void* out, size_t n);
    const FileReader& file() const { return file_; }
    bool readError() const { return file_.readError(); }

    static constexpr size_t kChunk = size_t{1} << 20;

private:
    const FileReader& file_;
    size_t capacity_;
    std::unique_ptr<uint8_t[]> buf_;
    uint64_t base_ = 0;  // file position of buf_[0]
    size_t cur_ = 0;
    size_t end_ = 0;
};

// The failures every decoder reports alike. `what` names the stream part ("gzip member 2").
Failure CutShort(const Input& in, const std::string& what);
Failure Broken(const std::string& what, const std::string& why);
inline Failure NoMemory() { return {kNoHeapMemory, "out of memory"}; }

// After the last stream: nothing is fine; zero bytes (left by blocking on
// tape, or xz's stream padding) are noted; anything else is damage, as the
// native testers of xz, zstd and lz4 say (gzip warns of it).
Failure CheckTrailing(Input& in, std::string& note);

// The stream decoders, one per compressor. Each reads from in's position to
// the end of the file.
StreamResult DecodeGzip(Input& in, Sink& sink);
StreamResult DecodeBzip2(Input& in, Sink& sink);
StreamResult DecodeXz(Input& in, Sink& sink);
StreamResult DecodeZstd(Input& in, Sink& sink);
StreamResult DecodeLz4(Input& in, Sink& sink);
StreamResult DecodeLzip(Input& in, Sink& sink);
// No compression: the file's bytes as they are.
StreamResult CopyPlain(Input& in, Sink& sink);

}  // namespace tessel::arc::tar
