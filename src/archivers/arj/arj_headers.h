// The ARJ header layout: a basic header (id 0x60 0xEA, size, fields, name,
// comment, CRC-32) followed by extended headers that each carry their own CRC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "archivers/kit/file_reader.h"

namespace tessel::arc::arj {

inline constexpr uint8_t kId0 = 0x60;
inline constexpr uint8_t kId1 = 0xEA;
inline constexpr uint16_t kMaxBasicSize = 2600;
inline constexpr uint8_t kFixedFieldsSize = 30;  // first_hdr_size never below this

// Header flags (main and local headers share the low ones).
inline constexpr uint8_t kFlagGarbled = 0x01;
inline constexpr uint8_t kFlagVolume = 0x04;   // continues in the next volume
inline constexpr uint8_t kFlagExtFile = 0x08;  // began in the previous volume

// File types.
inline constexpr uint8_t kTypeBinary = 0;
inline constexpr uint8_t kTypeText = 1;
inline constexpr uint8_t kTypeMain = 2;
inline constexpr uint8_t kTypeDirectory = 3;
inline constexpr uint8_t kTypeVolumeLabel = 4;
inline constexpr uint8_t kTypeChapter = 5;

struct Header {
    uint64_t offset = 0;  // where its id starts
    uint16_t basicSize = 0;
    uint8_t firstSize = 0;
    uint8_t version = 0;
    uint8_t minVersion = 0;
    uint8_t hostOs = 0;
    uint8_t flags = 0;
    uint8_t method = 0;  // security version in the main header
    uint8_t fileType = 0;
    uint32_t packedSize = 0;
    uint32_t originalSize = 0;
    uint32_t crc = 0;
    uint32_t extFilePos = 0;  // only with kFlagExtFile
    std::string name;
    std::string comment;
    uint64_t dataOffset = 0;  // first byte after the extended headers
};

enum class HeaderStatus {
    Ok,
    End,           // the zero-size header that closes the archive
    Missing,       // the file ends exactly where a header should begin
    NoId,          // the bytes there are no header id
    Cut,           // the file ends inside a header
    Oversized,     // basic size beyond 2600 or below the fixed fields
    BadCrc,        // basic header CRC-32 differs
    BadExtCrc,     // an extended header's CRC-32 differs
    Inconsistent,  // fields contradict the header's own size
};

// Reads the header at offset (basic header and its extended headers).
HeaderStatus ReadHeader(const FileReader& file, uint64_t offset, Header& header);

// Checks a basic header held in memory: p points at the id, avail bytes follow.
// Used by the scan of self-extracting files; true when size and CRC hold.
bool PlausibleMainHeader(const unsigned char* p, size_t avail);

// Offset of the main header: 0 for a plain archive, else the first place in
// the whole file where a main header passes its size and CRC checks.
std::optional<uint64_t> FindMainHeader(const FileReader& file);

}  // namespace tessel::arc::arj
