#include "cli/content_hash.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "platform/text_codec.h"

namespace tessel::cli {

namespace {

// Large enough that reading runs at the disk's speed; kept per thread, since a
// collection of small archives would otherwise allocate it for every file.
constexpr size_t kBufferSize = size_t{1} << 20;

QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

HashOutcome HashFile(const QString& path) {
    HashOutcome out;
    const QByteArray name = platform::ToAnsi(path);
    Fd fd(::open(name.constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        out.error = ErrnoText();
        return out;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        out.error = ErrnoText();
        return out;
    }
    if (!S_ISREG(st.st_mode)) {
        out.error = QStringLiteral("not a regular file");
        return out;
    }
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    thread_local std::vector<unsigned char> buffer(kBufferSize);
    XXH3_state_t state;
    XXH3_128bits_reset(&state);
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            out.error = ErrnoText();
            return out;
        }
        XXH3_128bits_update(&state, buffer.data(), static_cast<size_t>(n));
    }
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(&state));
    // A file written to while it was read has a hash of no state it was ever in.
    struct stat after {};
    if (::fstat(fd.get(), &after) != 0 || !(platform::IdentityOfStat(after) == platform::IdentityOfStat(st))) {
        out.error = QStringLiteral("the file changed while it was read");
        return out;
    }
    ContentHash h;
    std::memcpy(h.data(), canonical.digest, h.size());
    out.hash = h;
    out.identity = platform::IdentityOfStat(st);
    return out;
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

}  // namespace tessel::cli
