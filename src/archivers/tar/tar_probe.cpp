// Where a tar family archive lies in a file, for the outer-archive locator.
// Nothing writes them behind a program stub, so only one that begins the
// file is the file's own; a tar stored inside another archive never is.
#include "archivers/kit/archive_probe.h"
#include "archivers/tar/compression.h"
#include "archivers/tar/tar_header.h"

namespace tessel::arc {

bool TarStartsFile(const FileReader& file) {
    uint8_t head[tar::kBlock];
    const size_t n = file.readAt(0, head, sizeof head);
    return tar::StartsTarFamily(head, n);
}

std::optional<ArchiveExtent> FindTarArchive(const FileReader& file) {
    if (!TarStartsFile(file)) return std::nullopt;
    return ArchiveExtent{0, file.size()};
}

}  // namespace tessel::arc
