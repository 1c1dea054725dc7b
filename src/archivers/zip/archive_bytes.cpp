#include "archivers/zip/archive_bytes.h"

#include <algorithm>
#include <cstring>

namespace tessel::arc::zip {

namespace {

// A reader this object does not own (the caller's open file).
std::shared_ptr<const FileReader> Unowned(const FileReader* file) {
    return std::shared_ptr<const FileReader>(std::shared_ptr<const FileReader>(), file);
}

}  // namespace

ArchiveBytes::ArchiveBytes(const FileReader& file, uint64_t stub) : last_(&file), single_(true), stub_(stub) {
    starts_.push_back(file.size());
    missing_.push_back(false);
}

ArchiveBytes::ArchiveBytes(PathOf pathOf) : pathOf_(std::move(pathOf)) {}

void ArchiveBytes::addPart(std::optional<uint64_t> size) {
    starts_.push_back(starts_.back() + size.value_or(0));
    missing_.push_back(!size.has_value());
}

void ArchiveBytes::addLastPart(const FileReader& file) {
    last_ = &file;
    addPart(file.size());
}

uint64_t ArchiveBytes::at(uint32_t disk, uint64_t offset) const {
    if (single_) return stub_ + offset;
    if (disk >= missing_.size()) return UINT64_MAX;
    const uint64_t start = starts_[disk];
    return offset > UINT64_MAX - start ? UINT64_MAX : start + offset;
}

bool ArchiveBytes::diskMissing(uint32_t disk) const { return !single_ && disk < missing_.size() && missing_[disk]; }

std::string ArchiveBytes::partName(uint32_t disk) const {
    if (single_ || disk >= missing_.size()) return {};
    std::string path = pathOf_(disk);
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> ArchiveBytes::missingIn(uint64_t from, uint64_t to) const {
    if (single_) return std::nullopt;
    // Parts that start after `from` and before `to`.
    auto it = std::upper_bound(starts_.begin(), starts_.end() - 1, from);
    for (; it != starts_.end() - 1 && *it < to; ++it) {
        const auto disk = static_cast<uint32_t>(it - starts_.begin());
        if (missing_[disk]) return partName(disk);
    }
    return std::nullopt;
}

std::shared_ptr<const FileReader> ArchiveBytes::open(uint32_t disk) const {
    if (disk + 1 == missing_.size()) return Unowned(last_);
    const std::lock_guard lock(mutex_);
    OpenPart* victim = &open_[0];
    for (OpenPart& p : open_) {
        if (p.file && p.disk == disk) {
            p.used = ++clock_;
            return p.file;
        }
        if (p.used < victim->used) victim = &p;
    }
    auto file = std::make_shared<FileReader>();
    // The set was laid out by the sizes its parts had: one that changed since
    // would put every later byte in the wrong place.
    if (!file->open(pathOf_(disk)) || file->size() != starts_[disk + 1] - starts_[disk]) {
        partLost_ = true;
        return nullptr;
    }
    *victim = {disk, std::move(file), ++clock_};
    return victim->file;
}

size_t ArchiveBytes::readAt(uint64_t pos, void* out, size_t n) const {
    auto* dst = static_cast<unsigned char*>(out);
    size_t done = 0;
    while (done < n && pos + done < size()) {
        const uint64_t at = pos + done;
        // The last part starting at or before `at`: a missing part before it takes no room.
        const auto disk =
            static_cast<uint32_t>(std::upper_bound(starts_.begin(), starts_.end(), at) - starts_.begin() - 1);
        if (missing_[disk]) break;
        const std::shared_ptr<const FileReader> file = single_ ? Unowned(last_) : open(disk);
        if (!file) break;
        const uint64_t in = at - starts_[disk];
        const size_t want = static_cast<size_t>(std::min<uint64_t>(n - done, starts_[disk + 1] - at));
        const size_t got = file->readAt(in, dst + done, want);
        done += got;
        if (got < want) {
            if (file->readError()) partReadError_ = true;
            break;
        }
    }
    return done;
}

bool ArchiveBytes::readError() const { return partLost_ || partReadError_ || (last_ != nullptr && last_->readError()); }

bool BlockReader::read(uint64_t pos, unsigned char* out, size_t n) {
    if (pos > bytes_.size() || n > bytes_.size() - pos) return false;
    while (n > 0) {
        const Block& b = block(pos / kBlock);
        const size_t at = static_cast<size_t>(pos % kBlock);
        if (at >= b.len) return false;
        const size_t take = std::min(n, b.len - at);
        std::memcpy(out, b.data.data() + at, take);
        out += take;
        pos += take;
        n -= take;
    }
    return true;
}

bool BlockReader::hasSignature(uint64_t pos, const unsigned char* sig) {
    unsigned char b[4];
    return read(pos, b, 4) && std::memcmp(b, sig, 4) == 0;
}

const BlockReader::Block& BlockReader::block(uint64_t index) {
    Block* victim = &blocks_[0];
    for (Block& b : blocks_) {
        if (b.index == index) {
            b.used = ++clock_;
            return b;
        }
        if (b.used < victim->used) victim = &b;
    }
    victim->data.resize(kBlock);
    victim->index = index;
    victim->len = bytes_.readAt(index * kBlock, victim->data.data(), kBlock);
    victim->used = ++clock_;
    return *victim;
}

}  // namespace tessel::arc::zip
