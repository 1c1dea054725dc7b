#include "platform/file_ops.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/content_hash.h"
#include "platform/text_codec.h"
#include "util/regular_file.h"

namespace tessel::platform {

namespace {

// A copy under way lives under this name until it is complete; the copier
// holds a lock on it, so a file of this name that nobody locks was left by an
// interrupted copy.
constexpr char kTempPrefix[] = ".tesselvar-move-";
constexpr char kTempSuffix[] = ".part";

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

// Copies what is left to read of in, hashing it on the way.
bool CopyContents(int in, int out, ContentHasher& hasher) {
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
        hasher.add(buffer.data(), static_cast<size_t>(r));
        if (!WriteAll(out, buffer.data(), static_cast<size_t>(r))) {
            return false;
        }
    }
}

bool IsTempName(const char* name) {
    const std::string_view n(name);
    return n.size() > sizeof kTempPrefix + sizeof kTempSuffix - 2 && n.starts_with(kTempPrefix) &&
           n.ends_with(kTempSuffix);
}

// Removes what interrupted copies left in a directory, once per directory and
// process (a directory's name and its inode, which a new directory may reuse).
void RemoveInterruptedCopies(const QByteArray& dir) {
    struct stat dst {};
    if (::stat(dir.constData(), &dst) != 0) return;
    static std::mutex mutex;
    static std::set<std::tuple<dev_t, ino_t, QByteArray>> swept;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!swept.insert({dst.st_dev, dst.st_ino, dir}).second) return;
    }
    DIR* d = ::opendir(dir.constData());
    if (d == nullptr) return;
    const int dfd = ::dirfd(d);
    while (const dirent* e = ::readdir(d)) {
        if (!IsTempName(e->d_name)) continue;
        UniqueFd f(::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (f.get() < 0 || ::fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // A copy still under way holds the lock; its file stays.
        if (::flock(f.get(), LOCK_EX | LOCK_NB) == 0) ::unlinkat(dfd, e->d_name, 0);
    }
    ::closedir(d);
}

// A named temporary file in dir, locked while it is written.
UniqueFd CreateLockedTemp(const QByteArray& dir, QByteArray& name) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        QByteArray tmpl = dir + '/' + kTempPrefix + "XXXXXX" + kTempSuffix;
        UniqueFd fd(::mkostemps(tmpl.data(), static_cast<int>(sizeof kTempSuffix - 1), O_CLOEXEC));
        if (!fd) return {};
        // Another run's clean-up may have taken the file between its creation and
        // the lock: make sure the name is still ours.
        struct stat byFd {
        }, byName{};
        if (::flock(fd.get(), LOCK_EX) == 0 && ::fstat(fd.get(), &byFd) == 0 &&
            ::lstat(tmpl.constData(), &byName) == 0 && byFd.st_ino == byName.st_ino && byFd.st_dev == byName.st_dev) {
            name = tmpl;
            return fd;
        }
    }
    errno = EEXIST;
    return {};
}

void SyncDirectory(const QByteArray& dir) {
    UniqueFd d(::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.get() >= 0) ::fsync(d.get());  // some file systems cannot; the file itself is already on disk
}

// Gives the unnamed file its name; fails with EEXIST when the name is taken.
bool LinkUnnamed(int fd, const QByteArray& target) {
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fd);
    if (::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != ENOENT) return false;
    // Without /proc, the direct form (which needs a privilege) is the last way.
    return ::linkat(fd, "", AT_FDCWD, target.constData(), AT_EMPTY_PATH) == 0;
}

// Renames the named temporary file to target unless target exists.
bool RenameNoReplace(const QByteArray& temp, const QByteArray& target) {
    if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    // File systems without the flag: a hard link never replaces either.
    if (::link(temp.constData(), target.constData()) != 0) return false;
    ::unlink(temp.constData());
    return true;
}

// Whether target is a regular file of its own (no link, not the source under
// another name) that holds the expected content, flushed to disk: then it can
// stand for the copy that a move interrupted after naming it did not finish.
bool HoldsSameCopy(const QByteArray& target, const struct stat& source, const ContentHash& hash) {
    uint64_t size = 0;
    const UniqueFd t = OpenRegularFile(target.constData(), size, O_NOFOLLOW);
    struct stat st {};
    if (t.get() < 0 || ::fstat(t.get(), &st) != 0) return false;
    if ((st.st_dev == source.st_dev && st.st_ino == source.st_ino) || st.st_size != source.st_size) return false;
    const HashOutcome read = HashOpenFile(t.get());
    return read.hash == hash && ::fsync(t.get()) == 0;
}

}  // namespace

