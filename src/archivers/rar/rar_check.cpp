/*
 * Tests a RAR archive's whole volume set and writes the report for the volume asked about. Run
 * finds the RAR signature through the outer-archive locator and opens the set. PlanMembers then
 * gives each member a Plan from its headers, and Tasks groups the members to test into tasks, a
 * solid run sharing one task. TestSet runs the tasks, lets its take callback write each verdict
 * back into the member's Work, then builds one list of report lines per volume, and Render feeds
 * the checked volume's list to a MemberTally. Test keeps the report of a multi-volume set so that
 * a later call for another of its volumes is answered from that report.
 */
#include "archivers/rar/rar_check.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "archivers/kit/member_pool.h"
#include "archivers/kit/member_tally.h"
#include "archivers/kit/name_text.h"
#include "archivers/kit/outer_archive.h"
#include "archivers/kit/thread_budget.h"
#include "archivers/rar/rar_decode.h"
#include "archivers/rar/rar_set.h"
#include "archivers/rar/rar_set_cache.h"

namespace tessel::arc::rar {

namespace {

// Indexed by method numbers 1 to 5 in Detail; a member reaches that lookup only with an Ok line,
// which needs either Undecodable to have passed its method as 0 to 5 or a Directory plan, which
// Detail answers before indexing.
constexpr const char* kMethodNames[] = {"stored", "fastest", "fast", "normal", "good", "best"};

// What is done with each member.
enum class Plan : uint8_t { Directory, Stored, Decode, Done };

// One member's state through the test: PlanMembers sets plan or failure from the headers, Tasks
// may turn a Decode into Done with a verdict inherited from its solid run, and TestSet's take
// callback overwrites failure with the test's verdict and sets Done.
struct Work {
    Plan plan = Plan::Done;
    Failure failure;  // for Done: the verdict already known
    // A skipped member is reported as Skip with failure.reason as its text, its code left at kOk.
    bool skipped = false;
    // Every part of the member across its volumes, in order; the last part's entry is the header
    // taken to describe the whole member.
    MemberData data;
};

// Whether the member's data is in a form libarchive decodes correctly.
std::optional<Failure> Undecodable(const Entry& e, Generation g) {
    // Only method numbers 0 to 5 have names in kMethodNames, so any other is reported here instead
    // of being looked up.
    if (e.method < 0 || e.method > 5) return Failure{kUnsupportedMethod, "unknown method " + std::to_string(e.method)};
    // Stored data is hashed directly, so no version check applies to it.
    if (e.method == 0) return std::nullopt;
    // For RAR 1.5 to 4, compressed data goes to libarchive only when its version field is 29 or
    // 36; every other version is reported as unsupported rather than decoded.
    if (g == Generation::Rar4 && e.version != 29 && e.version != 36) {
        return Failure{kUnsupportedMethod, VersionName(e, g) + " compression, not decoded here"};
    }
    // For RAR 5, only version 0 goes to the decoder.
    if (g == Generation::Rar5 && e.version != 0) {
        return Failure{kUnsupportedMethod, VersionName(e, g) + " compression, not decoded here"};
    }
    return std::nullopt;
}

// The Ok line's text. A link with no packed data reads only as link; a method 3 member of 1000
// bytes with a BLAKE2sp hash reads as VersionName's text followed by "normal, 1000 bytes,
// BLAKE2sp".
std::string Detail(const Entry& e, Generation g) {
    if (e.directory) return "directory";
    if (e.link && e.packedSize == 0) return "link";
    std::string d = e.method == 0 ? "stored" : VersionName(e, g) + " " + kMethodNames[e.method];
    d += ", " + std::to_string(e.unpackedSize) + " bytes";
    if (e.hasBlake) d += ", BLAKE2sp";
    return d;
}

// Plans each member: what is known from the headers alone, what is read by
// us, what goes to the decoder.
std::vector<Work> PlanMembers(const VolumeSet& set, Generation g) {
    // One Work per set member, in the order of set.members; TestSet relies on this when it takes
    // set.members[i] for work[i].
    std::vector<Work> work;
    for (const SetMember& m : set.members) {
        Work w;
        bool cut = false, encrypted = false, headerBroken = false;
        // The cut, encrypted and header-damage flags hold for the member when any one of its parts
        // has them.
        for (const SetMember::Part& p : m.parts) {
            const SetVolume& sv = set.volumes[p.volume];
            const Entry& e = sv.volume.entries[p.entry];
            w.data.parts.push_back({sv.file.get(), &e});
            cut = cut || e.cut;
            encrypted = encrypted || e.encrypted;
            headerBroken = headerBroken || e.headerBroken;
        }
        // The last part's header decides whether the member is a directory or link, and gives its
        // method and version.
        const Entry& last = w.data.last();
        // The chain sets priority: a damaged own header, then set-level breakage, an unreached
        // part, encryption, directory or empty link, truncation, unsupported method. An encrypted
        // member that is also cut short is reported as needing the password.
        if (headerBroken) {
            w.failure = {kHeaderChecksum, "header checksum error (its own header is damaged)"};
        } else if (m.broken.code != kOk) {
            w.failure = m.broken;
        } else if (!m.unreachable.empty()) {
            // Unreachable members are skipped, not failed: only the reason is kept and the code
            // stays kOk.
            w.skipped = true;
            w.failure.reason = m.unreachable;
        } else if (encrypted) {
            w.failure = {kPassword, "encrypted (its data needs the password)"};
        } else if (last.directory || (last.link && last.packedSize == 0)) {
            w.plan = Plan::Directory;
        } else if (cut) {
            w.failure = {kReadError, "data cut short (archive truncated)"};
        } else if (std::optional<Failure> f = Undecodable(last, g)) {
            w.failure = *f;
        } else {
            // Method 0 is hashed straight from the volumes; any other method goes to libarchive.
            w.plan = last.method == 0 ? Plan::Stored : Plan::Decode;
        }
        work.push_back(std::move(w));
    }
    return work;
}

// The tasks the members are tested in: a stored member alone, a compressed
// one alone, or a solid run of compressed members together.
std::vector<std::vector<size_t>> Tasks(std::vector<Work>& work) {
    // Each task is a list of indices into work in increasing order, so a solid run's members keep
    // archive order, which solid decoding needs.
    std::vector<std::vector<size_t>> tasks;
    std::optional<size_t> run;          // the task of the solid run the next solid member joins
    std::optional<size_t> brokenChain;  // a member before it in its run that could not be decoded
    for (size_t i = 0; i < work.size(); ++i) {
        Work& w = work[i];
        const Entry& first = *w.data.parts.front().entry;
        // A member counts as solid when its first or its last part carries the solid flag.
        const bool solid = first.solid || w.data.last().solid;
        if (w.plan == Plan::Decode) {
            // A solid member behind a compressed member that could not be tested is not decoded
            // but takes over that member's verdict. E.g. A decodes, B is encrypted, C is solid: A
            // opens task 0, B sets brokenChain and ends the run, and C is reported with B's
            // password failure plus "(earlier in its solid run)".
            if (solid && brokenChain) {
                const Work& b = work[*brokenChain];
                w.plan = Plan::Done;
                w.skipped = b.skipped;
                w.failure = b.skipped ? Failure{kOk, "its solid run goes through a member not reached"}
                                      : Failure{b.failure.code, b.failure.reason + " (earlier in its solid run)"};
                // run stays reset, so each later solid member also inherits the verdict until a
                // non-solid one opens a new task.
                continue;
            }
            if (solid && run) {
                tasks[*run].push_back(i);
            } else {
                // A non-solid member, or a solid one with no open run, opens a new task and a new
                // run and clears any broken chain.
                tasks.push_back({i});
                run = tasks.size() - 1;
                brokenChain.reset();
            }
        } else if (w.plan == Plan::Stored || w.plan == Plan::Directory) {
            // Stored and directory members get tasks of their own and leave run and brokenChain as
            // they are, so a stored member between two solid compressed members does not split
            // their run.
            tasks.push_back({i});
        } else if (!w.data.last().directory && w.data.last().method != 0) {
            // A compressed member not decoded: the run it belongs to cannot go on past it.
            if (!brokenChain) brokenChain = i;
            // Only the first such member is kept in brokenChain, so later inherited verdicts come
            // from the earliest break.
            run.reset();
        }
    }
    return tasks;
}

// Verdicts for one task, one per member in task order. Each member's earlier parts are hashed
// first, and a failure there stands in place of the decoding or stored verdict.
std::vector<Failure> RunTask(const std::vector<Work>& work, const std::vector<size_t>& task, Generation g) {
    const Work& w = work[task.front()];
    // A directory or empty-link task holds one member and reads nothing.
    if (w.plan == Plan::Directory) return {Failure{}};
    std::vector<const MemberData*> run;
    std::vector<Failure> out(task.size());
    std::vector<size_t> decode;
    for (size_t k = 0; k < task.size(); ++k) {
        out[k] = CheckPartHashes(work[task[k]].data);
        run.push_back(&work[task[k]].data);
    }
    // A stored task holds a single member; its data is hashed only when its earlier parts passed.
    if (w.plan == Plan::Stored) {
        if (out[0].code == kOk) out[0] = TestStored(w.data);
        return out;
    }
    // DecodeRun gives one verdict per member in run order; every member of the run is decoded,
    // including one whose part hash already failed.
    std::vector<Failure> decoded = DecodeRun(g, run);
    for (size_t k = 0; k < task.size(); ++k) {
        if (out[k].code == kOk) out[k] = decoded[k];
    }
    return out;
}

// What the report says of volume k and its set before the members.
std::vector<std::string> VolumeNotes(const VolumeSet& set, size_t k, Generation g) {
    const Volume& v = set.volumes[set.checked].volume;
    std::vector<std::string> notes;
    std::string kind = g == Generation::Rar5 ? "RAR 5 archive" : "RAR 1.5-4 archive";
    if (v.solid) kind += ", solid";
    if (v.locked) kind += ", locked";
    if (set.volumes.size() > 1) {
        kind += ", volume " + std::to_string(k + 1) + " of a set of " + std::to_string(set.volumes.size());
    }
    notes.push_back(kind);
    bool recovery = false, comment = false;
    // A recovery record or comment in any present volume is noted in every volume's part.
    for (const SetVolume& sv : set.volumes) {
        recovery = recovery || (sv.present() && sv.volume.recovery);
        comment = comment || (sv.present() && sv.volume.comment);
    }
    if (recovery) notes.push_back("recovery record present: damage may be repairable");
    if (comment) notes.push_back("archive comment present");
    if (v.authenticity) notes.push_back("authenticity information present (not verified)");
    // Set-wide notes are repeated in each volume's part.
    for (const std::string& n : set.notes) notes.push_back(n);
    return notes;
}

// Tests the whole set once and splits the verdict by volume: each volume's
// part lists the members with a part in it (a member over several volumes is
// in each), and what concerns the whole set.
SetReport TestSet(const VolumeSet& set, Generation g, unsigned threads) {
    std::vector<Work> work = PlanMembers(set, g);
    // Tasks reads the plans PlanMembers set and may change them, so planning comes first.
    std::vector<std::vector<size_t>> tasks = Tasks(work);
    // Total packed bytes over all parts; with threads at 0, this and the task count go to
    // MemberThreads to choose the thread count.
    uint64_t bytes = 0;
    for (const Work& w : work) {
        for (const MemberData::Part& p : w.data.parts) bytes += p.entry->packedSize;
    }
    const std::function<std::vector<Failure>(size_t)> test = [&](size_t t) { return RunTask(work, tasks[t], g); };
    // Stores each task's verdicts into its members' Work in task order and marks them Done; it
    // always returns true.
    const std::function<bool(size_t, std::vector<Failure>&)> take = [&](size_t t, std::vector<Failure>& got) {
        for (size_t k = 0; k < got.size(); ++k) {
            work[tasks[t][k]].failure = got[k];
            work[tasks[t][k]].plan = Plan::Done;
        }
        return true;
    };
    const unsigned n = threads > 0 ? threads : MemberThreads(bytes, tasks.size());
    TestMembersInOrder<std::vector<Failure>>(tasks.size(), n, test, take);

    // One list of lines per volume, each opening with that volume's notes.
    SetReport out;
    out.parts.resize(set.volumes.size());
    for (size_t k = 0; k < set.volumes.size(); ++k) {
        for (const std::string& note : VolumeNotes(set, k, g)) {
            out.parts[k].push_back({ReportLine::Tag::Note, false, kOk, "", note});
        }
    }
    // work[i] and set.members[i] are the same member, as PlanMembers builds work in set order.
    for (size_t i = 0; i < work.size(); ++i) {
        const Work& w = work[i];
        const std::string name = NameText(w.data.last().name);
        ReportLine line;
        line.member = true;
        line.name = name;
        // Skipped members report their reason with no error code; Ok members take Detail's text.
        if (w.skipped) {
            line.tag = ReportLine::Tag::Skip;
            line.text = w.failure.reason;
        } else if (w.failure.code != kOk) {
            line.tag = ReportLine::Tag::Error;
            line.code = w.failure.code;
            line.text = w.failure.reason;
        } else {
            line.tag = ReportLine::Tag::Ok;
            line.text = Detail(w.data.last(), g);
        }
        std::vector<size_t> in;
        for (const SetMember::Part& p : set.members[i].parts) in.push_back(p.volume);
        // std::unique drops only adjacent repeats, e.g. volumes 0, 0, 1 become 0, 1, so a member
        // with adjacent parts in one volume is listed there once.
        in.erase(std::unique(in.begin(), in.end()), in.end());
        for (size_t k : in) out.parts[k].push_back(line);
    }
    // After the members, each volume's part gets errors about the archive itself: encrypted
    // headers, RAR 5 service data, the volume's own failure, and every set fault, which is
    // repeated in each volume so whichever one is tested reports it.
    for (size_t k = 0; k < set.volumes.size(); ++k) {
        std::vector<ReportLine>& lines = out.parts[k];
        const SetVolume& sv = set.volumes[k];
        if (sv.present() && sv.volume.encryptedHeaders) {
            lines.push_back({ReportLine::Tag::Error, false, kPassword, "(archive)",
                             "headers encrypted (the members cannot be listed without the password)"});
        }
        if (sv.present() && g == Generation::Rar5) {
            // RAR 5 service data (comment, recovery record) declares its CRC-32
            // too; quick open data carries a CRC-32 per header it copies.
            for (const Entry& e : sv.volume.entries) {
                // Only whole service entries stored uncompressed in this volume are checked;
                // split, cut or compressed ones are passed over.
                if (!e.service || e.method != 0 || e.cut || e.splitBefore || e.splitAfter) continue;
                // Quick open data is checked against the headers it copies rather than hashed.
                if (e.name == "QO") {
                    if (Failure f = TestQuickOpen(*sv.file, e); f.code != kOk) {
                        lines.push_back({ReportLine::Tag::Error, false, f.code, "(quick open data)", f.reason});
                    }
                    continue;
                }
                // Service entries without a CRC-32 are not hashed.
                if (!e.hasCrc) continue;
                MemberData d;
                d.parts.push_back({sv.file.get(), &e});
                if (Failure f = TestStored(d); f.code != kOk) {
                    // "RR" and "CMT" get their own labels; any other service name is shown through
                    // NameText.
                    const std::string what = e.name == "RR"    ? "(recovery record)"
                                             : e.name == "CMT" ? "(archive comment)"
                                                               : "(service data " + NameText(e.name) + ")";
                    lines.push_back({ReportLine::Tag::Error, false, f.code, what, f.reason});
                }
            }
        }
        if (sv.present() && sv.volume.failure) {
            lines.push_back(
                {ReportLine::Tag::Error, false, sv.volume.failure->code, "(archive)", sv.volume.failure->reason});
        }
        for (const Failure& f : set.faults) {
            lines.push_back({ReportLine::Tag::Error, false, f.code, "(volume set)", f.reason});
        }
    }
    return out;
}

// Turns report lines into tally calls: a member Error becomes a failed verdict, a non-member Error
// an archive-level fault under its bracketed name.
void Render(const std::vector<ReportLine>& lines, MemberTally& tally) {
    for (const ReportLine& l : lines) {
        switch (l.tag) {
            case ReportLine::Tag::Ok: tally.take(MemberVerdict::Ok(l.name, l.text)); break;
            case ReportLine::Tag::Skip: tally.take(MemberVerdict::Skipped(l.name, l.text)); break;
            case ReportLine::Tag::Note: tally.note(l.text); break;
            case ReportLine::Tag::Error:
                if (l.member) {
                    tally.take(MemberVerdict::Failed(l.name, {l.code, l.text}));
                } else {
                    tally.fault(l.name, {l.code, l.text});
                }
                break;
        }
    }
}

// The file's own RAR archive: where it begins, and which format.
std::optional<std::pair<uint64_t, Generation>> OwnArchive(const FileReader& file, ArchiveKind& outer) {
    // outer is set on every call so Run can name another format the locator found; the signature
    // is looked for only when that format is RAR, starting one byte past the start it reports.
    const OuterArchive o = FindOuterArchive(file);
    outer = o.kind;
    if (o.kind != ArchiveKind::Rar) return std::nullopt;
    return FindSignature(file, o.start + 1);
}

int32_t Run(const std::string& path, std::string& out, unsigned threads, bool useStore) {
    MemberTally tally(out, "RAR");
    // A volume of a set tested and stored a moment ago is answered from that set's report,
    // rendering its own part without opening the file.
    if (useStore) {
        if (std::optional<StoredPart> stored = FindStoredPart(path)) {
            Render(stored->set->parts[stored->part], tally);
            return tally.finish();
        }
    }
    auto file = std::make_unique<FileReader>();
    if (!file->open(path)) return tally.archiveFailure({kCannotOpen, kCannotOpenReason});
    ArchiveKind outer = ArchiveKind::None;
    const std::optional<std::pair<uint64_t, Generation>> own = OwnArchive(*file, outer);
    if (!own) {
        // When the locator saw RAR but no signature was found, the message names no other format.
        const ArchiveKind other = outer == ArchiveKind::Rar ? ArchiveKind::None : outer;
        return tally.archiveFailure({kNotThisFormat, "not a RAR archive" + OwnArchiveNote(other)});
    }
    // The opened reader moves into the set.
    const VolumeSet set = OpenSet(path, std::move(file), own->first, own->second);
    // Held in a shared_ptr so StoreSet can keep the report for later calls on the set's other
    // volumes.
    auto result = std::make_shared<const SetReport>(TestSet(set, own->second, threads));
    // Only the checked volume's part goes into this report.
    Render(result->parts[set.checked], tally);
    // Only sets of several volumes are stored; a volume not present gets an empty path, so paths
    // keep the same positions as the report's parts.
    if (useStore && set.volumes.size() > 1) {
        std::vector<std::string> paths;
        for (const SetVolume& sv : set.volumes) paths.push_back(sv.present() ? sv.path : std::string());
        StoreSet(paths, result);
    }
    return tally.finish();
}

}  // namespace

// True only when the outer-archive locator finds RAR and a RAR signature follows; a file that
// cannot be opened gives false.
bool Recognise(const std::string& path) {
    FileReader file;
    if (!file.open(path)) return false;
    ArchiveKind outer = ArchiveKind::None;
    return OwnArchive(file, outer).has_value();
}

int32_t TestWithThreads(const std::string& path, std::string& report, unsigned threads) {
    // Never reads or fills the stored set reports.
    return Run(path, report, threads, false);
}

// Thread count from the module's rule, with stored reports both used and filled.
int32_t Test(const std::string& path, std::string& report) { return Run(path, report, 0, true); }

}  // namespace tessel::arc::rar
