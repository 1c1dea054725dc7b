#include "platform/content_hash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "platform/text_codec.h"
#include "util/regular_file.h"

namespace tessel::platform {

namespace {

// Large enough that reading runs at the disk's speed; kept per thread, since a
// collection of small archives would otherwise allocate it for every file.
constexpr size_t kBufferSize = size_t{1} << 20;

QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

struct ContentHasher::State {
    XXH3_state_t xxh;
};

ContentHasher::ContentHasher() : state_(std::make_unique<State>()) { XXH3_128bits_reset(&state_->xxh); }

ContentHasher::~ContentHasher() = default;

void ContentHasher::add(const void* data, size_t size) { XXH3_128bits_update(&state_->xxh, data, size); }

ContentHash ContentHasher::digest() const {
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(&state_->xxh));
    ContentHash h;
    std::memcpy(h.data(), canonical.digest, h.size());
    return h;
}

HashOutcome HashOpenFile(int fd) {
    HashOutcome out;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        out.error = ErrnoText();
        return out;
    }
    if (!S_ISREG(st.st_mode)) {
        out.error = QStringLiteral("not a regular file");
        return out;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    thread_local std::vector<unsigned char> buffer(kBufferSize);
    ContentHasher hasher;
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            out.error = ErrnoText();
            return out;
        }
        hasher.add(buffer.data(), static_cast<size_t>(n));
        at += n;
    }
    // A file written to while it was read has a hash of no state it was ever in.
    struct stat after {};
    if (::fstat(fd, &after) != 0 || !(IdentityOfStat(after) == IdentityOfStat(st))) {
        out.error = QStringLiteral("the file changed while it was read");
        return out;
    }
    out.hash = hasher.digest();
    out.identity = IdentityOfStat(st);
    return out;
}

HashOutcome HashFile(const QString& path) { return HashFile(ToAnsi(path)); }

HashOutcome HashFile(const QByteArray& pathBytes) {
    uint64_t size = 0;
    const UniqueFd fd = OpenRegularFile(pathBytes.constData(), size);
    if (!fd) {
        HashOutcome out;
        struct stat st {};
        out.error = ::stat(pathBytes.constData(), &st) == 0 && !S_ISREG(st.st_mode)
                        ? QStringLiteral("not a regular file")
                        : ErrnoText();
        return out;
    }
    return HashOpenFile(fd.get());
}

QByteArray HashHex(const ContentHash& hash) {
    return QByteArray(reinterpret_cast<const char*>(hash.data()), static_cast<qsizetype>(hash.size())).toHex();
}

std::optional<ContentHash> HashFromHex(QByteArrayView hex) {
    if (hex.size() != 32) return std::nullopt;
    const QByteArray bytes = QByteArray::fromHex(hex.toByteArray());
    if (bytes.size() != 16 || bytes.toHex() != hex.toByteArray().toLower()) return std::nullopt;
    ContentHash h;
    std::memcpy(h.data(), bytes.constData(), h.size());
    return h;
}

}  // namespace tessel::platform
