/*
 * Recognises and tests tar archives, plain or compressed, and single files that a compressor holds
 * alone. Recognition asks the outer-archive locator for the file's kind, and otherwise accepts a
 * file of zero blocks whose name ends like a tar. Test reads the compression from the first block
 * and runs the matching decoder into a Content sink. Content passes the decoded bytes either to a
 * TarWalk or to a byte counter. The walk's lines, the stream's failure and the notes of both then
 * go into a MemberTally. Content::end must run after the decoder returns and before isTar or the
 * walk is read, because content shorter than a block is only decided there.
 */
#include "archivers/tar/tar_check.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string_view>

#include "archivers/kit/failure.h"
#include "archivers/kit/file_reader.h"
#include "archivers/kit/member_report.h"
#include "archivers/kit/member_tally.h"
#include "archivers/kit/name_text.h"
#include "archivers/kit/outer_archive.h"
#include "archivers/tar/compression.h"
#include "archivers/tar/stream_input.h"
#include "archivers/tar/tar_walk.h"

namespace tessel::arc::tar {

namespace {

constexpr char kFormat[] = "TAR";

// Each byte is cast to unsigned char before tolower, which takes only values of unsigned char or
// EOF; bytes above 0x7F would be negative as plain char.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The text after the last '/', or the whole path when it has none; a backslash is not taken as a
// separator.
std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A single compressed file: its bytes counted.
class SingleFile : public Sink {
public:
    // Only the count is kept; the decoded bytes themselves are dropped.
    void take(const uint8_t*, size_t n) override { size += n; }
    uint64_t size = 0;
};

// Decides from the first decoded block whether the content is a tar archive,
// then hands everything to the walk or the count.
class Content : public Sink {
public:
    explicit Content(bool mustBeTar) : mustBeTar_(mustBeTar) {}
    // Buffers the first block across pieces before deciding. Example: pieces of 300 and 400 bytes.
    // The first piece is copied and take returns with have_ 300. The second piece fills the last
    // 212 bytes, decide forwards all 512 to the target, and the remaining 188 follow.
    void take(const uint8_t* data, size_t n) override {
        if (!decided_) {
            const size_t k = std::min(n, kBlock - have_);
            std::memcpy(first_.data() + have_, data, k);
            have_ += k;
            data += k;
            n -= k;
            if (have_ < kBlock) return;
            decide();
        }
        if (n > 0) target().take(data, n);
    }
    // After the stream: a content shorter than one block is decided now.
    void end() {
        if (!decided_) decide();
    }
    bool isTar() const { return isTar_; }
    TarWalk walk;
    SingleFile single;

private:
    Sink& target() { return isTar_ ? static_cast<Sink&>(walk) : single; }
    void decide() {
        decided_ = true;
        // When mustBeTar_ is set, a damaged first header is still walked, so its fault is reported
        // and the file is not counted as a single file. Unforced content shorter than a block is
        // never taken as tar.
        isTar_ = mustBeTar_ || (have_ == kBlock && LooksLikeHeader(first_.data()));
        // The buffered block goes to the target before the rest of the piece, so the target sees
        // the stream in order.
        target().take(first_.data(), have_);
    }
    bool mustBeTar_;
    bool decided_ = false;
    bool isTar_ = false;
    std::array<uint8_t, kBlock> first_{};
    size_t have_ = 0;
};

// Compress returns its failure without reading anything; None falls through to a plain copy.
StreamResult Decode(Compression c, Input& in, Sink& sink) {
    switch (c) {
        case Compression::Gzip: return DecodeGzip(in, sink);
        case Compression::Bzip2: return DecodeBzip2(in, sink);
        case Compression::Xz: return DecodeXz(in, sink);
        case Compression::Zstd: return DecodeZstd(in, sink);
        case Compression::Lz4: return DecodeLz4(in, sink);
        case Compression::Lzip: return DecodeLzip(in, sink);
        case Compression::Compress: {
            StreamResult r;
            r.failure = {kUnsupportedMethod, "compress (LZW, .Z) data: no decoder for it here"};
            return r;
        }
        case Compression::None: break;
    }
    return CopyPlain(in, sink);
}

// The single file's name: the one the stream keeps, else the file's own
// without the compressor's extension.
std::string SingleName(const std::string& path, const std::string& stored) {
    // Example: the path "/x/notes.txt.gz" with no stored name gives "notes.txt". The check dot > 0
    // keeps a name such as ".bashrc" whole.
    if (!stored.empty()) return NameText(stored);
    std::string base = BaseName(path);
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return NameText(base);
}

}  // namespace

// The base name is lowercased first, so "A.TGZ" matches ".tgz".
bool NameSaysTar(const std::string& path) {
    const std::string name = Lower(BaseName(path));
    static constexpr std::string_view kEndings[] = {
        ".tar",    ".tgz",     ".taz",    ".tbz",     ".tbz2",    ".tb2",    ".txz",   ".tzst",     ".tlz",
        ".tar.gz", ".tar.bz2", ".tar.xz", ".tar.zst", ".tar.lz4", ".tar.lz", ".tar.z", ".tar.gzip", ".tar.zstd"};
    return std::any_of(std::begin(kEndings), std::end(kEndings), [&](std::string_view e) { return name.ends_with(e); });
}

namespace {

// An empty tar archive is nothing but zero blocks: only its name tells it.
bool EmptyTar(const FileReader& file, const std::string& path) {
    // Needs at least two blocks, a size that is a whole number of blocks, a tar-like name, and
    // zeros in the first two blocks. Blocks after the first two are not read here.
    uint8_t head[2 * kBlock];
    return file.size() >= sizeof head && file.size() % kBlock == 0 && NameSaysTar(path) &&
           file.readExact(0, head, sizeof head) && AllZero(head, sizeof head);
}

bool IsOurs(const FileReader& file, const std::string& path, ArchiveKind& outer) {
    // outer is set even when false is returned, so Test can name the other archive kind in its
    // failure.
    outer = FindOuterArchive(file).kind;
    return outer == ArchiveKind::Tar || (outer == ArchiveKind::None && EmptyTar(file, path));
}

}  // namespace

bool Recognise(const std::string& path) {
    FileReader file;
    ArchiveKind outer = ArchiveKind::None;
    return file.open(path) && IsOurs(file, path, outer);
}

int32_t Test(const std::string& path, std::string& text) {
    MemberTally tally(text, kFormat);
    FileReader file;
    if (!file.open(path)) return tally.archiveFailure({kCannotOpen, kCannotOpenReason});
    ArchiveKind outer = ArchiveKind::None;
    if (!IsOurs(file, path, outer)) {
        // A read error is reported as such, not as a file of another format.
        return tally.archiveFailure({file.readError() ? kReadError : kNotThisFormat,
                                     "not a tar archive nor a compressed file" + OwnArchiveNote(outer)});
    }
    uint8_t head[kBlock] = {};
    // For a file shorter than a block, readAt returns fewer bytes, and CompressionOf is given that
    // count.
    const size_t n = file.readAt(0, head, sizeof head);
    const Compression c = CompressionOf(head, n);
    Input in(file);
    // Plain data is always walked as tar. Compressed data is walked as tar when the name says so;
    // otherwise the first decoded block's checksum decides.
    Content content(c == Compression::None || NameSaysTar(path));
    const StreamResult stream = Decode(c, in, content);
    content.end();
    const bool whole = stream.failure.code == kOk;
    // A single compressed file counts as one member.
    int members = 1;
    if (content.isTar()) {
        // With whole false, finish does nothing, and the decoder's failure stands for the cut.
        content.walk.finish(whole);
        members = content.walk.members();
        // A damaged stream feeds the walk garbage: its fault is told where the
        // walk first stumbled, or at the member it was reading.
        std::string where = content.walk.current();
        // When the stream is whole, every line is tallied. Otherwise the lines before the first
        // Failed one are tallied, the rest are dropped, and the stream's fault is placed at that
        // line's name. With no Failed line, it is placed at the member being read.
        for (const WalkLine& line : content.walk.lines()) {
            if (line.verdict.kind == MemberVerdict::Kind::Failed && !whole) {
                where = line.verdict.name;
                break;
            }
            if (line.member) {
                tally.take(line.verdict);
            } else {
                tally.fault(line.verdict.name, line.verdict.failure);
            }
        }
        if (content.walk.unlisted() > 0) {
            tally.note(std::to_string(content.walk.unlisted()) + " more members found whole, not listed");
        }
        if (!whole) tally.fault(where, stream.failure);
    } else {
        const std::string name = SingleName(path, stream.storedName);
        tally.take(MemberVerdict::Of(name, stream.failure, std::to_string(content.single.size) + " bytes"));
    }
    // The decoder's checksum note is shown only when the stream decoded to its end.
    if (whole && !stream.checked.empty()) tally.note(stream.checked);
    if (!stream.trailing.empty()) tally.note(stream.trailing);
    if (content.isTar() && !content.walk.note().empty()) tally.note(content.walk.note());
    // A tar whose stream carried no data checksum, and which has no failure, is marked as checked
    // by structure only.
    if (!tally.failed() && content.isTar() && !stream.dataChecked) {
        tally.note(std::string(kStructureOnly) +
                   (c == Compression::None ? " a plain tar holds no checksum of its data"
                                           : " the compressed stream holds no checksum of the data") +
                   "; only its headers (checksums, sizes) and structure were verified");
    }
    return tally.finish(members);
}

}  // namespace tessel::arc::tar
