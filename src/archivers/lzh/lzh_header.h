// Our own walker over LZH headers (levels 0 to 3). It reads through a window
// over the file, checks each header's own checksum or CRC and hands back where
// the member's data lies; decoding is done elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archivers/kit/file_reader.h"

namespace tessel::arc::lzh {

// A sliding window over the archive file, so headers and member data are read
// with large reads instead of one small read each.
class Source {
public:
    static constexpr size_t kWindow = size_t{1} << 20;

    // Each read fetches at least readSize bytes (up to kWindow): a probe
    // that looks at one header needs far less than a walk over the archive.
    explicit Source(const FileReader& file, size_t readSize = kWindow) : file_(file), readSize_(readSize) {}
    uint64_t size() const { return file_.size(); }
    bool readError() const { return file_.readError(); }
    // The n bytes at offset (n <= kWindow), or null when the file does not
    // hold them all. The pointer stays valid until the next call.
    const uint8_t* view(uint64_t offset, size_t n) {
        if (offset >= start_ && offset - start_ <= len_ && n <= len_ - (offset - start_)) {
            return buf_.data() + (offset - start_);
        }
        return reload(offset, n);
    }
    // Up to kWindow bytes from offset: sets n to how many are available.
    const uint8_t* viewSome(uint64_t offset, size_t& n);
    // Whether the bytes at offset are already in the window.
    bool holds(uint64_t offset) const { return offset >= start_ && offset - start_ < len_; }
    // Reads past the window, straight into buf (a large member's data).
    size_t readAt(uint64_t offset, void* buf, size_t n) const { return file_.readAt(offset, buf, n); }

private:
    const uint8_t* reload(uint64_t offset, size_t n);
    const FileReader& file_;
    size_t readSize_;
    std::vector<uint8_t> buf_;
    uint64_t start_ = 0;
    size_t len_ = 0;
};

struct MemberHeader {
    uint64_t offset = 0;      // where the header begins
    uint64_t dataOffset = 0;  // where the member's data begins
    uint64_t packedSize = 0;  // bytes of member data (extended headers excluded)
    uint64_t originalSize = 0;
    char method[6] = {};  // e.g. "-lh5-", NUL-terminated
    uint16_t crc = 0;     // CRC-16 of the original data
    int level = 0;
    uint8_t os = 0;    // OS id (levels 1 to 3; 0 for level 0)
    std::string name;  // raw bytes as stored, directories joined with '/'
    bool isDirectory() const;
};

enum class HeaderStatus {
    Ok,
    End,        // the end mark (a zero byte) or the end of the file
    Broken,     // not a header, or its fields contradict each other
    CutShort,   // the file ends inside the header
    Checksum,   // level 0/1 checksum byte does not match
    HeaderCrc,  // level 2/3 header CRC does not match
};

struct HeaderRead {
    HeaderStatus status = HeaderStatus::Broken;
    MemberHeader header;
    const char* why = "";  // a short English reason for the report
};

// Reads the header at offset. Every length is checked against the file and
// the header's own bounds before use.
HeaderRead ReadHeader(Source& src, uint64_t offset);

// Whether the bytes at offset look like the start of a header (method id
// "-xxx-" at +2 and a known level), before any check.
bool LooksLikeHeader(Source& src, uint64_t offset);

// The offset of the archive's first header: offset 0 when the file begins
// with one, otherwise the first place in the whole file (a self-extracting
// stub in front) where a header passes its own checks. Empty when none.
struct FirstHeader {
    bool found = false;
    uint64_t offset = 0;
};
FirstHeader FindFirstHeader(Source& src);

}  // namespace tessel::arc::lzh
