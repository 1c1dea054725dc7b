#include "archivers/zip/zip_check.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "archivers/kit/member_tally.h"
#include "archivers/kit/outer_archive.h"
#include "archivers/kit/thread_budget.h"
#include "archivers/zip/archive_bytes.h"
#include "archivers/zip/central_directory.h"
#include "archivers/zip/end_records.h"
#include "archivers/zip/failures.h"
#include "archivers/zip/member_test.h"
#include "archivers/zip/split_set.h"

namespace tessel::arc::zip {

namespace {

// The member data to decode in all, for the thread count.
uint64_t DataBytes(const std::vector<Entry>& entries) {
    uint64_t total = 0;
    for (const Entry& e : entries) total += std::min<uint64_t>(e.size, UINT64_MAX - total);
    return total;
}

// Hands each thread a tester of its own, made as threads need them.
class TesterPool {
public:
    std::unique_ptr<MemberTester> take() {
        std::lock_guard lock(m_);
        if (free_.empty()) return std::make_unique<MemberTester>();
        std::unique_ptr<MemberTester> t = std::move(free_.back());
        free_.pop_back();
        return t;
    }
    void give(std::unique_ptr<MemberTester> t) {
        std::lock_guard lock(m_);
        free_.push_back(std::move(t));
    }

private:
    std::mutex m_;
    std::vector<std::unique_ptr<MemberTester>> free_;
};

}  // namespace

bool Recognise(const std::string& path) {
    FileReader file;
    if (!file.open(path) || !FindArchive(file).has_value()) return false;
    // Only the file's own archive: not one stored inside another format's.
    const ArchiveKind outer = FindOuterArchive(file).kind;
    return outer == ArchiveKind::Zip || outer == ArchiveKind::None;
}

int32_t Test(const std::string& path, std::string& out) {
    MemberTally tally(out, "ZIP");
    FileReader file;
    if (!file.open(path)) return tally.archiveFailure(kNoFile);
    // As recognition: a ZIP archive stored inside another format's is not the file's.
    if (const ArchiveKind outer = FindOuterArchive(file).kind;
        outer != ArchiveKind::Zip && outer != ArchiveKind::None) {
        return tally.archiveFailure({kNotZip.code, kNotZip.reason + OwnArchiveNote(outer)});
    }
    const std::optional<ArchiveSpan> span = FindArchive(file);
    if (!span) {
        return tally.archiveFailure(HasEndRecord(file)     ? kDirectoryDamaged
                                    : HasLocalHeader(file) ? kCutShort
                                                           : kNotZip);
    }
    if (span->encryptedDirectory) return tally.archiveFailure(kEncryptedDirectory);
    if (span->emptyDenied) return tally.archiveFailure(kEmptyDenied);

    // The archive's bytes: this file, or the parts of its split set.
    std::optional<ArchiveBytes> split;
    // No writer numbers parts beyond the classic field's range: a larger number is a damaged
    // record, and looking for that many part files would take for ever.
    if (span->split && span->disk > 0xFFFF) return tally.archiveFailure(kDirectoryDamaged);
    if (span->split) {
        split.emplace([&path](uint32_t disk) { return SplitPartName(path, disk); });
        LayOutSplitSet(path, file, span->disk, *split);
    }
    const ArchiveBytes plain(file, span->stub);
    const ArchiveBytes& bytes = split ? *split : plain;
    const uint64_t cdStart = split ? bytes.at(span->cdDisk, span->cdOffset) : span->cdStart;
    const uint64_t cdEnd = split ? bytes.at(span->disk, span->cdEnd) : span->cdEnd;

    const int listed = static_cast<int>(std::min<uint64_t>(span->entries, INT32_MAX));
    if (span->commentCut) tally.fault("(end of central directory)", kCommentCut);
    if (span->endRecordsDisagree) tally.fault("(end of central directory)", kEndRecordsDisagree);
    if (split) {
        // The directory in a part we do not have: no member can be named.
        const std::optional<std::string> missing =
            bytes.diskMissing(span->cdDisk) ? bytes.partName(span->cdDisk) : bytes.missingIn(cdStart, cdEnd);
        if (missing) {
            // Every member it lists is skipped, though none can be named.
            tally.skipped("(central directory)", "in " + *missing + ", which is missing",
                          std::clamp(listed, 1, static_cast<int>(kMostSkipped)));
            return tally.finish(listed);
        }
        if (cdStart > cdEnd || cdEnd - cdStart != span->cdSize) tally.fault("(central directory)", kDirectoryDamaged);
    }

    BlockReader in(bytes);
    Directory dir = ReadDirectory(in, bytes, cdStart, cdEnd, span->entries);
    if (dir.broken) tally.fault("(central directory)", kDirectoryDamaged);
    std::vector<Entry>& entries = dir.entries;
    // Members sharing bytes are answered at once: decoding them would count
    // the same data many times over.
    if (std::optional<Failure> overlap = LocateMembers(in, bytes, entries, cdStart, cdEnd)) {
        tally.fault("(central directory)", *overlap);
        return tally.finish(static_cast<int>(std::min<size_t>(entries.size(), INT32_MAX)));
    }

    TesterPool testers;
    // Members are independent: tested on a few threads, taken back in member
    // order, so the report and the first failure are those of one thread.
    const unsigned threads = MemberThreads(DataBytes(entries), entries.size());
    // Members tested one at a time: a decoder that can use the cores itself may.
    const unsigned perMember = threads == 1 ? ModuleThreadCount() : 1;
    TestMembers(tally, entries.size(), threads, [&](size_t i) {
        std::unique_ptr<MemberTester> t = testers.take();
        t->threads = perMember;
        MemberVerdict v = TestMember(*t, bytes, entries[i]);
        testers.give(std::move(t));
        return v;
    });
    // Members in parts that are missing count as skipped files.
    return tally.finish(static_cast<int>(std::min<size_t>(entries.size(), INT32_MAX)));
}

}  // namespace tessel::arc::zip
