// Which archive a file is. A self-extracting file is a program stub followed
// by one archive that runs to the file's end, and that archive may itself hold
// archives of any format as members. Each format's recognition asks here
// whether its own archive is the file's outermost one, so an archive stored
// inside another is never checked in place of the file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "archivers/format_table.h"
#include "archivers/kit/archive_probe.h"
#include "archivers/kit/file_reader.h"

namespace tessel::arc {

const char* KindName(ArchiveKind kind);  // the format's name ("LZH", ...), or "none"

// What a module adds to its "not an archive of this format" reason when the
// file's own archive is of another kind: " (the file's own archive is ZIP)";
// nothing for None.
std::string OwnArchiveNote(ArchiveKind outer);

struct OuterArchive {
    ArchiveKind kind = ArchiveKind::None;
    uint64_t start = 0;  // where the archive begins (the stub's length)
};

// One format's two probes (archive_probe.h).
struct ArchiveProbe {
    ArchiveKind kind;
    bool (*startsFile)(const FileReader&);
    std::optional<ArchiveExtent> (*find)(const FileReader&);
};

// Finds where each format's first archive begins (by that format's own header
// checks) and where it ends, then takes the outermost: an archive at offset 0
// is the file's own; otherwise archives lying inside another are passed over,
// and of the rest, the last one to begin is the one that runs to the end (a
// stub may hold a small archive of its own before it). Probes are asked in
// their order.
OuterArchive FindOuterArchive(const FileReader& file, std::span<const ArchiveProbe> probes);

// The same over every format of the format table. Defined beside the table's
// probes (archivers/archive_probes.cpp, library tessel_arc_outer), so that the
// kit itself links no format.
OuterArchive FindOuterArchive(const FileReader& file);

// Whether the file begins like a program that a self-extracting archive can
// carry: DOS/Windows "MZ", X68000 "HU", ELF (as `arj -je` writes) or an Amiga
// hunk file.
bool StubLooksExecutable(const FileReader& file);

}  // namespace tessel::arc
