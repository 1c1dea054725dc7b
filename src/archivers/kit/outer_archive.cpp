/*
 * Works out which archive a file holds, perhaps behind a self-extracting stub, by trying each
 * probe at the file's first byte before any probe searches the whole file; names kinds for
 * reports, and tells whether the bytes before an archive look like a program.
 */
#include "archivers/kit/outer_archive.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace tessel::arc {

const char* KindName(ArchiveKind kind) {
#define TESSEL_KIND_NAME(Id, name, ...) \
    case ArchiveKind::Id: return name;
    // The cases come from the format table, one per kind, so a new row needs no change here; None
    // falls through to "none".
    switch (kind) {
        TESSEL_FORMATS(TESSEL_KIND_NAME)
        case ArchiveKind::None: break;
    }
#undef TESSEL_KIND_NAME
    return "none";
}

std::string OwnArchiveNote(ArchiveKind outer) {
    // An empty note lets the caller append the result whether or not an outer archive was found.
    if (outer == ArchiveKind::None) return {};
    return std::string(" (the file's own archive is ") + KindName(outer) + ")";
}

namespace {

struct Candidate {
    ArchiveKind kind;
    ArchiveExtent extent;
};

}  // namespace

OuterArchive FindOuterArchive(const FileReader& file, std::span<const ArchiveProbe> probes) {
    // The usual file, an archive from its first byte, needs no search of the whole file.
    for (const ArchiveProbe& p : probes) {
        if (p.startsFile(file)) return {p.kind, 0};
    }
    std::vector<Candidate> found;
    for (const ArchiveProbe& p : probes) {
        if (std::optional<ArchiveExtent> e = p.find(file)) {
            if (e->start == 0) return {p.kind, 0};  // no stub: the file is this archive
            found.push_back({p.kind, *e});
        }
    }
    if (found.empty()) return {};
    std::sort(found.begin(), found.end(),
              [](const Candidate& a, const Candidate& b) { return a.extent.start < b.extent.start; });
    // With extents [100,500), [200,300) and [600,900), the one at 200 lies inside the first and is
    // passed over; the one at 600 starts past 500 and becomes the result.
    Candidate outer = found.front();
    for (const Candidate& c : found) {
        if (c.extent.start >= outer.extent.end) outer = c;  // begins after the last one closed: not inside it
    }
    return {outer.kind, outer.extent.start};
}

bool StubLooksExecutable(const FileReader& file) {
    unsigned char b[4] = {};
    const size_t n = file.readAt(0, b, sizeof b);
    // Two matching bytes settle it; the other two marks need all four bytes read.
    if (n >= 2 && ((b[0] == 'M' && b[1] == 'Z') || (b[0] == 'H' && b[1] == 'U'))) return true;
    static constexpr unsigned char kElf[4] = {0x7F, 'E', 'L', 'F'};
    static constexpr unsigned char kAmigaHunk[4] = {0x00, 0x00, 0x03, 0xF3};
    return n == 4 && (std::memcmp(b, kElf, 4) == 0 || std::memcmp(b, kAmigaHunk, 4) == 0);
}

}  // namespace tessel::arc
