// What a named path is, by its bytes (Qt's own file classes would read a name
// that is not UTF-8 as another name), and the words for one that cannot be
// checked as an archive: both programs' command lines say the same.
#pragma once

#include <QString>

namespace tessel::platform {

enum class PathKind { Missing, File, Directory, Other };  // Other: a FIFO, socket or device

// Missing also for a path that cannot be looked at; *error then holds errno's value.
PathKind KindOfPath(const QString& path, bool followLinks = true, int* error = nullptr);

// "no such file or directory", "not a regular file", or for another error of
// the look-up its own words ("permission denied"); empty for a file or a directory.
QString PathKindProblem(PathKind kind, int error = 0);

// Whether the path is a regular file that can be opened for reading right now
// (never a directory, FIFO or device, and never waits on one). Leaves nothing
// open and no error behind.
bool FileExists(const QString& path);

}  // namespace tessel::platform
