/*
 * Presents one file, or a split set name.001, name.002 and so on, as a single run of bytes. Parts
 * are kept in order with their start offsets. A missing part keeps its place, with no file and the
 * first part's size, so the offsets after it stay the same. readAt walks the parts from the one
 * holding the offset and stops at a missing part or a short read. missingIn and nextPartName let
 * callers report which part is missing.
 */
#include "archivers/sevenzip/volumes.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

namespace tessel::arc::sevenzip {

namespace {

constexpr size_t kMaxParts = 999;

// A name of just ".001" is not taken as a first part.
bool IsFirstPart(const std::string& path) { return path.size() > 4 && path.ends_with(".001"); }

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// Replaces the last three characters with index+1 as three digits. For example, "a.7z.001" with
// index 1 gives "a.7z.002".
std::string Volumes::PartName(const std::string& first, size_t index) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03zu", index + 1);
    return first.substr(0, first.size() - 3) + digits;
}

bool Volumes::open(const std::string& path) {
    firstName_ = path;
    auto file = std::make_unique<FileReader>();
    if (!file->open(path)) return false;
    const uint64_t firstSize = file->size();
    parts_.push_back({path, std::move(file), 0, firstSize});
    size_ = firstSize;
    if (!IsFirstPart(path)) return true;
    // The last part that exists bounds the set; parts missing before it keep
    // their places, taken as long as the first.
    size_t last = 0;
    // Every name up to .999 is checked without stopping at a gap, so last is the highest part that
    // exists.
    for (size_t i = 1; i < kMaxParts; ++i) {
        if (Exists(PartName(path, i))) last = i;
    }
    for (size_t i = 1; i <= last; ++i) {
        // A part starts where the ones before it end. It stays firstSize long when it cannot be
        // opened.
        Part p{PartName(path, i), std::make_unique<FileReader>(), size_, firstSize};
        if (p.file->open(p.name)) {
            p.size = p.file->size();
        } else {
            p.file.reset();
        }
        size_ += p.size;
        parts_.push_back(std::move(p));
    }
    return true;
}

size_t Volumes::readAt(uint64_t offset, void* buffer, size_t n) const {
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    // Parts are in order; find the one holding offset.
    auto it = std::upper_bound(parts_.begin(), parts_.end(), offset,
                               [](uint64_t off, const Part& p) { return off < p.start; });
    // The first part starts at 0, so this happens only when parts_ is empty.
    if (it == parts_.begin()) return 0;
    for (--it; it != parts_.end() && done < n; ++it) {
        const uint64_t at = offset + done;
        if (at < it->start || at >= it->start + it->size) break;
        // A missing part ends the read, so the caller gets a short count.
        if (!it->file) break;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(n - done, it->start + it->size - at));
        const size_t got = it->file->readAt(at - it->start, out + done, want);
        done += got;
        if (got < want) break;
    }
    return done;
}

bool Volumes::readError() const {
    for (const Part& p : parts_) {
        if (p.file && p.file->readError()) return true;
    }
    return false;
}

const std::string* Volumes::missingIn(uint64_t from, uint64_t to) const {
    for (const Part& p : parts_) {
        // This gives the first missing part that overlaps [from, to).
        if (!p.file && p.start < to && from < p.start + p.size) return &p.name;
    }
    return nullptr;
}

// This names the part after the last one in parts_. For example, with .001 to .003 present it
// gives .004.
std::string Volumes::nextPartName() const { return PartName(firstName_, parts_.size()); }

}  // namespace tessel::arc::sevenzip
