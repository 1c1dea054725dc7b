// The cabinet's own records read straight from the file, for what libmspack
// keeps to itself: where each folder's data blocks start, the reserved sizes,
// and which files continue into a neighbouring cabinet of a set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archivers/cab/cab_header.h"
#include "archivers/kit/file_reader.h"

namespace tessel::arc::cab {

// Header flags: archivers/cab/cab_header.h.
using cab_header::kHasNext;
using cab_header::kHasPrevious;
using cab_header::kHasReserve;

// Folder index values of a file record that continues across cabinets.
constexpr uint16_t kContinuedFromPrevious = 0xFFFD;
constexpr uint16_t kContinuedToNext = 0xFFFE;
constexpr uint16_t kContinuedBothWays = 0xFFFF;

// Compression method (low 4 bits of a folder's type).
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodMszip = 1;

constexpr uint32_t kMaxBlockOutput = 32768;        // a data block never decodes to more
constexpr uint32_t kMaxBlockInput = 32768 + 6144;  // nor holds more, split parts together

struct FolderRecord {
    uint32_t dataOffset = 0;  // first data block, from the cabinet's start
    uint16_t blockCount = 0;
    uint16_t type = 0;  // method and window size
};

struct FileRecord {
    std::string name;
    uint32_t size = 0;
    uint32_t offset = 0;       // in its folder's decoded data
    uint16_t folderIndex = 0;  // or a continuation value
};

struct CabinetLayout {
    uint64_t base = 0;  // offset of "MSCF" in the file
    uint16_t flags = 0;
    uint16_t setId = 0;
    uint16_t index = 0;
    uint8_t dataReserve = 0;  // bytes after every data block header
    std::string previousName, nextName;
    std::vector<FolderRecord> folders;
    std::vector<FileRecord> files;
    // The first folder continues a folder of the previous cabinet, the last
    // one goes on in the next (some file record says so).
    bool firstFolderContinued() const;
    bool lastFolderContinues() const;
};

// Reads the header, folder records and file records
// of the cabinet at base. Nothing when the records do not fit in the file.
std::optional<CabinetLayout> ReadLayout(const FileReader& file, uint64_t base);

// A data block header (8 bytes, then the cabinet's data reserve, then the data;
// layout in cab_layout.cpp).
struct BlockHeader {
    uint32_t checksum = 0;  // 0: none stored
    uint16_t packed = 0;    // bytes of data that follow
    uint16_t unpacked = 0;  // 0: the block goes on in the next cabinet
};
constexpr size_t kBlockHeaderSize = 8;
BlockHeader ParseBlockHeader(const unsigned char* p);

// The block checksum: a running XOR of little-endian words over the data,
// then over the header's two size fields.
uint32_t BlockChecksum(const unsigned char* data, size_t n, uint32_t seed);
bool BlockChecksumMatches(const BlockHeader& h, const unsigned char* headerSizes, const unsigned char* data);

}  // namespace tessel::arc::cab
