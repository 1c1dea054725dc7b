// Reading a whole range of a file at an offset. Plain POSIX, so the Qt-free
// archive modules share it with the programs.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace tessel {

// Reads n bytes at offset, going on after short reads and interrupted calls;
// returns how many were read: fewer than n at the file's end, or when a read
// fails, which then also sets *failed. A descriptor opened non-blocking that
// a file system answers with EAGAIN is made blocking and read again.
inline size_t PreadFully(int fd, void* buffer, size_t n, uint64_t offset, bool* failed) {
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    bool madeBlocking = false;
    while (done < n) {
        const ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !madeBlocking) {
            madeBlocking = true;
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) continue;
        }
        if (got < 0) {
            *failed = true;
            break;
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

}  // namespace tessel
