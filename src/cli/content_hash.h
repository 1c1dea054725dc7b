// The content hash of an archive file and the identity of the file it was read from.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace tessel::cli {

// What stat tells about a file: enough to say whether it is still the same one.
struct FileIdentity {
    int64_t size = 0;
    int64_t mtimeNs = 0;  // modification time, nanoseconds since the epoch
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// XXH3-128 in its canonical (big-endian) byte order.
using ContentHash = std::array<uint8_t, 16>;

struct HashOutcome {
    std::optional<ContentHash> hash;  // empty when the file could not be read to its end
    FileIdentity identity;            // of the file that was read (valid when hash is set)
    QString error;
};

// Reads the file once, front to back, with a large buffer.
HashOutcome HashFile(const QString& path);

std::optional<FileIdentity> IdentityOf(const QString& path);

QByteArray HashHex(const ContentHash& hash);
std::optional<ContentHash> HashFromHex(QByteArrayView hex);

}  // namespace tessel::cli
