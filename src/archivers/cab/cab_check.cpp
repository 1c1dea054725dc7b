#include "archivers/cab/cab_check.h"

#include <mspack.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <optional>
#include <vector>

#include "archivers/cab/cab_folder.h"
#include "archivers/cab/cab_layout.h"
#include "archivers/cab/cab_mspack.h"
#include "archivers/cab/cab_set.h"
#include "archivers/cab/cab_set_cache.h"
#include "archivers/kit/file_reader.h"
#include "archivers/kit/member_pool.h"
#include "archivers/kit/member_tally.h"
#include "archivers/kit/name_text.h"
#include "archivers/kit/outer_archive.h"
#include "archivers/kit/thread_budget.h"
#include "archivers/result_codes.h"

namespace tessel::arc::cab {

namespace {

// One folder of a set, with the parts of its data blocks each cabinet holds.
struct SetFolder {
    mscabd_folder* folder = nullptr;
    uint16_t type = 0;
    std::vector<Segment> segments;
    const Gap* startsIn = nullptr;   // its beginning is in a cabinet we do not have
    const Gap* goesOnIn = nullptr;   // its end is in a cabinet we do not have
    std::vector<uint32_t> cabinets;  // in set order, those holding its segments
};

struct Member {
    mscabd_file* file = nullptr;
    size_t folder = 0;
};

// A member whose data lies in a cabinet we do not have: skipped when the
// cabinet is missing, failed when it is damaged.
MemberVerdict Unreached(const Failure& f) {
    return f.code == kOk ? MemberVerdict::Skipped({}, f.reason) : MemberVerdict::Failed({}, f);
}

// The set's folders laid out from the cabinets' own records, merged where
// libmspack merged them, and matched to libmspack's folder list.
struct Plan {
    std::vector<SetFolder> folders;
    std::vector<CabinetLayout> layouts;               // each cabinet's, in set order
    std::vector<std::vector<size_t>> folderOfRecord;  // cabinet, its folder record -> folders index
};

std::optional<Plan> PlanFolders(const SetEnds& ends, FileShelf& shelf) {
    Plan plan;
    std::vector<CabinetLayout>& layouts = plan.layouts;
    std::vector<SetFolder>& folders = plan.folders;
    std::vector<const FileReader*> files;
    for (mscabd_cabinet* c = ends.head; c != nullptr; c = c->nextcab) {
        const FileReader* file = shelf.open(c->filename);
        if (file == nullptr) return std::nullopt;
        std::optional<CabinetLayout> l = ReadLayout(*file, static_cast<uint64_t>(c->base_offset));
        if (!l || l->folders.empty()) return std::nullopt;
        layouts.push_back(std::move(*l));
        files.push_back(file);
    }
    for (size_t k = 0; k < layouts.size(); ++k) {
        const CabinetLayout& l = layouts[k];
        plan.folderOfRecord.emplace_back();
        for (size_t j = 0; j < l.folders.size(); ++j) {
            const FolderRecord& f = l.folders[j];
            Segment s{files[k], l.base + f.dataOffset, f.blockCount, l.dataReserve};
            const bool merged = j == 0 && k > 0 && (layouts[k - 1].lastFolderContinues() || l.firstFolderContinued());
            if (merged) {
                folders.back().segments.push_back(s);
            } else {
                folders.push_back({nullptr, f.type, {s}, nullptr, nullptr, {}});
            }
            if (folders.back().cabinets.empty() || folders.back().cabinets.back() != k) {
                folders.back().cabinets.push_back(static_cast<uint32_t>(k));
            }
            plan.folderOfRecord.back().push_back(folders.size() - 1);
        }
    }
    size_t i = 0;
    for (mscabd_folder* f = ends.head->folders; f != nullptr; f = f->next, ++i) {
        if (i >= folders.size()) return std::nullopt;
        folders[i].folder = f;
    }
    if (i != folders.size()) return std::nullopt;
    // A folder said to continue across a cabinet end the header names no
    // neighbour for cannot be decoded: the cabinet contradicts itself.
    static const Gap kNoPrevious{
        "", "", Gap::Kind::Broken, {kBrokenHeader, "continued from a cabinet the header does not name"}};
    static const Gap kNoNext{
        "", "", Gap::Kind::Broken, {kBrokenHeader, "continued in a cabinet the header does not name"}};
    if (layouts.front().firstFolderContinued()) folders.front().startsIn = ends.before ? &*ends.before : &kNoPrevious;
    if (layouts.back().lastFolderContinues()) folders.back().goesOnIn = ends.after ? &*ends.after : &kNoNext;
    return plan;
}

// The set folder a file record of cabinet k belongs to.
std::optional<size_t> FolderOfFile(const Plan& plan, size_t k, uint16_t index) {
    const std::vector<size_t>& own = plan.folderOfRecord[k];
    if (index == kContinuedFromPrevious || index == kContinuedBothWays) return own.front();
    if (index == kContinuedToNext) return own.back();
    if (index < own.size()) return own[index];
    return std::nullopt;
}

Failure GapFailure(const Gap& gap, const char* missingText) {
    if (gap.kind == Gap::Kind::NotFound) return {kOk, std::string(missingText) + gap.name + ", which is missing"};
    if (gap.kind == Gap::Kind::NotACabinet) {
        return {kOk, std::string(missingText) + gap.name + ", which is not a cabinet"};
    }
    if (gap.name.empty()) return gap.failure;
    return {gap.failure.code, gap.name + ": " + gap.failure.reason};
}

// Decodes an LZX or Quantum folder's members with libmspack, each part once.
// Each folder gets a decompressor of its own, so folders can run side by side
// (the cabinet records are only read).
void TestWithMspack(const std::vector<mscabd_file*>& files, const std::vector<MemberVerdict*>& results) {
    Decompressor dec(0);
    if (dec.d == nullptr) {
        for (MemberVerdict* r : results) *r = MemberVerdict::Failed({}, {kNoHeapMemory, "out of memory"});
        return;
    }
    uint64_t decodedEnd = 0;
    Failure folderFailure;
    for (size_t i = 0; i < files.size(); ++i) {
        mscabd_file* file = files[i];
        if (folderFailure.code != kOk) {
            *results[i] =
                MemberVerdict::Failed({}, {folderFailure.code, folderFailure.reason + " (earlier in its folder)"});
            continue;
        }
        const uint64_t end = static_cast<uint64_t>(file->offset) + file->length;
        if (end <= decodedEnd) continue;
        // Only the part not yet decoded; the rest was checked with an earlier file.
        mscabd_file part = *file;
        part.next = nullptr;
        part.offset = static_cast<unsigned int>(std::max<uint64_t>(file->offset, decodedEnd));
        part.length = static_cast<unsigned int>(end - part.offset);
        const int err = dec.d->extract(dec.d, &part, kSinkName);
        if (err != MSPACK_ERR_OK) {
            folderFailure = FromMspackError(err);
            *results[i] = MemberVerdict::Failed({}, folderFailure);
        } else {
            decodedEnd = end;
        }
    }
}

// Every member of one folder (given in offset order); results in that order.
std::vector<MemberVerdict> TestFolder(const SetFolder& folder, const std::vector<mscabd_file*>& files) {
    std::vector<MemberVerdict> results(files.size());
    const int method = MSCABD_COMP_METHOD(folder.type);
    if (method > MSCAB_COMP_LZX) {
        for (MemberVerdict& r : results) r = MemberVerdict::Failed({}, kMethod);
        return results;
    }
    if (folder.startsIn != nullptr) {
        const Failure f = GapFailure(*folder.startsIn, "starts in ");
        for (MemberVerdict& r : results) r = Unreached(f);
        return results;
    }
    uint64_t available = UINT64_MAX;
    if (folder.goesOnIn != nullptr) available = AvailableOutput(folder.segments);
    std::vector<mscabd_file*> decodable;
    std::vector<MemberVerdict*> decodableResults;
    for (size_t i = 0; i < files.size(); ++i) {
        const uint64_t end = static_cast<uint64_t>(files[i]->offset) + files[i]->length;
        if (files[i]->length > 0 && end > available) {
            const Failure f = GapFailure(*folder.goesOnIn, "goes on in ");
            results[i] = Unreached(f);
        } else {
            decodable.push_back(files[i]);
            decodableResults.push_back(&results[i]);
        }
    }
    if (method == MSCAB_COMP_NONE || method == MSCAB_COMP_MSZIP) {
        std::vector<Span> spans;
        for (mscabd_file* f : decodable) spans.push_back({f->offset, f->length});
        const std::vector<Failure> got = TestPlainFolder(static_cast<uint16_t>(method), folder.segments, spans);
        for (size_t i = 0; i < got.size(); ++i) {
            if (got[i].code != kOk) *decodableResults[i] = MemberVerdict::Failed({}, got[i]);
        }
    } else {
        TestWithMspack(decodable, decodableResults);
    }
    return results;
}

// What concerns the whole set, given in every cabinet's part: a missing
// neighbour, or a file of its name that is no cabinet, is noted; one found
// damaged fails the set even when no member continues into it.
std::vector<PartLine> SetLines(const SetEnds& ends) {
    std::vector<PartLine> lines;
    for (const std::optional<Gap>* g : {&ends.before, &ends.after}) {
        if (!*g) continue;
        const std::string which = g == &ends.before ? "previous cabinet of the set" : "next cabinet of the set";
        const std::string name = NameText((*g)->name);
        switch ((*g)->kind) {
            case Gap::Kind::NotFound:
                lines.push_back({PartLine::Tag::Note, false, kOk, "", name + ", the " + which + ", not found"});
                break;
            case Gap::Kind::NotACabinet:
                lines.push_back({PartLine::Tag::Note, false, kOk, "", name + ", the " + which + ", is not a cabinet"});
                break;
            case Gap::Kind::Broken:
                lines.push_back(
                    {PartLine::Tag::Error, false, (*g)->failure.code, name, which + ": " + (*g)->failure.reason});
                break;
        }
    }
    return lines;
}

// Tests a whole set once and splits the verdict by cabinet: each gets the
// members its own file records list (a member that runs over several
// cabinets is in each of them). Members are taken folder by folder in offset
// order, so each folder is decoded once from its start to its end and
// overlapping files never make the decoder start over. Folders are
// independent and run side by side; the lines and the first failure are
// those of the one-thread walk.
SetResult TestSet(const SetEnds& ends, unsigned threads, FileShelf& shelf) {
    SetResult out;
    const std::vector<PartLine> setLines = SetLines(ends);
    for (mscabd_cabinet* c = ends.head; c != nullptr; c = c->nextcab) out.parts.push_back({setLines, {}});
    std::optional<Plan> plan = PlanFolders(ends, shelf);
    if (!plan) {
        // libmspack read these records; our own reading disagreeing means damage it let pass.
        for (CabinetPart& p : out.parts) {
            p.lines.push_back(
                {PartLine::Tag::Error, false, kBrokenHeader, NameText(ends.head->filename), "headers broken"});
        }
        return out;
    }
    const std::vector<SetFolder>& folders = plan->folders;
    std::map<const mscabd_folder*, size_t> folderIndex;
    for (size_t i = 0; i < folders.size(); ++i) folderIndex.emplace(folders[i].folder, i);
    std::vector<Member> members;
    uint64_t bytes = 0;
    for (mscabd_file* f = ends.head->files; f != nullptr; f = f->next) {
        const auto it = folderIndex.find(f->folder);
        members.push_back({f, it != folderIndex.end() ? it->second : folders.size()});
        bytes += f->length;
    }
    std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
        return a.folder != b.folder ? a.folder < b.folder : a.file->offset < b.file->offset;
    });
    // Members [begin, end) of one folder each.
    std::vector<std::pair<size_t, size_t>> groups;
    for (size_t begin = 0; begin < members.size();) {
        size_t end = begin;
        while (end < members.size() && members[end].folder == members[begin].folder) ++end;
        groups.push_back({begin, end});
        begin = end;
    }
    std::vector<MemberVerdict> results(members.size());
    const std::function<std::vector<MemberVerdict>(size_t)> test = [&](size_t g) {
        const auto [begin, end] = groups[g];
        if (members[begin].folder >= folders.size()) {
            return std::vector<MemberVerdict>(end - begin, MemberVerdict::Failed({}, kMethod));
        }
        std::vector<mscabd_file*> files;
        for (size_t i = begin; i < end; ++i) files.push_back(members[i].file);
        return TestFolder(folders[members[begin].folder], files);
    };
    const std::function<bool(size_t, std::vector<MemberVerdict>&)> take = [&](size_t g,
                                                                              std::vector<MemberVerdict>& got) {
        std::move(got.begin(), got.end(), results.begin() + static_cast<ptrdiff_t>(groups[g].first));
        return true;
    };
    const unsigned n = threads > 0 ? threads : MemberThreads(bytes, groups.size());
    TestMembersInOrder<std::vector<MemberVerdict>>(groups.size(), n, test, take);

