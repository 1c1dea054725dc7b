/*
 * Recognises and tests 7z archives held in a plain file, behind a stub, or across split parts.
 * Test opens the parts as one address space and finds where the archive starts. OpenHeaders then
 * checks the start header and the header CRC and unpacks packed headers until a plain one is
 * parsed, recording every byte range the headers account for. TestMembers tests the folders on
 * several threads and reports the entries in order. Accounting then checks that the recorded
 * ranges tile the archive exactly, and bytes after the archive are judged last.
 */
#include "archivers/sevenzip/sevenzip_check.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archivers/codecs/checksums.h"
#include "archivers/kit/failure.h"
#include "archivers/kit/member_pool.h"
#include "archivers/kit/member_report.h"
#include "archivers/kit/outer_archive.h"
#include "archivers/kit/thread_budget.h"
#include "archivers/sevenzip/folder.h"
#include "archivers/sevenzip/headers.h"
#include "archivers/sevenzip/volumes.h"

namespace tessel::arc::sevenzip {

namespace {

constexpr char kFormat[] = "7Z";
// A header larger than this is refused before any memory is allocated for it.
constexpr uint64_t kMaxHeaderBytes = uint64_t{256} << 20;
// A packed header may itself be packed; no writer nests deeper than once.
constexpr int kMaxHeaderLevels = 4;
// How many folders the member threads may test ahead of the one reported next.
constexpr size_t kFoldersAhead = 256;

// Where the file's own 7z archive begins, when 7z is its outermost archive.
std::optional<uint64_t> ArchiveStart(const FileReader& file, ArchiveKind* other = nullptr) {
    const OuterArchive outer = FindOuterArchive(file);
    if (other != nullptr) *other = outer.kind;
    // An archive is not accepted when another kind of archive encloses it.
    if (outer.kind != ArchiveKind::SevenZip) return std::nullopt;
    return outer.start;
}

// A file's line: what it holds and how it is packed.
std::string Detail(const Folder& f, uint64_t size, bool crcKnown) {
    std::string d = FolderMethods(f) + ", " + std::to_string(size) + " bytes";
    if (!crcKnown) d += ", no CRC stored";
    return d;
}

struct Opened {
    Header header;
    uint64_t headerEnd = 0;                           // one past the archive's last byte
    // The ranges are half-open [from, to) offsets into the volumes. Accounting checks them against
    // the archive's extent.
    std::vector<std::pair<uint64_t, uint64_t>> used;  // byte ranges the headers account for
    std::optional<Failure> failure;
    bool skipped = false;  // the header lies in a missing part
};

// All of a StreamsInfo's packed streams are recorded as one range, from pack 0's start to the end
// of the last pack. With no packs, nothing is added.
void NoteStreams(const Layout& l, const StreamsInfo& s, std::vector<std::pair<uint64_t, uint64_t>>& used) {
    if (s.packSizes.empty()) return;
    const uint64_t from = l.packStart(s, 0);
    used.emplace_back(from, l.packStart(s, s.packSizes.size()));
}

Opened OpenHeaders(const Volumes& v, uint64_t start) {
    Opened o;
    uint8_t raw[kStartHeaderSize];
    // got is short when the archive is cut. ReadStartHeader then reports the header as not
    // complete, or gives nothing at all.
    const size_t got = v.readAt(start, raw, sizeof raw);
    const std::optional<StartHeader> sh = ReadStartHeader({raw, got});
    if (!sh || !sh->complete) {
        o.failure = Failure{kReadError, "archive cut short inside its start header"};
        return o;
    }
    if (!sh->startCrcOk) {
        o.failure = Failure{kHeaderChecksum, "start header CRC mismatch"};
        return o;
    }
    if (sh->major != 0) {
        o.failure = Failure{kUnsupportedVersion, "format version " + std::to_string(sh->major) + " is not known"};
        return o;
    }
    const Layout layout{&v, start};
    const uint64_t headerPos = start + kStartHeaderSize + sh->nextHeaderOffset;
    // headerPos is computed before this check but is used only after it.
    if (sh->nextHeaderSize > kMaxHeaderBytes || sh->nextHeaderOffset > (uint64_t{1} << 62)) {
        o.failure = Failure{kBrokenHeader, "start header gives an impossible header place"};
        return o;
    }
    o.headerEnd = headerPos + sh->nextHeaderSize;
    o.used.emplace_back(start, start + kStartHeaderSize);
    o.used.emplace_back(headerPos, o.headerEnd);
    // With no header, only the start header and an empty range are recorded. Accounting then
    // passes only if headerEnd equals start plus kStartHeaderSize.
    if (sh->nextHeaderSize == 0) return o;  // an empty archive
    // A header in a missing part is a skip, not a failure (code kOk). Test then reports it as
    // skipped and returns 1.
    if (const std::string* missing = v.missingIn(headerPos, o.headerEnd)) {
        o.failure = Failure{kOk, "header in " + *missing + ", which is missing"};
        o.skipped = true;
        return o;
    }
    // The header lies past every known part. For a split set, this names the part after the last
    // one found.
    if (o.headerEnd > v.size()) {
        if (v.isSet() && v.partCount() > 0) {
            o.failure = Failure{kOk, "header in " + v.nextPartName() + " or later, which is missing"};
            o.skipped = true;
        } else {
            o.failure = Failure{kReadError, "archive cut short: its header lies past the end of the file"};
        }
        return o;
    }
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(static_cast<size_t>(sh->nextHeaderSize));
    } catch (const std::bad_alloc&) {
        o.failure = Failure{kNoHeapMemory, "out of memory for the header"};
        return o;
    }
    if (v.readAt(headerPos, bytes.data(), bytes.size()) != bytes.size()) {
        o.failure = Failure{kReadError, "read error"};
        return o;
    }
    // The CRC covers the whole header before any of it is parsed.
    if (Crc32(0, bytes.data(), bytes.size()) != sh->nextHeaderCrc) {
        o.failure = Failure{kHeaderChecksum, "header CRC mismatch"};
        return o;
    }
    // Each pass either finishes with a plain header, fails, or decodes a packed header into memory
    // and parses the result again. The packed streams' ranges are recorded at every level.
    for (int level = 0; level < kMaxHeaderLevels; ++level) {
        HeaderRead h = ParseHeader(bytes);
        if (h.kind == HeaderRead::Kind::Broken) {
            o.failure =
                h.noMemory ? Failure{kNoHeapMemory, h.reason} : Failure{kBrokenHeader, "header broken: " + h.reason};
            return o;
        }
        if (h.kind == HeaderRead::Kind::Plain) {
            o.header = std::move(h.header);
            NoteStreams(layout, o.header.streams, o.used);
            return o;
        }
        NoteStreams(layout, h.packed, o.used);
        std::vector<uint8_t> unpacked;
        Failure f = DecodeToMemory(layout, h.packed, unpacked);
        // A password failure keeps its code but gets a reason saying the header is encrypted.
        if (f.code == kPassword) f.reason = "encrypted header (7zAES; no password is tried)";
        if (f.code != kOk) {
            o.failure = std::move(f);
            return o;
        }
        bytes = std::move(unpacked);
    }
    o.failure = Failure{kBrokenHeader, "header packed too many times"};
    return o;
}

// Bytes between the start header and the end of the header that no stream
// claims, or claimed twice: the archive does not account for them.
std::optional<Failure> Accounting(std::vector<std::pair<uint64_t, uint64_t>> used, uint64_t start, uint64_t end) {
    // Sorted by start, the ranges must follow one another with no gap. For example, with start 0
    // and end 150, the ranges (0,32), (32,100) and (100,150) pass. The ranges (0,32) and (40,100)
    // report 8 unaccounted bytes.
    std::sort(used.begin(), used.end());
    uint64_t at = start;
    for (const auto& [from, to] : used) {
        if (from > at)
            return Failure{kBrokenHeader,
                           std::to_string(from - at) + " bytes between the packed streams that no stream accounts for"};
        if (from < at) return Failure{kBrokenHeader, "packed streams overlap"};
        at = to;
    }
    // Here the last range ended somewhere other than headerEnd.
    if (at != end) return Failure{kBrokenHeader, "packed streams run past the header"};
    return std::nullopt;
}

// Counts the members and keeps the code of the first failure. A verdict with code kOk and a reason
// is counted as a skip.
struct Tally {
    MemberReport& report;
    int members = 0;
    int32_t first = kOk;

