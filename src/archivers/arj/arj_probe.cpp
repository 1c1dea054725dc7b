// Where an ARJ archive lies in a file, for the outer-archive locator.
#include "archivers/arj/arj_headers.h"
#include "archivers/kit/archive_probe.h"

namespace tessel::arc {

bool ArjStartsFile(const FileReader& file) {
    unsigned char head[2] = {};
    // FindMainHeader's answer is 0 exactly then.
    return file.readAt(0, head, sizeof head) == sizeof head && head[0] == arj::kId0 && head[1] == arj::kId1;
}

// The main header (CRC-checked when found by search); the archive ends after its end header.
std::optional<ArchiveExtent> FindArjArchive(const FileReader& file) {
    const std::optional<uint64_t> start = arj::FindMainHeader(file);
    if (!start) return std::nullopt;
    ArchiveExtent e{*start, file.size()};
    arj::Header h;
    if (arj::ReadHeader(file, *start, h) != arj::HeaderStatus::Ok) return e;
    // Each header takes at least 4 bytes: the walk always moves forward.
    for (uint64_t pos = h.dataOffset;;) {
        const arj::HeaderStatus s = arj::ReadHeader(file, pos, h);
        if (s == arj::HeaderStatus::End) {
            e.end = pos + 4;
            break;
        }
        if (s != arj::HeaderStatus::Ok) break;
        pos = h.dataOffset + h.packedSize;
        if (pos > file.size()) break;
    }
    return e;
}

}  // namespace tessel::arc