    // Each member's result by where its bytes are: records of the same
    // member in several cabinets find the one result.
    std::map<std::tuple<size_t, uint64_t, uint64_t>, size_t> byPlace;
    for (size_t i = 0; i < members.size(); ++i) {
        byPlace.emplace(std::tuple{members[i].folder, members[i].file->offset, members[i].file->length}, i);
    }
    for (size_t k = 0; k < out.parts.size(); ++k) {
        struct Own {
            size_t folder;
            const FileRecord* record;
        };
        std::vector<Own> own;
        for (const FileRecord& r : plan->layouts[k].files) {
            own.push_back({FolderOfFile(*plan, k, r.folderIndex).value_or(folders.size()), &r});
        }
        std::stable_sort(own.begin(), own.end(), [](const Own& a, const Own& b) {
            return a.folder != b.folder ? a.folder < b.folder : a.record->offset < b.record->offset;
        });
        std::vector<PartLine>& lines = out.parts[k].lines;
        std::vector<uint32_t>& readFrom = out.parts[k].readFrom;
        for (const Own& o : own) {
            if (o.folder >= folders.size()) continue;
            readFrom.insert(readFrom.end(), folders[o.folder].cabinets.begin(), folders[o.folder].cabinets.end());
        }
        std::sort(readFrom.begin(), readFrom.end());
        readFrom.erase(std::unique(readFrom.begin(), readFrom.end()), readFrom.end());
        for (const Own& o : own) {
            const std::string name = NameText(o.record->name);
            const auto it = byPlace.find({o.folder, o.record->offset, o.record->size});
            if (it == byPlace.end()) {
                // A record libmspack did not take as it stands.
                lines.push_back({PartLine::Tag::Error, true, kBrokenHeader, name, "headers broken"});
                continue;
            }
            const MemberVerdict& r = results[it->second];
            switch (r.kind) {
                case MemberVerdict::Kind::Ok:
                    lines.push_back({PartLine::Tag::Ok, true, kOk, name,
                                     std::string(MethodName(folders[o.folder].type)) + ", " +
                                         std::to_string(o.record->size) + " bytes"});
                    break;
                case MemberVerdict::Kind::Skipped:
                    lines.push_back({PartLine::Tag::Skip, true, kOk, name, r.failure.reason});
                    break;
                case MemberVerdict::Kind::Failed:
                    lines.push_back({PartLine::Tag::Error, true, r.failure.code, name, r.failure.reason});
                    break;
            }
        }
    }
    return out;
}

