#include "archivers/kit/file_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/read_fully.h"
#include "util/regular_file.h"

namespace tessel::arc {

bool FileReader::open(const std::string& path) {
    uint64_t size = 0;
    UniqueFd fd = OpenRegularFileForPread(path.c_str(), size);
    if (!fd) return false;
    fd_ = std::move(fd);
    size_ = size;
    readError_ = false;
    whole_.clear();
    if (size > 0 && size <= kWholeFileBytes) {
        std::vector<unsigned char> bytes(static_cast<size_t>(size));
        // A file that changed size since it was opened is read piece by piece as before.
        if (readAt(0, bytes.data(), bytes.size()) == bytes.size()) whole_ = std::move(bytes);
        readError_ = false;  // a failed read shows again, when the piece is read
    }
    return true;
}

size_t FileReader::readAt(uint64_t offset, void* buffer, size_t n) const {
    if (!fd_) return 0;
    if (!whole_.empty()) {
        if (offset >= whole_.size()) return 0;
        const size_t got = std::min<uint64_t>(n, whole_.size() - offset);
        std::memcpy(buffer, whole_.data() + offset, got);
        return got;
    }
    bool failed = false;
    const size_t done = PreadFully(fd_.get(), buffer, n, offset, &failed);
    if (failed) readError_ = true;
    return done;
}

}  // namespace tessel::arc
