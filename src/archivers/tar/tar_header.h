// One 512-byte tar header block: its checksum, numbers and names, in every
// dialect tar writers use (v7, ustar, GNU, pax), and the records of a pax
// extended header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessel::arc::tar {

inline constexpr size_t kBlock = 512;

// Offsets of the header's fields.
inline constexpr size_t kSizeField = 124, kChecksumField = 148, kTypeField = 156, kLinkField = 157;
inline constexpr size_t kMagicField = 257, kPrefixField = 345;
// The GNU sparse map in the header: four entries, a continuation flag and the file's full size.
inline constexpr size_t kGnuSparseField = 386, kGnuIsExtended = 482, kGnuRealSize = 483;
inline constexpr size_t kGnuHeaderEntries = 4, kGnuExtensionEntries = 21, kGnuExtensionFlag = 504;

bool AllZero(const uint8_t* b, size_t n);
// The stored checksum agrees with the block (as unsigned bytes, or as signed
// ones as some old writers summed them).
bool ChecksumMatches(const uint8_t* block);
// Numeric field: octal text (spaces and NULs around it), or GNU's base-256
// for large values; nullopt when it is neither.
std::optional<uint64_t> ParseNumber(const uint8_t* field, size_t n);
// A NUL-terminated text field of at most n bytes.
std::string_view TextField(const uint8_t* field, size_t n);
// The member name of a header: POSIX ustar's prefix joined to its name.
std::string HeaderName(const uint8_t* block);
// Whether a block looks like a tar header at all: its checksum, for deciding
// whether a compressed file holds a tar archive.
bool LooksLikeHeader(const uint8_t* block);

using SparseMap = std::vector<std::pair<uint64_t, uint64_t>>;  // (offset, bytes) pieces of a sparse file

// The records of a pax extended header ("<len> <key>=<value>\n" each).
struct PaxRecords {
    std::vector<std::pair<std::string, std::string>> records;
};
// Parses a pax header's content; nullopt and a reason when a record is malformed.
std::optional<PaxRecords> ParsePax(std::string_view data, std::string& why);

}  // namespace tessel::arc::tar
