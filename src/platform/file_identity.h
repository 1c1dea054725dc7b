// What tells one file from another that later takes its name or its content.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

struct stat;

namespace tessel::platform {

struct FileIdentity {
    int64_t size = 0;
    int64_t mtimeNs = 0;  // modification time, nanoseconds since the epoch
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file a path names (links followed, as opening it does).
std::optional<FileIdentity> IdentityOf(const QString& path);
// The same for a path already in the system's bytes (ToAnsi).
std::optional<FileIdentity> IdentityOf(const QByteArray& pathBytes);
FileIdentity IdentityOfStat(const struct stat& st);

}  // namespace tessel::platform
