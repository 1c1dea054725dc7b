// The free space of a volume, in the three counts the program reasons with:
// sectors per cluster, bytes per sector and free clusters.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace tessel::platform {

struct DiskSpace {
    uint64_t sectorsPerCluster = 0;
    uint64_t bytesPerSector = 0;
    uint64_t freeClusters = 0;

    friend bool operator==(const DiskSpace&, const DiskSpace&) = default;
};

// The counts for the volume that holds root, or nothing when the file system
// cannot be asked. On Linux a cluster is one fragment (f_frsize bytes, one
// sector) and the free clusters are those an ordinary user may fill (f_bavail).
std::optional<DiskSpace> DiskFreeSpace(const QString& root);

}  // namespace tessel::platform
