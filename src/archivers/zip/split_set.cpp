#include "archivers/zip/split_set.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>

namespace tessel::arc::zip {

std::string SplitPartName(const std::string& lastPart, uint32_t disk) {
    const size_t slash = lastPart.find_last_of('/');
    const size_t dot = lastPart.find_last_of('.');
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = hasExt ? lastPart.substr(0, dot) : lastPart;
    const bool upper =
        hasExt && dot + 1 < lastPart.size() && std::isupper(static_cast<unsigned char>(lastPart[dot + 1]));
    char number[16];
    std::snprintf(number, sizeof number, "%02u", disk + 1);
    return stem + "." + (upper ? "Z" : "z") + number;
}

void LayOutSplitSet(const std::string& lastPath, const FileReader& last, uint32_t lastDisk, ArchiveBytes& bytes) {
    for (uint32_t disk = 0; disk < lastDisk; ++disk) {
        // Only the size for now: the part is opened when its bytes are read.
        struct stat st {};
        const bool there = ::stat(SplitPartName(lastPath, disk).c_str(), &st) == 0 && S_ISREG(st.st_mode);
        bytes.addPart(there ? std::optional<uint64_t>(static_cast<uint64_t>(st.st_size)) : std::nullopt);
    }
    bytes.addLastPart(last);
}

}  // namespace tessel::arc::zip
