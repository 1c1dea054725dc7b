#include "archivers/common/file_reader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/regular_file.h"

namespace tessel::arc {

FileReader::~FileReader() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool FileReader::open(const std::string& path) {
    uint64_t size = 0;
    const int fd = OpenRegularFile(path.c_str(), size);
    if (fd < 0) {
        return false;
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
    size_ = size;
    readError_ = false;
    return true;
}

size_t FileReader::readAt(uint64_t offset, void* buffer, size_t n) const {
    if (fd_ < 0) {
        return 0;
    }
    size_t done = 0;
    auto* out = static_cast<unsigned char*>(buffer);
    while (done < n) {
        ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            readError_ = true;
            break;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    return done;
}

}  // namespace tessel::arc
