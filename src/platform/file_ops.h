// File operations the check engine needs to move an archive: a copy that never
// replaces, and a delete that tells a refusal apart.
#pragma once

#include <QString>

namespace tessel::platform {

enum class CopyStatus {
    Copied,        // the target holds a complete, flushed copy
    TargetExists,  // nothing was written
    Failed,        // source unreadable, target directory missing, disk full...; no partial target is left
};

enum class DeleteStatus {
    Deleted,
    AccessDenied,  // the user may not write the file (the counterpart of read-only), or the OS refused
    Failed,        // any other failure (the file is already gone, say)
};

CopyStatus CopyFileNoReplace(const QString& source, const QString& target);
DeleteStatus DeleteArchiveFile(const QString& path);

}  // namespace tessel::platform
