#include "archivers/arj/arj_check.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "archivers/codecs/checksums.h"
#include "archivers/arj/arj_fastest.h"
#include "archivers/arj/arj_headers.h"
#include "archivers/codecs/lh_decoder.h"
#include "archivers/kit/member_pool.h"
#include "archivers/kit/member_report.h"
#include "archivers/kit/name_text.h"
#include "archivers/kit/outer_archive.h"
#include "archivers/kit/thread_budget.h"
#include "archivers/result_codes.h"

namespace tessel::arc::arj {

namespace {

struct CodeRow {
    Failure failure;
    int32_t code;
};

// Every failure reason and the result code it gives.
constexpr CodeRow kCodes[] = {
    {Failure::None, kOk},
    {Failure::CannotOpen, kCannotOpen},       // missing, unreadable or not a regular file
    {Failure::ReadError, kReadError},         // the system failed a read of a present byte
    {Failure::NotArj, kNotThisFormat},        // no main header at the start nor anywhere in the file
    {Failure::HeaderCut, kBrokenHeader},      // the file ends inside a header
    {Failure::HeaderBroken, kBrokenHeader},   // size beyond 2600, fields past the header's end, no id
    {Failure::HeaderCrc, kHeaderChecksum},    // CRC-32 of a basic or extended header differs
    {Failure::MissingEnd, kReadError},        // the file ends before the end-of-archive header: cut short
    {Failure::DataCut, kReadError},           // a member's data reaches past the end of the file
    {Failure::DataDamaged, kMemberChecksum},  // codes contradict the sizes, or a copy reaches before the start: damaged
    {Failure::BrokenTable, kBrokenHuffman},   // our decoder found a code table invalid or a code it lacks
    {Failure::MemberCrc, kMemberChecksum},    // the decoded bytes' CRC-32 differs from the header's
    {Failure::Garbled, kPassword},            // garbled members need a password; we never guess one
    {Failure::UnknownMethod, kUnsupportedMethod},  // a method other than 0-4, 8, 9
    {Failure::NextVolumeMissing, kOk},             // a set checked as far as its files are present is no error
};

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

struct Tally {
    int members = 0;
    Outcome first;
    MemberReport& report;

