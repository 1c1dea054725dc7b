// The outer-archive locator over every format of the format table: each
// format's probes, in the table's order. Here, above the formats, so that the
// kit's locator links none of them.
#include "archivers/format_table.h"
#include "archivers/kit/archive_probe.h"
#include "archivers/kit/outer_archive.h"

namespace tessel::arc {

namespace {

#define TESSEL_PROBE_ROW(Id, ...) {ArchiveKind::Id, Id##StartsFile, Find##Id##Archive},
constexpr ArchiveProbe kProbes[] = {TESSEL_FORMATS(TESSEL_PROBE_ROW)};
#undef TESSEL_PROBE_ROW

}  // namespace

OuterArchive FindOuterArchive(const FileReader& file) { return FindOuterArchive(file, kProbes); }

}  // namespace tessel::arc
