// Our own walk over one RAR volume's headers, for both header generations:
// RAR 1.5 to 4 (blocks with a CRC-16 over each header) and RAR 5 (headers
// with a CRC-32, variable-length numbers). Every verdict rests on what the
// volume itself declares here; the decoder only hands back bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archivers/kit/failure.h"
#include "archivers/kit/file_reader.h"

namespace tessel::arc::rar {

enum class Generation : uint8_t { Rar4, Rar5 };

inline constexpr unsigned char kSignature4[7] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
inline constexpr unsigned char kSignature5[8] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};

// A file header, or a service header (comment, recovery record, ...).
struct Entry {
    bool service = false;
    std::string name;  // raw bytes (RAR 4: the part before a Unicode name)
    bool directory = false;
    bool link = false;  // RAR 5: a link, its target in the header (no data)
    bool splitBefore = false, splitAfter = false;
    bool encrypted = false;
    bool solid = false;         // continues the previous member's dictionary
    bool unknownSize = false;   // RAR 5: unpacked size not known when written
    bool cut = false;           // its data runs past the file's end
    bool headerBroken = false;  // its CRC fails, but the next header is where its sizes say
    uint64_t headerOffset = 0;
    std::vector<uint8_t> raw;  // the header's own bytes
    uint64_t dataOffset = 0, packedSize = 0, unpackedSize = 0;
    bool hasCrc = false;
    uint32_t crc = 0;
    bool hasBlake = false;
    std::array<uint8_t, 32> blake{};
    int method = 0;   // 0 stored, 1 fastest .. 5 best
    int version = 0;  // RAR 4: version needed (15, 20, 26, 29, ...); RAR 5: algorithm version
    uint64_t dictionary = 0;
    size_t rar5Fields = 0;  // RAR 5: where the fields after the data size start in raw
};

// What one volume says of itself and holds.
struct Volume {
    Generation generation = Generation::Rar4;
    uint64_t start = 0;  // the signature's offset (a self-extractor's stub before it)
    bool isVolume = false, firstVolume = false, newNumbering = false, solid = false, locked = false;
    bool recovery = false, comment = false, encryptedHeaders = false, authenticity = false;
    std::optional<uint64_t> number;  // volume number the volume gives (0 the first), if any
    std::vector<Entry> entries;
    bool ended = false;        // its end header was read
    bool moreVolumes = false;  // the end header says a next volume follows
    // Where the walk stopped early: a broken or cut header, data past the file's end.
    std::optional<Failure> failure;
};

// Where the first RAR signature is in the file (at its start, or after a
// self-extractor's stub), within the first `limit` bytes searched.
std::optional<std::pair<uint64_t, Generation>> FindSignature(const FileReader& file, uint64_t limit);

// Whether a RAR signature followed by a valid first header is at pos.
std::optional<Generation> SignatureAt(const FileReader& file, uint64_t pos);

// Walks the volume whose signature is at `start`.
Volume WalkVolume(const FileReader& file, uint64_t start, Generation generation);

// RAR 5's variable-length number; false when it runs past end or over 64 bits.
bool ReadVint(const uint8_t*& p, const uint8_t* end, uint64_t& value);
void PutVint(std::vector<uint8_t>& out, uint64_t value);

// "RAR 2.9", "RAR 5" ...: the format a member's data needs, for reports.
std::string VersionName(const Entry& e, Generation g);

}  // namespace tessel::arc::rar
