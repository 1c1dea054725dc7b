#include "archivers/cab/cab_folder.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "archivers/cab/cab_layout.h"
#include "archivers/codecs/fast_inflate.h"

namespace tessel::arc::cab {

namespace {

const Failure kCutShort{kReadError, "archive cut short or unreadable"};
const Failure kBlockTooBig{kBrokenHeader, "data block larger than allowed"};
const Failure kEmptyBlock{kBrokenHeader, "data block of no size inside a cabinet"};
const Failure kBadChecksum{kMemberChecksum, "data block checksum mismatch"};
const Failure kStoredSizes{kBrokenHeader, "stored data block sizes disagree"};
const Failure kBroken{kBrokenHuffman, "compressed data broken"};
const Failure kRunsOut{kBrokenHeader, "folder data ends before its files do"};

// Reads a segment's bytes in large sequential chunks.
class ChunkReader {
public:
    void reset(const FileReader* file, uint64_t offset) {
        file_ = file;
        pos_ = offset;
        begin_ = end_ = 0;
    }
    // Copies n bytes to out; false when the file ends first.
    bool read(unsigned char* out, size_t n) {
        while (n > 0) {
            if (begin_ == end_ && !fill()) return false;
            const size_t take = std::min(n, end_ - begin_);
            std::memcpy(out, buf_.data() + begin_, take);
            begin_ += take;
            out += take;
            n -= take;
        }
        return true;
    }
    bool skip(size_t n) {
        unsigned char scratch[256];
        while (n > 0) {
            const size_t take = std::min(n, sizeof scratch);
            if (!read(scratch, take)) return false;
            n -= take;
        }
        return true;
    }

private:
    bool fill() {
        // A small cabinet gets a buffer of its own size, not the full chunk.
        if (buf_.empty()) buf_.resize(static_cast<size_t>(std::clamp<uint64_t>(file_->size(), 1, kChunk)));
        end_ = file_->readAt(pos_, buf_.data(), buf_.size());
        begin_ = 0;
        pos_ += end_;
        return end_ > 0;
    }
    static constexpr size_t kChunk = 256 * 1024;
    const FileReader* file_ = nullptr;
    uint64_t pos_ = 0;
    std::vector<unsigned char> buf_;
    size_t begin_ = 0, end_ = 0;
};

// Hands out a folder's blocks in order, joining split blocks across segments.
class BlockSource {
public:
    explicit BlockSource(const std::vector<Segment>& segments) : segments_(segments) { enter(0); }

    enum class Next { Block, End, Failed };

    // The next whole block's data into data (reused), its output size into unpacked.
    Next next(std::vector<unsigned char>& data, uint32_t& unpacked, Failure& failure) {
        data.clear();
        for (;;) {
            if (segment_ >= segments_.size()) return Next::End;
            const Segment& s = segments_[segment_];
            if (block_ >= s.blockCount) {
                enter(segment_ + 1);  // this cabinet's part ends on a block boundary
                continue;
            }
            unsigned char head[kBlockHeaderSize];
            if (!reader_.read(head, sizeof head) || !reader_.skip(s.dataReserve)) return fail(failure, kCutShort);
            const BlockHeader h = ParseBlockHeader(head);
            if (data.size() + h.packed > kMaxBlockInput || h.unpacked > kMaxBlockOutput) {
                return fail(failure, kBlockTooBig);
            }
            const size_t at = data.size();
            data.resize(at + h.packed);
            if (!reader_.read(data.data() + at, h.packed)) return fail(failure, kCutShort);
            if (!BlockChecksumMatches(h, head + 4, data.data() + at)) return fail(failure, kBadChecksum);
            ++block_;
            if (h.unpacked != 0) {
                unpacked = h.unpacked;
                return Next::Block;
            }
            // Split: the block goes on as the next cabinet's first block.
            if (block_ < s.blockCount) return fail(failure, kEmptyBlock);
            enter(segment_ + 1);
        }
    }

private:
    void enter(size_t segment) {
        segment_ = segment;
        block_ = 0;
        if (segment_ < segments_.size()) reader_.reset(segments_[segment_].file, segments_[segment_].start);
    }
    static Next fail(Failure& out, const Failure& f) {
        out = f;
        return Next::Failed;
    }
    const std::vector<Segment>& segments_;
    size_t segment_ = 0;
    uint16_t block_ = 0;
    ChunkReader reader_;
};

// Inflates MSZIP blocks: "CK", then a deflate stream ending with its final
// block, decoded with the previous 32 KiB of output as dictionary.
class MszipInflater {
public:
    MszipInflater() : window_(kWindow + kMaxBlockOutput + 64) {}