FileIdentity IdentityOfStat(const struct stat& st) {
    FileIdentity id;
    id.size = st.st_size;
    id.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    return id;
}

std::optional<FileIdentity> IdentityOf(const QString& path) { return IdentityOf(ToAnsi(path)); }

std::optional<FileIdentity> IdentityOf(const QByteArray& pathBytes) {
    struct stat st {};
    if (::stat(pathBytes.constData(), &st) != 0) return std::nullopt;
    return IdentityOfStat(st);
}

CopyStatus CopyFileNoReplace(const QString& source, const QString& target, const CopyOptions& options) {
    const QByteArray src = ToAnsi(source);
    const QByteArray dst = ToAnsi(target);
    uint64_t size = 0;
    const UniqueFd in = OpenRegularFile(src.constData(), size);
    struct stat st {};
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0) {
        return CopyStatus::Failed;
    }
    // The open file is the one copied, so it is the one compared.
    if (options.expected && IdentityOfStat(st) != *options.expected) {
        return CopyStatus::SourceChanged;
    }
    const qsizetype slash = dst.lastIndexOf('/');
    const QByteArray dir = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : dst.left(slash);
    RemoveInterruptedCopies(dir);
    struct stat existing {};
    if (::lstat(dst.constData(), &existing) == 0) {
        // Known before anything is written; the final step checks again.
        if (options.expectedHash && HoldsSameCopy(dst, st, *options.expectedHash)) return CopyStatus::SameCopyThere;
        return CopyStatus::TargetExists;
    }

    // An unnamed file vanishes by itself if the copy is interrupted, even by kill -9;
    // where the file system has none, a locked named file that a later copy removes.
    UniqueFd out;
    QByteArray temp;
    if (options.allowUnnamedTemporary) out.reset(::open(dir.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    const bool unnamed = out.get() >= 0;
    if (!unnamed) out = CreateLockedTemp(dir, temp);
    if (out.get() < 0) {
        return CopyStatus::Failed;
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ContentHasher hasher;
    bool ok = CopyContents(in.get(), out.get(), hasher) && ::fchmod(out.get(), st.st_mode & 0777) == 0 &&
              ::futimens(out.get(), times) == 0 && ::fsync(out.get()) == 0;
    // Other content than the one checked (rewritten since, its size and date
    // put back): the copy is dropped before it has a name.
    if (ok && options.expectedHash && hasher.digest() != *options.expectedHash) {
        if (!unnamed) ::unlink(temp.constData());
        return CopyStatus::SourceChanged;
    }
    if (ok) {
        ok = unnamed ? LinkUnnamed(out.get(), dst) : RenameNoReplace(temp, dst);
        if (!ok && errno == EEXIST) {
            if (!unnamed) ::unlink(temp.constData());
            return CopyStatus::TargetExists;
        }
    }
    if (!ok) {
        if (!unnamed) ::unlink(temp.constData());
        return CopyStatus::Failed;
    }
    SyncDirectory(dir);
    return CopyStatus::Copied;
}

DeleteStatus DeleteArchiveFile(const QString& path, const std::optional<FileIdentity>& expected,
                               const std::optional<ContentHash>& expectedHash) {
    const QByteArray p = ToAnsi(path);
    struct stat st {};
    if (::lstat(p.constData(), &st) != 0) {
        return DeleteStatus::Failed;
    }
    if (expected && IdentityOf(path) != expected) {
        return DeleteStatus::Changed;
    }
    if (expectedHash) {
        // Read through the name as it is now, just before it goes.
        uint64_t size = 0;
        const UniqueFd f = OpenRegularFile(p.constData(), size);
        if (f.get() < 0) return DeleteStatus::Changed;
        const HashOutcome now = HashOpenFile(f.get());
        if (now.hash != expectedHash || (expected && now.identity != *expected) || IdentityOf(path) != now.identity) {
            return DeleteStatus::Changed;
        }
    }
    // A file the user may not write stands for a read-only file: it is kept.
    // The mode bits are asked too, since access() grants root everything.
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
