// The content hash of an archive file and the identity of the file it was read from.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

#include "platform/file_ops.h"

namespace tessel::cli {

// What stat tells about a file: enough to say whether it is still the same one.
using platform::FileIdentity;
using platform::IdentityOf;

// XXH3-128 in its canonical (big-endian) byte order.
using ContentHash = std::array<uint8_t, 16>;

struct HashOutcome {
    std::optional<ContentHash> hash;  // empty when the file could not be read to its end
    FileIdentity identity;            // of the file that was read (valid when hash is set)
    QString error;
};

// Reads the file once, front to back, with a large buffer.
HashOutcome HashFile(const QString& path);

QByteArray HashHex(const ContentHash& hash);
std::optional<ContentHash> HashFromHex(QByteArrayView hex);

}  // namespace tessel::cli
