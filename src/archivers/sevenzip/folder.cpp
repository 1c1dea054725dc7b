/*
 * Tests a folder by building its coders as chained pull streams and reading the main output file
 * by file, or decodes a packed header whole into memory. Graph resolves each coder input either to
 * another coder's SizedStream, through the bind pairs, or to a PackStream over the archive's
 * bytes, so pulling from the main output drives every coder below it. Reachable runs first and
 * turns unsupported coders, missing volumes and short archives into verdicts without decoding.
 * Decoding trouble arrives as StreamFailure, EndMarkRetry, bad_alloc or system_error and becomes
 * per-file verdicts or one header failure.
 */
#include "archivers/sevenzip/folder.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "archivers/codecs/checksums.h"
#include "archivers/sevenzip/coder_streams.h"

namespace tessel::arc::sevenzip {

namespace {

// Upper bound on DecodeFiles' read buffer; smaller folders get a buffer of their own size.
constexpr size_t kOutChunk = 1 << 18;
// A packed header larger than this is refused rather than held in memory.
constexpr uint64_t kMaxHeader = uint64_t{256} << 20;

// A pack stream's bytes in the archive.
class PackStream final : public InStream {
public:
    PackStream(const Volumes& v, uint64_t at, uint64_t size) : v_(v), at_(at), left_(size) {}
    uint64_t sizeHint() const override { return left_; }
    // Reads never cross the pack stream's end: once left_ is 0 it returns 0. A zero from the
    // volumes while bytes are still owed is never passed on as an end; it is thrown, as a read
    // error if the volumes report one and as truncation otherwise.
    size_t read(uint8_t* b, size_t n) override {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(n, left_));
        if (want == 0) return 0;
        const size_t got = v_.readAt(at_, b, want);
        if (got == 0) {
            if (v_.readError()) ThrowFailure(kReadError, "read error");
            ThrowFailure(kReadError, "data cut short (archive truncated)");
        }
        at_ += got;
        left_ -= got;
        return got;
    }

private:
    const Volumes& v_;
    uint64_t at_;
    uint64_t left_;
};

// A coder's output held to the size the folder gives it.
class SizedStream final : public InStream {
public:
    SizedStream(std::unique_ptr<InStream> in, uint64_t size, std::string method)
        : in_(std::move(in)), size_(size), method_(std::move(method)) {}
    uint64_t sizeHint() const override { return size_ - total_; }
    // Holds the coder to its declared size: with size 100, reads of 60 then 50 throw on the second
    // (total 110), and 60 then 0 throws as ending early. A 0 is passed on only after exactly size
    // bytes.
    size_t read(uint8_t* b, size_t n) override {
        const size_t got = in_->read(b, n);
        total_ += got;
        if (total_ > size_) ThrowFailure(kMemberChecksum, method_ + " stream gives more than its size");
        if (got == 0 && total_ < size_) ThrowFailure(kMemberChecksum, method_ + " stream ends before its size");
        return got;
    }

private:
    std::unique_ptr<InStream> in_;
    uint64_t size_;
    uint64_t total_ = 0;
    std::string method_;
};

class Graph {
public:
    Graph(const Layout& l, const StreamsInfo& s, const Folder& f, const CoderOptions& options)
        : l_(l), s_(s), f_(f), options_(options) {}

    // Inputs are numbered across the folder in coder order, so coder k's first input is the sum of
    // inStreams of coders before it; coders with 4, 1 and 1 inputs give coder 2 inputs from 5.
    // depth counts bind hops: more hops than coders means a bind chain revisits a coder, which is
    // thrown instead of recursing forever.
    std::unique_ptr<InStream> output(size_t coder, int depth = 0) {
        if (depth > static_cast<int>(f_.coders.size())) ThrowFailure(kBrokenHeader, "coders bound in a loop");
        const Coder& c = f_.coders[coder];
        uint64_t firstIn = 0;
        for (size_t i = 0; i < coder; ++i) firstIn += f_.coders[i].inStreams;
        std::vector<std::unique_ptr<InStream>> inputs;
        for (uint32_t j = 0; j < c.inStreams; ++j) inputs.push_back(input(firstIn + j, depth));
        // Every coder has one output here (CoderProblem saw to that): output i is coder i's.
        const uint64_t size = f_.unpackSizes[coder];
        return std::make_unique<SizedStream>(MakeCoderStream(c, std::move(inputs), size, options_), size,
                                             MethodName(c.id));
    }

private:
    // A bound input takes the output of coder b.out, since output index equals coder index here;
    // an unbound one must be the k-th packed input, read from pack stream firstPackStream + k.
    std::unique_ptr<InStream> input(uint64_t in, int depth) {
        for (const BindPair& b : f_.binds) {
            if (b.in == in) return output(static_cast<size_t>(b.out), depth + 1);
        }
        for (size_t k = 0; k < f_.packedInputs.size(); ++k) {
            if (f_.packedInputs[k] == in) {
                const uint64_t index = f_.firstPackStream + k;
                return std::make_unique<PackStream>(*l_.volumes, l_.packStart(s_, index), s_.packSizes[index]);
            }
        }
        ThrowFailure(kBrokenHeader, "a coder input has no source");
    }

