// Where a RAR archive lies in a file, for the outer-archive locator.
#include "archivers/kit/archive_probe.h"
#include "archivers/rar/rar_headers.h"

namespace tessel::arc {

bool RarStartsFile(const FileReader& file) { return rar::FindSignature(file, 1).has_value(); }

// The first signature followed by a valid header; the archive runs to the
// file's end (a self-extractor's archive is its last part).
std::optional<ArchiveExtent> FindRarArchive(const FileReader& file) {
    const auto found = rar::FindSignature(file, file.size());
    if (!found) return std::nullopt;
    return ArchiveExtent{found->first, file.size()};
}

}  // namespace tessel::arc
