// Opening a file that must be a regular one (an archive, a file named for
// checking). Plain POSIX, so the Qt-free archive modules share it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

namespace tessel {

// Opens path read-only if it is a regular file; returns the descriptor and its
// size, or -1. The open never blocks: a FIFO without a writer or a device is
// refused at once instead of stalling (or feeding endless bytes to) the caller.
// extraFlags may add O_NOFOLLOW, so that a symbolic link is refused too.
// The descriptor keeps O_NONBLOCK, which regular files ignore on local file
// systems; it is meant for PreadFully, which clears the flag itself should a
// file system answer EAGAIN. Two calls fewer per file than OpenRegularFile.
inline int OpenRegularFileForPread(const char* path, uint64_t& size, int extraFlags = 0) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | extraFlags);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    size = static_cast<uint64_t>(st.st_size);
    return fd;
}

// As OpenRegularFileForPread, with O_NONBLOCK cleared: for any reading.
inline int OpenRegularFile(const char* path, uint64_t& size, int extraFlags = 0) {
    const int fd = OpenRegularFileForPread(path, size, extraFlags);
    if (fd < 0) {
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace tessel
