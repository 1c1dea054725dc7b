// Where an LZH archive lies in a file, for the outer-archive locator.
#include <algorithm>

#include "archivers/kit/archive_probe.h"
#include "archivers/lzh/lzh_header.h"

namespace tessel::arc {

bool LzhStartsFile(const FileReader& file) {
    lzh::Source src(file, 256);
    return lzh::LooksLikeHeader(src, 0);  // FindFirstHeader's answer is 0 exactly then
}

// The first header that passes its own checks; the archive ends after its end mark.
std::optional<ArchiveExtent> FindLzhArchive(const FileReader& file) {
    lzh::Source src(file);
    const lzh::FirstHeader first = lzh::FindFirstHeader(src);
    if (!first.found) return std::nullopt;
    ArchiveExtent e{first.offset, file.size()};
    // Headers are at least 22 bytes long, so the walk always moves forward.
    for (uint64_t at = first.offset;;) {
        const lzh::HeaderRead r = lzh::ReadHeader(src, at);
        if (r.status == lzh::HeaderStatus::End) {
            e.end = std::min<uint64_t>(at + 1, file.size());
            break;
        }
        if (r.status != lzh::HeaderStatus::Ok) break;
        const lzh::MemberHeader& h = r.header;
        if (h.dataOffset > file.size() || h.packedSize > file.size() - h.dataOffset) break;
        at = h.dataOffset + h.packedSize;
    }
    return e;
}

}  // namespace tessel::arc
