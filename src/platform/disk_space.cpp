#include "platform/disk_space.h"

#include <sys/statvfs.h>

#include "platform/text_codec.h"

namespace tessel::platform {

std::optional<DiskSpace> DiskFreeSpace(const QString& root) {
    if (root.isEmpty()) return std::nullopt;
    struct statvfs info {};
    if (::statvfs(ToAnsi(root).constData(), &info) != 0) return std::nullopt;
    DiskSpace space;
    space.sectorsPerCluster = 1;
    space.bytesPerSector = info.f_frsize;
    space.freeClusters = info.f_bavail;
    return space;
}

}  // namespace tessel::platform
