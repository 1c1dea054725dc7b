// The bytes of one ZIP archive, addressed as its records address them: by
// disk and offset. A plain archive is one disk (behind a stub, perhaps, that
// its offsets do not count); the parts of a split set are its disks, laid end
// to end. A missing part takes no room, and a range that runs across it says so.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archivers/kit/file_reader.h"

namespace tessel::arc::zip {

class ArchiveBytes {
public:
    // A plain archive whose offsets count from `stub` in the file.
    ArchiveBytes(const FileReader& file, uint64_t stub);
    // A split set, its parts added in disk order.
    ArchiveBytes() = default;
    // `file` is null for a part that is missing.
    void addPart(std::string name, const FileReader* file);

    uint64_t size() const;
    // Where the offset of a disk lies in these bytes.
    uint64_t at(uint32_t disk, uint64_t offset) const;
    bool diskMissing(uint32_t disk) const;
    const std::string& partName(uint32_t disk) const;
    // The missing part that data running from `from` to `to` would have to
    // pass through, or null. Safe from any thread.
    const std::string* missingIn(uint64_t from, uint64_t to) const;

    // Reads up to n bytes at pos (short at the end, or on a read error); safe from any thread.
    size_t readAt(uint64_t pos, void* out, size_t n) const;
    bool readExact(uint64_t pos, void* out, size_t n) const { return readAt(pos, out, n) == n; }
    bool readError() const;

private:
    struct Part {
        std::string name;
        const FileReader* file = nullptr;  // null: missing
        uint64_t start = 0;                // where its first byte lies in these bytes
        uint64_t size = 0;
    };
    std::vector<Part> parts_;
    bool single_ = false;
    uint64_t stub_ = 0;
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
