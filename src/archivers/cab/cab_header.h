// The fixed part of a cabinet's header (CFHEADER), read by the CAB module and
// by the locator that finds the outermost archive of a file.
//   0  4    "MSCF"
//   4  u32  reserved (0)
//   8  u32  cabinet size
//  12  u32  reserved
//  16  u32  offset of the first file record, from the cabinet's start
//  20  u32  reserved
//  24  u8   minor version (3), u8 major version (1)
//  26  u16  folder count
//  28  u16  file count
//  30  u16  flags (previous cabinet, next cabinet, reserve)
//  32  u16  set id
//  34  u16  index in the set
// then with the reserve flag: u16 header reserve size, u8 folder reserve size,
// u8 data block reserve size, and the header reserve bytes; with the previous
// flag the previous cabinet's name and its disk's name, with the next flag the
// next cabinet's name and disk, each NUL-terminated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archivers/kit/le_bytes.h"

namespace tessel::arc::cab_header {

constexpr size_t kSize = 36;
constexpr U32 kReserved1{4};
constexpr U32 kCabinetSize{8};
constexpr U32 kFilesOffset{16};
constexpr U8 kMinorVersion{24};
constexpr U8 kMajorVersion{25};
constexpr U16 kFolderCount{26};
constexpr U16 kFileCount{28};
constexpr U16 kFlags{30};
constexpr U16 kSetId{32};
constexpr U16 kIndex{34};

// Flags.
constexpr uint16_t kHasPrevious = 0x0001;
constexpr uint16_t kHasNext = 0x0002;
constexpr uint16_t kHasReserve = 0x0004;

}  // namespace tessel::arc::cab_header