    void take(const std::string& name, const FileVerdict& v, const std::string& detail) {
        ++members;
        if (v.code == kOk && v.reason.empty()) {
            report.ok(name, detail);
        } else if (v.code == kOk) {
            report.skip(name, v.reason);
        } else {
            fail(v, name);
        }
    }
    void fail(const Failure& f, std::string_view name) {
        report.error(name, f.reason);
        if (first == kOk) first = f.code;
    }
};

std::string EmptyDetail(const Entry& e) {
    if (e.isAnti) return "deletion mark";
    return e.isDir ? "directory" : "empty file";
}

void TestMembers(const Volumes& v, uint64_t start, const Header& h, Tally& tally) {
    const StreamsInfo& s = h.streams;
    const Layout layout{&v, start};
    // File index where each folder's files begin.
    std::vector<size_t> firstFile(s.folders.size() + 1, 0);
    for (size_t i = 0; i < s.folders.size(); ++i) {
        firstFile[i + 1] = firstFile[i] + static_cast<size_t>(s.filesInFolder[i]);
    }
    uint64_t bytes = 0;
    for (const Folder& f : s.folders) bytes += f.unpackSize();
    size_t entry = 0;  // next entry to report
    size_t fileIndex = 0;
    // Reports the entries up to and including the files of folder `upTo`'s verdicts.
    auto reportUpTo = [&](size_t folder, const std::vector<FileVerdict>& verdicts) {
        size_t k = 0;
        while (entry < h.entries.size() && k < verdicts.size()) {
            const Entry& e = h.entries[entry++];
            if (!e.hasStream) {
                tally.take(e.name, {}, EmptyDetail(e));
                continue;
            }
            const size_t i = fileIndex++;
            tally.take(e.name, verdicts[k++], Detail(s.folders[folder], s.fileSizes[i], s.fileCrcs[i].has_value()));
        }
    };
    const unsigned memberThreads = MemberThreads(bytes, s.folders.size());
    // A folder alone has the cores to itself (its BZip2 blocks decoded ahead),
    // once its data is large enough to pay for the threads.
    const unsigned folderThreads =
        s.folders.size() == 1 && !s.packSizes.empty() && bytes >= (uint64_t{4} << 20) ? ModuleThreadCount() : 1;
    TestMembersInOrder<std::vector<FileVerdict>>(
        s.folders.size(), memberThreads,
        [&](size_t i) { return TestFolder(layout, s, i, firstFile[i], folderThreads); },
        [&](size_t i, std::vector<FileVerdict>& r) {
            reportUpTo(i, r);
            return true;
        },
        // A folder's verdicts are a few bytes a file, and folders differ much
        // in size: the other threads go on past a long one.
        kFoldersAhead);
    // Entries after the last one with a stream (directories, empty files, deletion marks) have no
    // verdicts, so they are reported here.
    while (entry < h.entries.size()) {
        const Entry& e = h.entries[entry++];
        tally.take(e.name, {}, EmptyDetail(e));
    }
}

}  // namespace

