// What each format's folder gives the outer-archive locator: two probes, in
// <format>/<format>_probe.cpp, declared here from the format table.
//   <Id>StartsFile(file)    whether the format's archive begins at the file's
//                           first byte, reading only what that needs;
//   Find<Id>Archive(file)   where the format's first archive in the file
//                           begins and ends, by the format's own header checks,
//                           searching the whole file.
#pragma once

#include <cstdint>
#include <optional>

#include "archivers/format_table.h"
#include "archivers/kit/file_reader.h"

namespace tessel::arc {

#define TESSEL_ARCHIVE_KIND(Id, ...) Id,
enum class ArchiveKind { None, TESSEL_FORMATS(TESSEL_ARCHIVE_KIND) };
#undef TESSEL_ARCHIVE_KIND

struct ArchiveExtent {
    uint64_t start = 0;
    uint64_t end = 0;  // one past its last byte; the file's size when damage hides it
};

#define TESSEL_ARCHIVE_PROBES(Id, ...)           \
    bool Id##StartsFile(const FileReader& file); \
    std::optional<ArchiveExtent> Find##Id##Archive(const FileReader& file);
TESSEL_FORMATS(TESSEL_ARCHIVE_PROBES)
#undef TESSEL_ARCHIVE_PROBES

}  // namespace tessel::arc
