// The content hash of an archive file (XXH3-128) and the identity of the file
// it was read from: what a move and the checker's record compare a file by.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/file_identity.h"

namespace tessel::platform {

// XXH3-128 in its canonical (big-endian) byte order.
using ContentHash = std::array<uint8_t, 16>;

// The hash of bytes handed over piece by piece (a copy hashes what it copies).
class ContentHasher {
public:
    ContentHasher();
    ~ContentHasher();
    ContentHasher(const ContentHasher&) = delete;
    ContentHasher& operator=(const ContentHasher&) = delete;
    void add(const void* data, size_t size);
    ContentHash digest() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

struct HashOutcome {
    std::optional<ContentHash> hash;  // empty when the file could not be read to its end
    FileIdentity identity;            // of the file that was read (valid when hash is set)
    QString error;
};

// Reads the file once, front to back, with a large buffer. A path that is no
// regular file (a FIFO, a device) is refused without waiting on it.
HashOutcome HashFile(const QString& path);
// The same for a path already in the system's bytes (ToAnsi).
HashOutcome HashFile(const QByteArray& pathBytes);
// The same for a file already open, read from its start; its identity is
// taken before the read and must be the same after it.
HashOutcome HashOpenFile(int fd);

QByteArray HashHex(const ContentHash& hash);
std::optional<ContentHash> HashFromHex(QByteArrayView hex);

}  // namespace tessel::platform