// One cabinet's part of a set's verdict, as lines of the report.
void Render(const CabinetPart& part, MemberTally& tally) {
    for (const PartLine& l : part.lines) {
        if (l.member) {
            switch (l.tag) {
                case PartLine::Tag::Ok: tally.take(MemberVerdict::Ok(l.name, l.text)); break;
                case PartLine::Tag::Skip: tally.take(MemberVerdict::Skipped(l.name, l.text)); break;
                case PartLine::Tag::Error: tally.take(MemberVerdict::Failed(l.name, {l.code, l.text})); break;
                case PartLine::Tag::Note: tally.note(l.text); break;
            }
            continue;
        }
        switch (l.tag) {
            case PartLine::Tag::Error: tally.fault(l.name, {l.code, l.text}); break;
            case PartLine::Tag::Skip: tally.skipped(l.name, l.text); break;
            case PartLine::Tag::Ok:
            case PartLine::Tag::Note: tally.note(l.text); break;
        }
    }
}

// What the set's verdict is made from, for the store; nothing when it
// cannot be kept (a file gone already, or a set that looks different from
// another of its cabinets).
std::optional<SetStamp> StampOf(const SetEnds& ends, const std::string& path) {
    SetStamp stamp;
    for (mscabd_cabinet* c = ends.head; c != nullptr; c = c->nextcab) {
        const std::optional<FileKey> key = KeyOf(c->filename);
        if (!key) return std::nullopt;
        stamp.cabinets.push_back({c->filename, *key});
    }
    for (const std::optional<Gap>* g : {&ends.before, &ends.after}) {
        if (!*g || (*g)->path.empty()) continue;
        const std::optional<FileKey> key = KeyOf((*g)->path);
        if (!key) return std::nullopt;
        stamp.others.push_back({(*g)->path, *key});
    }
    if (ends.listed) {
        const std::string dir = DirectoryOf(path);
        const std::optional<FileKey> key = KeyOf(dir);
        if (!key) return std::nullopt;
        stamp.directories.push_back({dir, *key});
    }
    if (!LinksBothWays(ends)) return std::nullopt;
    return stamp;
}

}  // namespace

