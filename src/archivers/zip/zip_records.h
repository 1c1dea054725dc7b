// The records of a ZIP archive, described once: read by the ZIP module and by
// the locator that finds the outermost archive of a file. All fields are
// little-endian; offsets are from the record's signature.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archivers/kit/le_bytes.h"

namespace tessel::arc::zip_record {

constexpr uint16_t kSat16 = 0xFFFF;      // a 16-bit field whose value is in a Zip64 record
constexpr uint32_t kSat32 = 0xFFFFFFFF;  // a 32-bit field whose value is in a Zip64 record

// End of central directory record (22 bytes + comment):
//   0 signature PK\5\6   4 this disk   6 directory's disk   8 entries on this disk
//  10 entries   12 directory size   16 directory offset   20 comment length
namespace eocd {
inline constexpr unsigned char kSig[4] = {'P', 'K', 5, 6};
constexpr size_t kSize = 22;
constexpr U16 kDisk{4}, kCdDisk{6}, kEntriesHere{8}, kEntries{10}, kCommentLen{20};
constexpr U32 kCdSize{12}, kCdOffset{16};
}  // namespace eocd

// Zip64 end of central directory locator (20 bytes), just before the end record:
//   0 signature PK\6\7   4 disk of the Zip64 end record   8 its offset   16 total disks
namespace locator {
inline constexpr unsigned char kSig[4] = {'P', 'K', 6, 7};
constexpr size_t kSize = 20;
constexpr U32 kDisk{4}, kDisks{16};
constexpr U64 kOffset{8};
}  // namespace locator

// Zip64 end of central directory record (56 bytes, more in version 2):
//   0 signature PK\6\6   4 size of the rest   12 version made by   14 version needed
//  16 this disk   20 directory's disk   24 entries on this disk   32 entries
//  40 directory size   48 directory offset   56 version 2: method, sizes, encryption
namespace eocd64 {
inline constexpr unsigned char kSig[4] = {'P', 'K', 6, 6};
constexpr size_t kSize = 56;
constexpr size_t kSizeCounted = 12;  // the signature and the size field are not in "size of the rest"
constexpr U64 kRecordSize{4}, kEntriesHere{24}, kEntries{32}, kCdSize{40}, kCdOffset{48};
constexpr U16 kVersionNeeded{14};
constexpr U32 kDisk{16}, kCdDisk{20};
}  // namespace eocd64

// Central directory header (46 bytes + name, extra, comment):
//   0 signature PK\1\2   4 version made by   6 version needed   8 flags   10 method
//  12 time   14 date   16 CRC-32   20 compressed size   24 size   28 name length
//  30 extra length   32 comment length   34 disk of the local header
//  36 internal attr   38 external attr   42 local header offset
namespace central {
inline constexpr unsigned char kSig[4] = {'P', 'K', 1, 2};
constexpr size_t kSize = 46;
constexpr U16 kFlags{8}, kMethod{10}, kNameLen{28}, kExtraLen{30}, kCommentLen{32}, kDisk{34};
constexpr U32 kCrc{16}, kCsize{20}, kSize32{24}, kLocalOffset{42};
}  // namespace central

// Local file header (30 bytes + name, extra), before each member's data:
//   0 signature PK\3\4   4 version needed   6 flags   8 method   10 time   12 date
//  14 CRC-32   18 compressed size   22 size   26 name length   28 extra length
namespace local {
inline constexpr unsigned char kSig[4] = {'P', 'K', 3, 4};
constexpr size_t kSize = 30;
constexpr U8 kVersionNeeded{4};
constexpr U16 kFlags{6}, kMethod{8}, kNameLen{26}, kExtraLen{28};
constexpr U32 kCrc{14}, kCsize{18}, kSize32{22};
}  // namespace local

// Data descriptor after a member's data (general flag bit 3): optional
// signature PK\7\8, CRC-32, compressed size, size (32-bit, or 64-bit when the
// member has Zip64 sizes). The same signature opens the first part of a split
// archive.
namespace descriptor {
inline constexpr unsigned char kSig[4] = {'P', 'K', 7, 8};
}  // namespace descriptor

// Digital signature: the last record of the central directory, counted in its
// size:  0 sig PK\5\5   4 u16 data size   6 data
namespace signature {
inline constexpr unsigned char kSig[4] = {'P', 'K', 5, 5};
constexpr size_t kSize = 6;
}  // namespace signature

// Extra fields, in the central and the local header alike: a list of
//   0 u16 id   2 u16 data size   4 data
// Zip64 (id 1): the header's saturated fields in the order size, compressed
// size, local header offset (u64 each), disk (u32). Unicode path (0x7075):
// u8 version 1, u32 CRC-32 of the header's own name, the name in UTF-8.
namespace extra {
constexpr size_t kHeaderSize = 4;
constexpr U16 kId{0}, kDataSize{2};
constexpr uint16_t kZip64 = 0x0001;
constexpr uint16_t kUnicodePath = 0x7075;
}  // namespace extra

// General purpose flags.
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagDescriptor = 0x0008;   // CRC and sizes follow the data
constexpr uint16_t kFlagMaskedLocal = 0x2000;  // local fields masked (encrypted directory)

}  // namespace tessel::arc::zip_record
