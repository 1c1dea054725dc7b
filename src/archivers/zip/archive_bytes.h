// The bytes of one ZIP archive, addressed as its records address them: by
// disk and offset. A plain archive is one disk (behind a stub, perhaps, that
// its offsets do not count); the parts of a split set are its disks, laid end
// to end. A missing part takes no room, and a range that runs across it says so.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "archivers/kit/file_reader.h"

namespace tessel::arc::zip {

class ArchiveBytes {
public:
    // A plain archive whose offsets count from `stub` in the file.
    ArchiveBytes(const FileReader& file, uint64_t stub);
    // A split set whose part files `pathOf` names by disk number. Its parts are
    // added in disk order: the earlier ones by size alone (nullopt: missing),
    // each opened when its bytes are reached and closed again when others have
    // taken its place; the last one open already. A set of any number of parts
    // holds no more than a few of them open.
    using PathOf = std::function<std::string(uint32_t disk)>;
    explicit ArchiveBytes(PathOf pathOf);
    void addPart(std::optional<uint64_t> size);
    void addLastPart(const FileReader& file);

    uint64_t size() const { return starts_.back(); }
    // Where the offset of a disk lies in these bytes.
    uint64_t at(uint32_t disk, uint64_t offset) const;
    bool diskMissing(uint32_t disk) const;
    // The file name of a part (no directory).
    std::string partName(uint32_t disk) const;
    // The missing part that data running from `from` to `to` would have to
    // pass through. Safe from any thread.
    std::optional<std::string> missingIn(uint64_t from, uint64_t to) const;

    // Reads up to n bytes at pos (short at the end, or on a read error); safe from any thread.
    size_t readAt(uint64_t pos, void* out, size_t n) const;
    bool readExact(uint64_t pos, void* out, size_t n) const { return readAt(pos, out, n) == n; }
    bool readError() const;

    // Parts of a split set kept open at once (besides the last).
    static constexpr size_t kOpenParts = 8;

private:
    // The part holding `disk` open, or null when it cannot be opened as it was.
    std::shared_ptr<const FileReader> open(uint32_t disk) const;

    std::vector<uint64_t> starts_{0};  // where each part's first byte lies; one more: the end
    std::vector<bool> missing_;
    const FileReader* last_ = nullptr;  // the plain archive, or a split set's last part
    bool single_ = false;
    uint64_t stub_ = 0;
    PathOf pathOf_;

    struct OpenPart {
        uint32_t disk = 0;
        std::shared_ptr<const FileReader> file;
        uint64_t used = 0;
    };
    mutable std::mutex mutex_;
    mutable std::array<OpenPart, kOpenParts> open_;
    mutable uint64_t clock_ = 0;
    // A part that could not be opened again, or was no longer the size it had.
    mutable std::atomic<bool> partLost_{false};
    mutable std::atomic<bool> partReadError_{false};
};

// Positional reads through a few cached 64 KiB blocks: the search for the end
// record tries many candidates close to each other, and the walks over the
// central directory and the local headers read small records one after the
// other. One thread only.
class BlockReader {
public:
    explicit BlockReader(const ArchiveBytes& bytes) : bytes_(bytes) {}
    uint64_t size() const { return bytes_.size(); }
    bool read(uint64_t pos, unsigned char* out, size_t n);
    bool hasSignature(uint64_t pos, const unsigned char* sig);

private:
    static constexpr size_t kBlock = 64 * 1024;
    static constexpr size_t kBlocks = 8;
    struct Block {
        uint64_t index = UINT64_MAX;
        size_t len = 0;
        uint64_t used = 0;
        std::vector<unsigned char> data;
    };
    const Block& block(uint64_t index);

    const ArchiveBytes& bytes_;
    std::array<Block, kBlocks> blocks_;
    uint64_t clock_ = 0;
};

}  // namespace tessel::arc::zip
