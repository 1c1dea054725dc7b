// The parts of a split ZIP set, as zip -s and WinZip write them: name.z01,
// name.z02, ... for disks 0, 1, ..., and name.zip, which holds the end record,
// for the last disk.
#pragma once

#include <cstdint>
#include <string>

#include "archivers/kit/file_reader.h"
#include "archivers/zip/archive_bytes.h"

namespace tessel::arc::zip {

// The file name of a disk before the last: the .zip's name with .z01, .z02,
// ... (.z100 on), in the case of the .zip's own extension.
std::string SplitPartName(const std::string& lastPart, uint32_t disk);

// Lays out the set whose last part (disk `lastDisk`) is `last` in `bytes`
// (made with SplitPartName for its paths): the earlier parts beside it, by
// their sizes; one that is not there is a missing part.
void LayOutSplitSet(const std::string& lastPath, const FileReader& last, uint32_t lastDisk, ArchiveBytes& bytes);

}  // namespace tessel::arc::zip