    const Layout& l_;
    const StreamsInfo& s_;
    const Folder& f_;
    CoderOptions options_;
};

// Whether the folder can be decoded here at all, and whether its data is there.
std::optional<Failure> Reachable(const Layout& l, const StreamsInfo& s, const Folder& f) {
    // Every coder is vetted before any bytes are looked at. The folder's pack streams are
    // consecutive, so one range covers them all. A missing volume gives code kOk with a reason,
    // which a FileVerdict reads as skipped, not failed.
    for (const Coder& c : f.coders) {
        if (std::optional<Failure> p = CoderProblem(c)) return p;
    }
    const uint64_t from = l.packStart(s, f.firstPackStream);
    uint64_t to = from;
    for (size_t k = 0; k < f.packedInputs.size(); ++k) to += s.packSizes[f.firstPackStream + k];
    if (const std::string* missing = l.volumes->missingIn(from, to))
        return Failure{kOk, "in " + *missing + ", which is missing"};
    if (to > l.volumes->size()) return Failure{kReadError, "data cut short (archive truncated)"};
    return std::nullopt;
}

}  // namespace

// Pack stream i begins after the start header, packPos and sizes 0..i-1: packPos 0 with sizes 100
// and 50 puts stream 2 at archiveStart + kStartHeaderSize + 150.
uint64_t Layout::packStart(const StreamsInfo& s, uint64_t packIndex) const {
    uint64_t at = archiveStart + kStartHeaderSize + s.packPos;
    for (uint64_t i = 0; i < packIndex && i < s.packSizes.size(); ++i) at += s.packSizes[i];
    return at;
}

namespace {

// Decodes the folder's files into their verdicts; throws on damage, with
// `file` at the file being decoded.
void DecodeFiles(const Layout& layout, const StreamsInfo& s, size_t folder, size_t firstFile,
                 const CoderOptions& options, std::vector<FileVerdict>& out, size_t& file) {
    const Folder& f = s.folders[folder];
    const size_t files = out.size();
    Graph g(layout, s, f, options);
    std::unique_ptr<InStream> main = g.output(static_cast<size_t>(f.mainOutput()));
    // The folder's size bounded to [16, kOutChunk]: a 5-byte folder gets 16 bytes, a 1 MiB folder
    // 262144.
    const size_t chunk = static_cast<size_t>(std::clamp<uint64_t>(f.unpackSize(), 16, kOutChunk));
    std::unique_ptr<uint8_t[]> buf(new uint8_t[chunk]);
    uint32_t folderCrc = 0;
    for (file = 0; file < files; ++file) {
        uint64_t left = s.fileSizes[firstFile + file];
        uint32_t crc = 0;
        while (left > 0) {
            const size_t n = main->read(buf.get(), static_cast<size_t>(std::min<uint64_t>(left, chunk)));
            if (n == 0) ThrowFailure(kMemberChecksum, "stream ends early");
            crc = Crc32(crc, buf.get(), n);
            // Summed only for several files: a one-file folder's CRC was handed to its file when
            // the header was read, so the per-file check covers it.
            if (f.crc && files > 1) folderCrc = Crc32(folderCrc, buf.get(), n);
            left -= n;
        }
        const std::optional<uint32_t> want = s.fileCrcs[firstFile + file];
        out[file] = want && *want != crc ? FileVerdict{kMemberChecksum, "CRC mismatch"} : FileVerdict{};
    }
    if (main->read(buf.get(), 1) != 0) ThrowFailure(kMemberChecksum, "folder gives more than its size");
    if (f.crc && files > 1 && *f.crc != folderCrc) {
        // A block CRC mismatch cannot be pinned on one file, so every file that had passed is
        // marked; failing ones keep their reason.
        for (FileVerdict& v : out) {
            if (v.code == kOk) v = {kMemberChecksum, "CRC mismatch of its solid block"};
        }
    }
}

}  // namespace

