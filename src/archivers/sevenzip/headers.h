// The 7z headers: the 32-byte start header at the archive's first byte, and
// the header it points to (plain or itself packed into a folder), read into
// plain structures. Every field is bounds-checked; a header that breaks the
// format's rules is reported with a reason, never half-read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessel::arc::sevenzip {

inline constexpr uint8_t kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
inline constexpr uint64_t kStartHeaderSize = 32;

struct StartHeader {
    uint8_t major = 0;
    uint8_t minor = 0;
    uint32_t startCrc = 0;          // stored CRC of the 20 bytes after it
    bool startCrcOk = false;        // whether those bytes match it
    uint64_t nextHeaderOffset = 0;  // from the end of the start header
    uint64_t nextHeaderSize = 0;
    uint32_t nextHeaderCrc = 0;
    bool complete = false;  // all 32 bytes were there
};

// Reads the 32 bytes (fewer when the file is cut inside them): nullopt when
// the signature is not there.
std::optional<StartHeader> ReadStartHeader(std::span<const uint8_t> bytes);

struct Coder {
    std::vector<uint8_t> id;
    std::vector<uint8_t> props;
    uint32_t inStreams = 1;
    uint32_t outStreams = 1;
};

struct BindPair {
    uint64_t in = 0;   // a coder's input, numbered over the folder's coders
    uint64_t out = 0;  // the coder output feeding it
};

struct Folder {
    std::vector<Coder> coders;
    std::vector<BindPair> binds;
    std::vector<uint64_t> packedInputs;  // coder inputs fed by pack streams, in pack stream order
    std::vector<uint64_t> unpackSizes;   // one per coder output
    std::optional<uint32_t> crc;         // of the folder's whole output
    uint64_t firstPackStream = 0;        // index into StreamsInfo::packSizes

    uint32_t totalIn() const;
    uint32_t totalOut() const;
    // The output that no bind pair consumes: the folder's own.
    uint64_t mainOutput() const;
    uint64_t unpackSize() const { return unpackSizes.empty() ? 0 : unpackSizes[mainOutput()]; }
};

struct StreamsInfo {
    uint64_t packPos = 0;  // from the end of the start header
    std::vector<uint64_t> packSizes;
    std::vector<Folder> folders;
    // Per folder: how many files its output holds; then per such file its size and CRC.
    std::vector<uint64_t> filesInFolder;
    std::vector<uint64_t> fileSizes;
    std::vector<std::optional<uint32_t>> fileCrcs;
};

struct Entry {
    std::string name;  // UTF-8
    bool hasStream = true;
    bool isDir = false;
    bool isAnti = false;
    std::optional<uint32_t> attributes;
};

struct Header {
    StreamsInfo streams;
    std::vector<Entry> entries;
};

// What the header bytes turned out to be.
struct HeaderRead {
    enum class Kind { Plain, Encoded, Broken } kind = Kind::Broken;
    Header header;          // Plain: the archive's header
    StreamsInfo packed;     // Encoded: where the real header is packed
    std::string reason;     // Broken: why
    bool noMemory = false;  // Broken because memory ran out, not the header
};

HeaderRead ParseHeader(std::span<const uint8_t> bytes);

// The short name of a method id for the report ("LZMA2", "BCJ", or the id in hex).
std::string MethodName(const std::vector<uint8_t>& id);

// The methods of a folder in the archiver's usual spelling, "BCJ LZMA2".
std::string FolderMethods(const Folder& f);

}  // namespace tessel::arc::sevenzip