bool Recognise(const std::string& path) {
    Volumes v;
    if (!v.open(path)) return false;
    const std::optional<uint64_t> start = ArchiveStart(v.first());
    if (!start) return false;
    uint8_t raw[kStartHeaderSize];
    const size_t got = v.readAt(*start, raw, sizeof raw);
    // Recognition needs only a parseable start header at the archive's start. Its CRC is not
    // required to match.
    return ReadStartHeader({raw, got}).has_value();
}

int32_t Test(const std::string& path, std::string& text) {
    MemberReport report(text);
    Volumes v;
    if (!v.open(path)) {
        report.archiveFailure(kFormat, kCannotOpenReason);
        return kCannotOpen;
    }
    ArchiveKind outer = ArchiveKind::None;
    const std::optional<uint64_t> start = ArchiveStart(v.first(), &outer);
    if (!start) {
        report.archiveFailure(kFormat, "not a 7z archive" + OwnArchiveNote(outer));
        // A read error takes precedence over "not this format".
        return v.readError() ? kReadError : kNotThisFormat;
    }
    Opened o = OpenHeaders(v, *start);
    if (o.skipped) {
        report.skip("(archive header)", o.failure->reason);
        report.summary(kFormat, 0);
        // The header could not be reached, so there are no members, and one item is counted as
        // skipped.
        return 1;
    }
    if (o.failure) {
        report.archiveFailure(kFormat, o.failure->reason);
        return v.readError() ? kReadError : o.failure->code;
    }
    if (v.isSet()) report.note("split set of " + std::to_string(v.partCount()) + " parts");
    Tally tally{report};
    TestMembers(v, *start, o.header, tally);
    // The gaps are checked after the members, so a gap is reported as an "(archive)" failure after
    // their lines.
    if (std::optional<Failure> gap = Accounting(o.used, *start, o.headerEnd)) tally.fail(*gap, "(archive)");
    if (o.headerEnd < v.size()) {
        const std::string extra = std::to_string(v.size() - o.headerEnd) + " bytes after the end of the archive";
        // A self-extractor may carry more after its archive (a signature); a
        // plain archive has nothing to put there.
        if (*start == 0) {
            tally.fail({kBrokenHeader, extra}, "(archive)");
        } else {
            report.note(extra);
        }
    }
    report.summary(kFormat, tally.members);
    if (tally.first != kOk) return tally.first;
    // With no failure, the number of skipped members is returned, capped at kMostSkipped.
    return std::min(report.skipped(), static_cast<int>(kMostSkipped));
}

}  // namespace tessel::arc::sevenzip