bool Recognise(const std::string& path) {
    FileShelf shelf;
    const FileReader* file = shelf.open(path);
    if (file == nullptr) return false;
    // Only the file's own cabinet: not one stored inside another format's archive.
    if (const ArchiveKind outer = FindOuterArchive(*file).kind;
        outer != ArchiveKind::Cab && outer != ArchiveKind::None) {
        return false;
    }
    Decompressor dec(file->size(), &shelf);
    if (dec.d == nullptr) return false;
    // Each cabinet search() keeps has passed libmspack's header checks.
    Opened o = OpenCabinets(dec.d, path, false);
    if (o.cab == nullptr) return false;
    dec.d->close(dec.d, o.cab);
    return true;
}

namespace {

int32_t Run(const std::string& path, std::string& out, unsigned threads, bool useStore) {
    MemberTally tally(out, "CAB");
    // Another cabinet of the same set has been tested a moment ago.
    if (std::optional<StoredPart> stored = useStore ? FindStoredPart(path) : std::nullopt) {
        Render(stored->set->parts[stored->part], tally);
        return tally.finish();
    }
    auto fail = [&](const Failure& f) { return tally.archiveFailure(f); };
    // Each file is opened and read once, whoever reads it.
    FileShelf shelf;
    const FileReader* file = shelf.open(path);
    if (file == nullptr) return fail(kNoFile);
    // As recognition: a cabinet stored inside another format's archive is not the file's.
    if (const ArchiveKind outer = FindOuterArchive(*file).kind;
        outer != ArchiveKind::Cab && outer != ArchiveKind::None) {
        return fail({kNoCabinet.code, std::string(kNoCabinet.reason) + OwnArchiveNote(outer)});
    }
    Decompressor dec(file->size(), &shelf);
    if (dec.d == nullptr) return fail({kNoHeapMemory, "out of memory"});
    Opened o = OpenCabinets(dec.d, path, false);
    if (o.cab == nullptr) return fail(o.failure);
    // Only a plain cabinet file is kept: its set's other cabinets are plain files too.
    const bool plain = o.cab->next == nullptr && o.cab->base_offset == 0;
    std::deque<std::string> neighbourPaths;  // outlive every cabinet that names them
    std::vector<SetEnds> sets;
    for (mscabd_cabinet* cab = o.cab; cab != nullptr; cab = cab->next) {
        sets.push_back(BuildSet(dec.d, neighbourPaths, cab));
    }
    mscabd_cabinet* cab = o.cab;
    for (const SetEnds& set : sets) {
        // Kept for the set's other cabinets; a lone cabinet has none to ask.
        const bool keep = plain && useStore && set.head->nextcab != nullptr;
        std::optional<SetStamp> stamp;
        if (keep) stamp = StampOf(set, path);  // before the files are read, so a change meanwhile shows
        auto result = std::make_shared<const SetResult>(TestSet(set, threads, shelf));
        size_t part = 0;
        for (mscabd_cabinet* c = set.head; c != nullptr && c != cab; c = c->nextcab) ++part;
        Render(result->parts[part], tally);
        if (stamp) StoreSet(std::move(*stamp), std::move(result));
        cab = cab->next;
    }
    dec.d->close(dec.d, o.cab);
    // Members that could not be reached count as skipped files.
    return tally.finish();
}

}  // namespace

int32_t TestWithThreads(const std::string& path, std::string& report, unsigned threads) {
    return Run(path, report, threads, false);
}

int32_t Test(const std::string& path, std::string& report) { return Run(path, report, 0, true); }

}  // namespace tessel::arc::cab