    bool inflate(const std::vector<unsigned char>& data, uint32_t unpacked) {
        if (data.size() < 2 || data[0] != 'C' || data[1] != 'K') return false;
        // window_ holds the history just before the output, so one move keeps both.
        inflater_.reset({window_.data() + kWindow - historyLen_, historyLen_});
        const Inflater::Step s =
            inflater_.inflate({data.data() + 2, data.size() - 2}, {window_.data() + kWindow, window_.size() - kWindow});
        if (s.status != InflateStatus::End || s.produced != unpacked) return false;
        // The block holds its deflate stream and nothing else: whole bytes
        // after the stream's end are damage, not padding.
        if (inflater_.streamInputBytes() != data.size() - 2) return false;
        const size_t keep = std::min<size_t>(historyLen_ + unpacked, kWindow);
        std::memmove(window_.data() + kWindow - keep, window_.data() + kWindow + unpacked - keep, keep);
        historyLen_ = keep;
        return true;
    }

private:
    static constexpr size_t kWindow = 32768;
    Inflater inflater_;
    std::vector<uint8_t> window_;
    size_t historyLen_ = 0;
};

}  // namespace

uint64_t AvailableOutput(const std::vector<Segment>& segments) {
    uint64_t total = 0;
    for (const Segment& s : segments) {
        ChunkReader reader;
        reader.reset(s.file, s.start);
        for (uint16_t b = 0; b < s.blockCount; ++b) {
            unsigned char head[kBlockHeaderSize];
            if (!reader.read(head, sizeof head)) return total;
            const BlockHeader h = ParseBlockHeader(head);
            total += h.unpacked;
            if (!reader.skip(s.dataReserve + static_cast<size_t>(h.packed))) return total;
        }
    }
    return total;
}

std::vector<Failure> TestPlainFolder(uint16_t method, const std::vector<Segment>& segments,
                                     const std::vector<Span>& spans) {
    std::vector<Failure> results(spans.size());
    BlockSource source(segments);
    std::unique_ptr<MszipInflater> inflater;
    if (method == kMethodMszip) inflater = std::make_unique<MszipInflater>();
    std::vector<unsigned char> data;
    data.reserve(kMaxBlockInput);
    uint64_t decoded = 0;
    Failure failure;
    bool failureReported = false;
    for (size_t i = 0; i < spans.size(); ++i) {
        if (spans[i].length == 0) continue;  // nothing of it to decode
        const uint64_t end = spans[i].offset + spans[i].length;
        while (failure.code == kOk && decoded < end) {
            uint32_t unpacked = 0;
            const BlockSource::Next n = source.next(data, unpacked, failure);
            if (n == BlockSource::Next::End) {
                failure = kRunsOut;
            } else if (n == BlockSource::Next::Block) {
                if (method == kMethodStored && data.size() != unpacked) {
                    failure = kStoredSizes;
                } else if (inflater && !inflater->inflate(data, unpacked)) {
                    failure = kBroken;
                } else {
                    decoded += unpacked;
                }
            }
        }
        if (decoded >= end) continue;
        if (!failureReported) {
            results[i] = failure;
            failureReported = true;
        } else {
            results[i] = {failure.code, failure.reason + " (earlier in its folder)"};
        }
    }
    return results;
}

}  // namespace tessel::arc::cab