std::vector<FileVerdict> TestFolder(const Layout& layout, const StreamsInfo& s, size_t folder, size_t firstFile,
                                    unsigned threads) {
    const Folder& f = s.folders[folder];
    const size_t files = static_cast<size_t>(s.filesInFolder[folder]);
    std::vector<FileVerdict> out(files);
    if (std::optional<Failure> p = Reachable(layout, s, f)) {
        std::fill(out.begin(), out.end(), *p);
        return out;
    }
    // DecodeFiles advances file as it goes, so the handlers know which file the damage hit; it
    // equals files once all bytes were read.
    size_t file = 0;
    try {
        try {
            // On EndMarkRetry the folder is decoded again from its start with the end mark
            // expected, overwriting the first pass's verdicts; a failure in that pass is rethrown
            // to the outer handler with a reason of its own.
            DecodeFiles(layout, s, folder, firstFile, {false, threads}, out, file);
        } catch (const EndMarkRetry&) {
            try {
                DecodeFiles(layout, s, folder, firstFile, {true, threads}, out, file);
            } catch (const StreamFailure&) {
                ThrowFailure(kMemberChecksum, "LZMA stream does not end at its size");
            }
        }
    } catch (const StreamFailure& e) {
        // The file being decoded carries the reason; the files after it in the
        // same block cannot be decoded past the damage.
        if (file < files) out[file] = e.failure;
        for (size_t k = file + 1; k < files; ++k) out[k] = {e.failure.code, "follows damage in its solid block"};
        // Damage found after every file's bytes came out: the block's last file carries it.
        if (file >= files && files > 0) out[files - 1] = e.failure;
    } catch (const std::bad_alloc&) {
        for (size_t k = file; k < files; ++k) out[k] = {kNoHeapMemory, "out of memory"};
    } catch (const std::system_error&) {
        for (size_t k = file; k < files; ++k) out[k] = {kNoHeapMemory, "no thread for the decoder"};
    }
    return out;
}

Failure DecodeToMemory(const Layout& layout, const StreamsInfo& s, std::vector<uint8_t>& out) {
    const Folder& f = s.folders.front();
    if (std::optional<Failure> p = Reachable(layout, s, f)) {
        // A header cannot be skipped like a member, so a missing volume becomes a read error.
        if (p->code == kOk) p->code = kReadError;
        p->reason = "packed header: " + p->reason;
        return *p;
    }
    // Checked before the buffer is sized, so a forged size cannot demand more than 256 MiB.
    if (f.unpackSize() > kMaxHeader) return {kBrokenHeader, "packed header too large"};
    try {
        Graph g(layout, s, f, CoderOptions{});
        std::unique_ptr<InStream> main = g.output(static_cast<size_t>(f.mainOutput()));
        out.resize(static_cast<size_t>(f.unpackSize()));
        size_t have = 0;
        while (have < out.size()) {
            const size_t n = main->read(out.data() + have, out.size() - have);
            if (n == 0) ThrowFailure(kMemberChecksum, "stream ends early");
            have += n;
        }
        uint8_t extra = 0;
        if (main->read(&extra, 1) != 0) ThrowFailure(kMemberChecksum, "gives more than its size");
    } catch (const EndMarkRetry&) {
        return {kHeaderChecksum, "packed header: LZMA stream does not end at its size"};
    } catch (const StreamFailure& e) {
        Failure fail = e.failure;
        if (fail.code == kMemberChecksum) fail.code = kHeaderChecksum;
        fail.reason = "packed header: " + fail.reason;
        return fail;
    } catch (const std::bad_alloc&) {
        return {kNoHeapMemory, "out of memory for the header"};
    } catch (const std::system_error&) {
        return {kNoHeapMemory, "no thread for the header's decoder"};
    }
    if (f.crc && Crc32(0, out.data(), out.size()) != *f.crc) return {kHeaderChecksum, "packed header: CRC mismatch"};
    return {};
}

}  // namespace tessel::arc::sevenzip
