#include "platform/file_ops.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/text_codec.h"

namespace tessel::platform {

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now and reports whether the close (the last chance for a write error) succeeded.
    bool close() {
        int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

bool WriteAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool CopyContents(int in, int out) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t r = ::read(in, buffer.data(), buffer.size());
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (r == 0) {
            return true;
        }
        if (!WriteAll(out, buffer.data(), static_cast<size_t>(r))) {
            return false;
        }
    }
}

}  // namespace

CopyStatus CopyFileNoReplace(const QString& source, const QString& target) {
    const QByteArray src = ToAnsi(source);
    const QByteArray dst = ToAnsi(target);
    Fd in(::open(src.constData(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return CopyStatus::Failed;
    }
    // O_EXCL: an existing target (or a link planted there) is never written through.
    Fd out(::open(dst.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777));
    if (out.get() < 0) {
        return errno == EEXIST ? CopyStatus::TargetExists : CopyStatus::Failed;
    }
    bool ok = CopyContents(in.get(), out.get());
    ok = ok && ::fsync(out.get()) == 0;
    ok = out.close() && ok;
    if (!ok) {
        ::unlink(dst.constData());
        return CopyStatus::Failed;
    }
    return CopyStatus::Copied;
}

DeleteStatus DeleteArchiveFile(const QString& path) {
    const QByteArray p = ToAnsi(path);
    // A file the user may not write stands for a read-only file: it is kept.
    // The mode bits are asked too, since access() grants root everything.
    struct stat st {};
    if (::lstat(p.constData(), &st) != 0) {
        return DeleteStatus::Failed;
    }
    if (::access(p.constData(), W_OK) != 0 || (st.st_mode & 0222) == 0) {
        return DeleteStatus::AccessDenied;
    }
    if (::unlink(p.constData()) == 0) {
        return DeleteStatus::Deleted;
    }
    return (errno == EACCES || errno == EPERM || errno == EROFS || errno == EBUSY) ? DeleteStatus::AccessDenied
                                                                                   : DeleteStatus::Failed;
}

}  // namespace tessel::platform
