// Where a 7z archive lies in a file, for the outer-archive locator.
#include <algorithm>

#include "archivers/kit/archive_probe.h"
#include "archivers/kit/signature_scan.h"
#include "archivers/sevenzip/headers.h"

namespace tessel::arc {

bool SevenZipStartsFile(const FileReader& file) {
    uint8_t head[sevenzip::kStartHeaderSize];
    const size_t got = file.readAt(0, head, sizeof head);
    return sevenzip::ReadStartHeader({head, got}).has_value();
}

// The first signature whose start header passes its CRC (a damaged one only
// at the file's first byte); the archive ends after its header.
std::optional<ArchiveExtent> FindSevenZipArchive(const FileReader& file) {
    std::optional<ArchiveExtent> found;
    ScanFor(file, sevenzip::kSignature[0], sevenzip::kStartHeaderSize,
            [&](uint64_t pos, const unsigned char* bytes, size_t n) {
                const auto h = sevenzip::ReadStartHeader({bytes, std::min<size_t>(n, sevenzip::kStartHeaderSize)});
                if (!h || (!h->startCrcOk && pos != 0)) return false;  // cut or damaged: only at the file's start
                ArchiveExtent e{pos, file.size()};
                if (h->startCrcOk) {
                    const uint64_t room = file.size() - pos - sevenzip::kStartHeaderSize;
                    if (h->nextHeaderOffset <= room && h->nextHeaderSize <= room - h->nextHeaderOffset) {
                        e.end = pos + sevenzip::kStartHeaderSize + h->nextHeaderOffset + h->nextHeaderSize;
                    }
                }
                found = e;
                return true;
            });
    return found;
}

}  // namespace tessel::arc
