// Where a cabinet lies in a file, for the outer-archive locator.
#include <algorithm>
#include <cstring>

#include "archivers/cab/cab_header.h"
#include "archivers/kit/archive_probe.h"
#include "archivers/kit/le_bytes.h"
#include "archivers/kit/signature_scan.h"

namespace tessel::arc {

namespace {

namespace ch = cab_header;

bool PlausibleCabinet(const LeView& h) {
    return h.size() >= ch::kSize && std::memcmp(h.data(), "MSCF", 4) == 0 && h[ch::kReserved1] == 0 &&
           h[ch::kMajorVersion] == 1 && h[ch::kMinorVersion] == 3 && h[ch::kCabinetSize] >= ch::kSize &&
           h[ch::kFilesOffset] >= ch::kSize && h[ch::kFilesOffset] < h[ch::kCabinetSize] && h[ch::kFolderCount] >= 1 &&
           h[ch::kFileCount] >= 1 && h[ch::kFlags] <= 7;
}

}  // namespace

bool CabStartsFile(const FileReader& file) {
    unsigned char head[ch::kSize] = {};
    const size_t n = file.readAt(0, head, sizeof head);
    return PlausibleCabinet(LeView(head, n));
}

// The first header that looks like a cabinet's; the cabinet ends where its header says.
std::optional<ArchiveExtent> FindCabArchive(const FileReader& file) {
    std::optional<ArchiveExtent> found;
    ScanFor(file, 'M', ch::kSize, [&](uint64_t pos, const unsigned char* p, size_t n) {
        const LeView h(p, std::min(n, ch::kSize));
        if (!PlausibleCabinet(h)) return false;
        found = ArchiveExtent{pos, std::min<uint64_t>(pos + h[ch::kCabinetSize], file.size())};
        return true;
    });
    return found;
}

}  // namespace tessel::arc
