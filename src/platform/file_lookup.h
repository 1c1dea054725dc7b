// Directory-entry look-ups and the volumes of the machine: what the program
// asks of the file system when it builds long forms and fills its lists.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tessel::platform {

// The name under which the file system stores the last component of path, or
// nothing when no entry matches. On a case-insensitive mount (vfat) the stored
// case comes back. A path that ends in a separator matches nothing.
std::optional<QString> FindStoredName(const QString& path);

// The same look-up among the files with ordinary attributes: directories,
// hidden (dot) files and special files are not found.
std::optional<QString> FindOrdinaryFile(const QString& path);

// The root paths of the mounted volumes, "/" first, then the others sorted.
QStringList MountRoots();

// The volume root that holds path: the longest of roots that is path itself or
// a directory above it; "/" when none is.
QString DriveOf(const QString& path, const QStringList& roots);

// Lets the message loop handle every pending event before returning.
void YieldToMessageLoop();

}  // namespace tessel::platform