    // member is the name as the report shows it; empty for the archive itself.
    void fail(Failure f, std::string reason, const std::string& member) {
        if (CodeOf(f) == kOk) {
            report.note(reason);
            return;
        }
        report.error(member.empty() ? std::string("(archive)") : member, reason);
        if (first.failure == Failure::None) first = Outcome{f, std::move(reason), member};
    }
};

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
    if (status == lh::Status::Ok) return Failure::None;
    if (file.readError()) return Failure::ReadError;
    if (status == lh::Status::BrokenTable) return Failure::BrokenTable;
    return Failure::DataDamaged;  // ran out of data, a copy before the start, or data after the end
}

Failure CrcStored(const FileReader& file, const Header& h, Scratch& scratch, uint32_t& crc) {
    crc = 0;
    uint64_t pos = h.dataOffset;
    uint32_t left = h.packedSize;
    while (left > 0) {
        const size_t n = std::min<size_t>(left, kChunk);
        if (!file.readExact(pos, scratch.out.get(), n)) return Failure::ReadError;
        crc = Crc32(crc, scratch.out.get(), n);
        pos += n;
        left -= static_cast<uint32_t>(n);
    }
    return Failure::None;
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

// One member's verdict: a failure with its reason, or the details of an OK line.
struct MemberResult {
    Failure failure = Failure::None;
    std::string text;
};

// Checks one member's data; the header itself has passed its checks.
MemberResult CheckMember(const FileReader& file, const Header& h, Scratch& scratch) {
    if (h.dataOffset + h.packedSize > file.size()) return {Failure::DataCut, "data cut short (archive truncated)"};
    if (h.fileType == kTypeDirectory || h.fileType == kTypeVolumeLabel || h.fileType == kTypeChapter) {
        return {Failure::None, h.fileType == kTypeDirectory ? "directory" : "label"};
    }
    if (h.flags & kFlagGarbled) return {Failure::Garbled, "garbled (password)"};
    if (h.method == 8 || h.method == 9) return {Failure::None, "no data"};
    if (h.method > 4) return {Failure::UnknownMethod, "unknown method " + std::to_string(h.method)};
    uint32_t crc = 0;
    Failure f = Failure::None;
    if (h.method == 0) {
        f = h.packedSize == h.originalSize ? CrcStored(file, h, scratch, crc) : Failure::DataDamaged;
    } else if (h.method == 4) {
        const FastestResult r =
            DecodeFastest(file, h.dataOffset, h.packedSize, h.originalSize, {scratch.window.get(), scratch.in.get()});
        crc = r.crc;
        if (file.readError()) {
            f = Failure::ReadError;
        } else if (r.status != FastestStatus::Ok) {
            f = Failure::DataDamaged;
        }
    } else {
        f = DecodeLzh(file, h, scratch, crc);
    }
    if (f == Failure::ReadError) return {f, "read error"};
    if (f == Failure::DataDamaged) return {f, "compressed data damaged"};
    if (f == Failure::BrokenTable) return {f, "broken Huffman table"};
    if (crc != h.crc) return {Failure::MemberCrc, "CRC mismatch"};
    std::string text = std::string(MethodName(h.method)) + ", " + std::to_string(h.originalSize) + " bytes";
    if (h.flags & kFlagExtFile) text += ", continued";
    if (h.flags & kFlagVolume) text += ", continues in next volume";
    return {Failure::None, std::move(text)};
}

struct HeaderProblem {
    Failure failure;
    const char* reason;
};

HeaderProblem ProblemOf(HeaderStatus s) {
    switch (s) {
        case HeaderStatus::Missing: return {Failure::MissingEnd, "archive ends before its end header (truncated)"};
        case HeaderStatus::NoId: return {Failure::HeaderBroken, "header id missing"};
        case HeaderStatus::Cut: return {Failure::HeaderCut, "header cut short"};
        case HeaderStatus::Oversized: return {Failure::HeaderBroken, "header size out of range"};
        case HeaderStatus::BadCrc: return {Failure::HeaderCrc, "header CRC mismatch"};
        case HeaderStatus::BadExtCrc: return {Failure::HeaderCrc, "extended header CRC mismatch"};
        case HeaderStatus::Inconsistent: return {Failure::HeaderBroken, "header fields inconsistent"};
        case HeaderStatus::Ok:
        case HeaderStatus::End: break;
    }
    return {Failure::None, ""};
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

// Tests one volume; returns whether its main header says another volume follows.
bool TestVolume(const FileReader& file, Tally& tally) {
    ArchiveKind outer = ArchiveKind::None;
    const std::optional<uint64_t> start = ArchiveStart(file, &outer);
    if (!start) {
        const std::string why = "not an ARJ archive" + OwnArchiveNote(outer);
        tally.fail(file.readError() ? Failure::ReadError : Failure::NotArj, why, "");
        return false;
    }
    Header main;
    HeaderStatus s = ReadHeader(file, *start, main);
    if (s != HeaderStatus::Ok || main.fileType != kTypeMain) {
        const HeaderProblem p = s == HeaderStatus::Ok || s == HeaderStatus::End
                                    ? HeaderProblem{Failure::HeaderBroken, "main header broken"}
                                    : ProblemOf(s);
        tally.fail(file.readError() ? Failure::ReadError : p.failure, std::string("main header: ") + p.reason, "");
        return false;
    }
    // First the headers, then the members' data.
    std::vector<Header> members;
    std::optional<std::pair<Failure, std::string>> stop;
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
            const HeaderProblem p = ProblemOf(s);
            stop.emplace(file.readError() ? Failure::ReadError : p.failure,
                         std::string(p.reason) + " at offset " + std::to_string(pos));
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
    TestMembersInOrder<MemberResult>(
        members.size(), MemberThreads(bytes, members.size()),
        [&](size_t i) { return CheckMember(file, members[i], ThreadScratch()); },
        [&](size_t i, MemberResult& r) {
            ++tally.members;
            const std::string name = NameText(members[i].name);
            if (r.failure == Failure::None) {
                tally.report.ok(name, r.text);
            } else {
                tally.fail(r.failure, std::move(r.text), name);
            }
            return true;
        });
    if (stop) tally.fail(stop->first, stop->second, "");
    return more;
}

}  // namespace

int32_t CodeOf(Failure failure) {
    for (const CodeRow& row : kCodes) {
        if (row.failure == failure) return row.code;
    }
    return kBrokenHeader;
}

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
    MemberReport report(text);
    Tally tally{0, {}, report};
    // Each part of a split member is compressed alone and carries its own size
    // and CRC-32, so each volume is checked completely on its own; the later
    // volumes that exist beside the first are checked after it.
    constexpr int kMaxVolumes = 99;
    std::string current = path;
    for (int index = 0; index <= kMaxVolumes; ++index) {
        FileReader file;
        if (!file.open(current)) {
            if (index == 0) {
                tally.fail(Failure::CannotOpen, "cannot open the archive", "");
            } else {
                tally.fail(Failure::NextVolumeMissing, "next volume " + current + " not found; checked up to here", "");
            }
            break;
        }
        if (index > 0) report.text() += "VOLUME " + current + "\n";
        const bool more = TestVolume(file, tally);
        if (!more) break;
        current = NextVolumeName(path, index + 1);
    }
    report.summary("ARJ", tally.members);
    return CodeOf(tally.first.failure);
}

}  // namespace tessel::arc::arj
