#include "archivers/arj/arj_check.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archivers/codecs/checksums.h"
#include "archivers/arj/arj_fastest.h"
#include "archivers/arj/arj_headers.h"
#include "archivers/codecs/lh_decoder.h"
#include "archivers/kit/failure.h"
#include "archivers/kit/file_reader.h"
#include "archivers/kit/member_tally.h"
#include "archivers/kit/name_text.h"
#include "archivers/kit/outer_archive.h"
#include "archivers/kit/thread_budget.h"
#include "archivers/result_codes.h"

namespace tessel::arc::arj {

namespace {

// The ARJ module's failures: a result code and the reason the report gives.
const Failure kNoFile{kCannotOpen, kCannotOpenReason};  // missing, unreadable or not a regular file
// No main header at the start nor anywhere in the file.
const Failure kNotArj{kNotThisFormat, "not an ARJ archive"};
const Failure kReadFailed{kReadError, "read error"};  // the system failed a read of a present byte
// A member's data reaches past the end of the file.
const Failure kDataCut{kReadError, "data cut short (archive truncated)"};
// Codes contradict the sizes, or a copy reaches before the start: damaged.
const Failure kDataDamaged{kMemberChecksum, "compressed data damaged"};
// Our decoder found a code table invalid or a code it lacks.
const Failure kBrokenTable{kBrokenHuffman, "broken Huffman table"};
const Failure kCrcMismatch{kMemberChecksum, "CRC mismatch"};  // of the decoded bytes, against the header's
// Garbled members need a password; we never guess one.
const Failure kGarbled{kPassword, "garbled (password)"};

constexpr size_t kChunk = 1u << 18;
constexpr size_t kInputChunk = 1u << 16;

// Work space for one test, kept per thread: allocating and clearing it for
// every archive cost more than testing a small archive.
struct Scratch {
    std::unique_ptr<unsigned char[]> out = std::make_unique_for_overwrite<unsigned char[]>(kChunk);
    std::unique_ptr<unsigned char[]> in = std::make_unique_for_overwrite<unsigned char[]>(kInputChunk);
    std::unique_ptr<unsigned char[]> window = std::make_unique_for_overwrite<unsigned char[]>(kFastestWindow);
    std::unique_ptr<lh::Decoder> lh;  // made when a thread first meets methods 1-3
};

Scratch& ThreadScratch() {
    thread_local Scratch scratch;
    return scratch;
}

// Whatever failed after a failed read of the file is a read error; the reason
// still says where it showed.
Failure AfterReads(const FileReader& file, Failure f) {
    if (file.readError()) f.code = kReadError;
    return f;
}

// Compressed input for the decoder: the member's data range, read straight
// into the decoder's buffer.
struct LhInput {
    const FileReader* file;
    uint64_t next;
    uint32_t left;
};

size_t ReadForLh(void* user, uint8_t* buf, size_t cap) {
    auto* in = static_cast<LhInput*>(user);
    const size_t want = std::min<size_t>(cap, in->left);
    if (want == 0) return 0;
    const size_t got = in->file->readAt(in->next, buf, want);
    in->next += got;
    in->left = got == want ? in->left - static_cast<uint32_t>(want) : 0;  // a failed read ends the input
    return got;
}

void FoldCrc32(void* user, const uint8_t* data, size_t n) {
    auto* crc = static_cast<uint32_t*>(user);
    *crc = Crc32(*crc, data, n);
}

// Methods 1 to 3 are LZH-style coding with a 26624-byte window, read exactly
// as -lh6- (32 KiB reach, same code layout).
Failure DecodeLzh(const FileReader& file, const Header& h, Scratch& scratch, uint32_t& crc) {
    if (!scratch.lh) scratch.lh = std::make_unique<lh::Decoder>();
    LhInput input{&file, h.dataOffset, h.packedSize};
    crc = 0;
    const lh::Status status = scratch.lh->decode(lh::Method::Lh6, h.originalSize, ReadForLh, &input, FoldCrc32, &crc);
    if (status == lh::Status::Ok) return {};
    if (file.readError()) return kReadFailed;
    if (status == lh::Status::BrokenTable) return kBrokenTable;
    return kDataDamaged;  // ran out of data, a copy before the start, or data after the end
}

Failure CrcStored(const FileReader& file, const Header& h, Scratch& scratch, uint32_t& crc) {
    crc = 0;
    uint64_t pos = h.dataOffset;
    uint32_t left = h.packedSize;
    while (left > 0) {
        const size_t n = std::min<size_t>(left, kChunk);
        if (!file.readExact(pos, scratch.out.get(), n)) return kReadFailed;
        crc = Crc32(crc, scratch.out.get(), n);
        pos += n;
        left -= static_cast<uint32_t>(n);
    }
    return {};
}

const char* MethodName(uint8_t method) {
    switch (method) {
        case 0: return "stored";
        case 1: return "method 1";
        case 2: return "method 2";
        case 3: return "method 3";
        case 4: return "method 4";
        default: return "no data";
    }
}

// Checks one member's data; the header itself has passed its checks.
Failure CheckData(const FileReader& file, const Header& h, Scratch& scratch, std::string& detail) {
    if (h.dataOffset + h.packedSize > file.size()) return kDataCut;
    if (h.fileType == kTypeDirectory || h.fileType == kTypeVolumeLabel || h.fileType == kTypeChapter) {
        detail = h.fileType == kTypeDirectory ? "directory" : "label";
        return {};
    }
    if (h.flags & kFlagGarbled) return kGarbled;
    if (h.method == 8 || h.method == 9) {
        detail = "no data";
        return {};
    }
    // Methods 0-4, 8 and 9 are all there are.
    if (h.method > 4) return {kUnsupportedMethod, "unknown method " + std::to_string(h.method)};
    uint32_t crc = 0;
    Failure f;
    if (h.method == 0) {
        f = h.packedSize == h.originalSize ? CrcStored(file, h, scratch, crc) : kDataDamaged;
    } else if (h.method == 4) {
        const FastestResult r =
            DecodeFastest(file, h.dataOffset, h.packedSize, h.originalSize, {scratch.window.get(), scratch.in.get()});
        crc = r.crc;
        if (file.readError()) {
            f = kReadFailed;
        } else if (r.status != FastestStatus::Ok) {
            f = kDataDamaged;
        }
    } else {
        f = DecodeLzh(file, h, scratch, crc);
    }
    if (f.code != kOk) return f;
    if (crc != h.crc) return kCrcMismatch;
    detail = std::string(MethodName(h.method)) + ", " + std::to_string(h.originalSize) + " bytes";
    if (h.flags & kFlagExtFile) detail += ", continued";
    if (h.flags & kFlagVolume) detail += ", continues in next volume";
    return {};
}

MemberVerdict CheckMember(const FileReader& file, const Header& h, Scratch& scratch) {
    std::string detail;
    Failure f = CheckData(file, h, scratch, detail);
    return MemberVerdict::Of(NameText(h.name), std::move(f), std::move(detail));
}

Failure ProblemOf(HeaderStatus s) {
    switch (s) {
        // The file ends before the end-of-archive header: cut short.
        case HeaderStatus::Missing: return {kReadError, "archive ends before its end header (truncated)"};
        case HeaderStatus::NoId: return {kBrokenHeader, "header id missing"};
        case HeaderStatus::Cut: return {kBrokenHeader, "header cut short"};  // the file ends inside a header
        case HeaderStatus::Oversized: return {kBrokenHeader, "header size out of range"};  // beyond 2600
        case HeaderStatus::BadCrc: return {kHeaderChecksum, "header CRC mismatch"};
        case HeaderStatus::BadExtCrc: return {kHeaderChecksum, "extended header CRC mismatch"};
        case HeaderStatus::Inconsistent: return {kBrokenHeader, "header fields inconsistent"};
        case HeaderStatus::Ok:
        case HeaderStatus::End: break;
    }
    return {};
}

// Where the file's own ARJ archive begins: its main header, when ARJ is the
// file's outermost archive (an ARJ archive stored inside a ZIP self-extractor
// is not the file's). Recognition and the test share this answer.
std::optional<uint64_t> ArchiveStart(const FileReader& file, ArchiveKind* other = nullptr) {
    const OuterArchive outer = FindOuterArchive(file);
    if (other != nullptr) *other = outer.kind;
    if (outer.kind != ArchiveKind::Arj) return std::nullopt;
    return outer.start;
}

// How a volume ended: whether its main header says another volume follows,
// or why it could not be read as an ARJ archive at all.
struct VolumeEnd {
    bool more = false;
    std::optional<Failure> unreadable;
};

// Tests one volume's members.
VolumeEnd TestVolume(const FileReader& file, MemberTally& tally) {
    ArchiveKind outer = ArchiveKind::None;
    const std::optional<uint64_t> start = ArchiveStart(file, &outer);
    if (!start) return {false, AfterReads(file, {kNotArj.code, kNotArj.reason + OwnArchiveNote(outer)})};
    Header main;
    HeaderStatus s = ReadHeader(file, *start, main);
    if (s != HeaderStatus::Ok || main.fileType != kTypeMain) {
        Failure p = s == HeaderStatus::Ok || s == HeaderStatus::End ? Failure{kBrokenHeader, "main header broken"}
                                                                    : ProblemOf(s);
        p.reason.insert(0, "main header: ");
        return {false, AfterReads(file, std::move(p))};
    }
    // First the headers, then the members' data.
    std::vector<Header> members;
    std::optional<Failure> stop;
    bool more = false;
    uint64_t pos = main.dataOffset;
    // Every header takes at least 40 bytes and pos never passes the file's end,
    // so the file size bounds the loop.
    for (;;) {
        Header h;
        s = ReadHeader(file, pos, h);
        if (s == HeaderStatus::End) {
            more = (main.flags & kFlagVolume) != 0;
            break;
        }
        if (s != HeaderStatus::Ok) {
            stop = AfterReads(file, ProblemOf(s));
            stop->reason += " at offset " + std::to_string(pos);
            break;
        }
        pos = h.dataOffset + h.packedSize;
        members.push_back(std::move(h));
        if (pos > file.size()) break;  // that member reports its data as cut short
    }
    // Members are independent: several may be checked at once, their results
    // taken in member order, so the report and the first failure stay the same.
    uint64_t bytes = 0;
    for (const Header& h : members) bytes += h.originalSize;
    TestMembers(tally, members.size(), MemberThreads(bytes, members.size()),
                [&](size_t i) { return CheckMember(file, members[i], ThreadScratch()); });
    if (stop) tally.fault("(archive)", *stop);
    return {more, std::nullopt};
}

}  // namespace

bool Recognise(const std::string& path) {
    FileReader file;
    if (!file.open(path)) return false;
    const std::optional<uint64_t> start = ArchiveStart(file);
    if (!start) return false;
    Header main;
    return ReadHeader(file, *start, main) == HeaderStatus::Ok && main.fileType == kTypeMain;
}

std::string NextVolumeName(const std::string& first, int index) {
    const size_t slash = first.find_last_of('/');
    const size_t dot = first.find_last_of('.');
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = hasExt ? first.substr(0, dot) : first;
    char letter = 'a';
    if (hasExt && dot + 1 < first.size() && std::isalpha(static_cast<unsigned char>(first[dot + 1]))) {
        letter = first[dot + 1];
    }
    char digits[8];
    std::snprintf(digits, sizeof digits, "%02d", index);
    return stem + "." + letter + digits;
}

int32_t Test(const std::string& path, std::string& text) {
    MemberTally tally(text, "ARJ");
    // Each part of a split member is compressed alone and carries its own size
    // and CRC-32, so each volume is checked completely on its own; the later
    // volumes that exist beside the first are checked after it.
    constexpr int kMaxVolumes = 99;
    std::string current = path;
    for (int index = 0; index <= kMaxVolumes; ++index) {
        FileReader file;
        if (!file.open(current)) {
            if (index == 0) return tally.archiveFailure(kNoFile);
            // A set checked as far as its files are present is no error.
            tally.note("next volume " + current + " not found; checked up to here");
            break;
        }
        if (index > 0) tally.raw("VOLUME " + current + "\n");
        const VolumeEnd end = TestVolume(file, tally);
        if (end.unreadable && index == 0) return tally.archiveFailure(*end.unreadable);
        // A later volume that is no ARJ archive: the members before it stay counted.
        if (end.unreadable) tally.fault("(archive)", *end.unreadable);
        if (!end.more) break;
        current = NextVolumeName(path, index + 1);
    }
    return tally.finish();
}

}  // namespace tessel::arc::arj
