// File operations the check engine needs to move an archive: a copy that never
// replaces and is whole or absent, and a delete that tells a refusal apart.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

struct stat;

namespace tessel::platform {

// What tells one file from another that later takes its name or its content.
struct FileIdentity {
    int64_t size = 0;
    int64_t mtimeNs = 0;  // modification time, nanoseconds since the epoch
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file a path names (links followed, as opening it does).
std::optional<FileIdentity> IdentityOf(const QString& path);
FileIdentity IdentityOfStat(const struct stat& st);

enum class CopyStatus {
    Copied,         // the target holds a complete, flushed copy
    TargetExists,   // nothing was written
    SourceChanged,  // the source is no longer the file expected; nothing was written
    Failed,         // source unreadable, target directory missing, disk full...; nothing is left behind
};

struct CopyOptions {
    // The copy goes ahead only while the source is still this file.
    std::optional<FileIdentity> expected;
    // Tests turn the unnamed temporary file off to exercise the named one.
    bool allowUnnamedTemporary = true;
};

// Copies into a temporary file in the target's directory and gives it the
// target's name only once it is complete and on disk, never over an existing
// file. The copy keeps the source's modification time and permission bits.
// Temporary files that an interrupted copy left in that directory are removed.
CopyStatus CopyFileNoReplace(const QString& source, const QString& target, const CopyOptions& options = {});

enum class DeleteStatus {
    Deleted,
    AccessDenied,  // the user may not write the file (the counterpart of read-only), or the OS refused
    Changed,       // the path no longer names the file expected: it is left alone
    Failed,        // any other failure (the file is already gone, say)
};

DeleteStatus DeleteArchiveFile(const QString& path, const std::optional<FileIdentity>& expected = std::nullopt);

}  // namespace tessel::platform
