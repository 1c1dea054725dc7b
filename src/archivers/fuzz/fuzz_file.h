// For fuzz targets: the modules take paths, so fuzz input is handed over as an
// in-memory file named by /proc/self/fd/N.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "util/unique_fd.h"

namespace tessel::arc {

class FuzzFile {
public:
    FuzzFile(const uint8_t* data, size_t size) {
        fd_.reset(::memfd_create("tessel-fuzz", MFD_CLOEXEC));
        if (!fd_) return;
        size_t done = 0;
        while (done < size) {
            ssize_t w = ::write(fd_.get(), data + done, size - done);
            if (w <= 0) break;
            done += static_cast<size_t>(w);
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_.get());
    }
    FuzzFile(const FuzzFile&) = delete;
    FuzzFile& operator=(const FuzzFile&) = delete;
    const std::string& path() const { return path_; }

private:
    UniqueFd fd_;
    std::string path_;
};

}  // namespace tessel::arc
