// The ZIP records as the module reads them (layouts in
// archivers/zip/zip_records.h) and the extra fields they carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "archivers/kit/le_bytes.h"
#include "archivers/zip/zip_records.h"

namespace tessel::arc::zip {

struct EndRecord {
    static constexpr size_t kSize = zip_record::eocd::kSize;
    uint16_t disk, cdDisk, entriesHere, entries, commentLen;
    uint32_t cdSize, cdOffset;
    explicit EndRecord(LeView v);
};

struct Zip64End {
    static constexpr size_t kSize = zip_record::eocd64::kSize;
    uint64_t recordSize, entriesHere, entries, cdSize, cdOffset;
    uint16_t versionNeeded;
    uint32_t disk, cdDisk;
    explicit Zip64End(LeView v);
    // Version 6.2 with the version-2 fields: the central directory is encrypted.
    bool encryptsDirectory() const { return (versionNeeded & 0xFF) >= 62 && recordSize >= 44 + 28; }
};

struct CentralEntry {
    static constexpr size_t kSize = zip_record::central::kSize;
    uint16_t flags, method, nameLen, extraLen, commentLen;
    uint32_t crc;
    uint64_t csize, size, localOffset;
    uint32_t disk;
    explicit CentralEntry(LeView v);
    uint64_t length() const { return kSize + static_cast<uint64_t>(nameLen) + extraLen + commentLen; }
};

struct LocalHeader {
    static constexpr size_t kSize = zip_record::local::kSize;
    uint16_t flags, method, nameLen, extraLen;
    uint32_t crc;
    uint64_t csize, size;
    explicit LocalHeader(LeView v);
    uint64_t length() const { return kSize + static_cast<uint64_t>(nameLen) + extraLen; }
};

// The data of the first extra field with the id, or nothing.
std::optional<LeView> FindExtra(LeView extras, uint16_t id);

// Whether each extra field's size stays inside the extra area (a few bytes
// of padding after the last one are no field).
bool ExtrasIntact(LeView extras);

// Fills the fields a header saturated from its Zip64 extra field (the
// saturated ones in the order size, compressed size, offset, then the 32-bit
// disk). A field the extra does not hold stays saturated.
void ApplyZip64Extra(LeView extras, uint64_t* size, uint64_t* csize, uint64_t* offset = nullptr,
                     uint32_t* disk = nullptr);

// The name a Unicode path extra field gives, used only while its CRC-32 of
// the header's own name matches.
std::optional<std::string> UnicodePath(LeView extras, std::string_view rawName);

}  // namespace tessel::arc::zip
