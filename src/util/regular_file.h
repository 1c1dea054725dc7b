// Opening a file that must be a regular one (an archive, a file named for
// checking). Plain POSIX, so the Qt-free archive modules share it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "util/unique_fd.h"

namespace tessel {

// Opens path read-only if it is a regular file; returns the descriptor (empty
// when it cannot) and sets size. The open never blocks: a FIFO without a writer or a device is
// refused at once instead of stalling (or feeding endless bytes to) the caller.
// extraFlags may add O_NOFOLLOW, so that a symbolic link is refused too.
// The descriptor keeps O_NONBLOCK, which regular files ignore on local file
// systems; it is meant for PreadFully, which clears the flag itself should a
// file system answer EAGAIN. Two calls fewer per file than OpenRegularFile.
inline UniqueFd OpenRegularFileForPread(const char* path, uint64_t& size, int extraFlags = 0) {
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | extraFlags));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    size = static_cast<uint64_t>(st.st_size);
    return fd;
}

// As OpenRegularFileForPread, with O_NONBLOCK cleared: for any reading.
inline UniqueFd OpenRegularFile(const char* path, uint64_t& size, int extraFlags = 0) {
    UniqueFd fd = OpenRegularFileForPread(path, size, extraFlags);
    if (!fd) return {};
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return {};
    return fd;
}

}  // namespace tessel
