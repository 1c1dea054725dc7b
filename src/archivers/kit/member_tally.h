// One member's verdict, and the tally that turns an archive's verdicts into
// its report and the code Main returns. Every module walks its own members
// and hands each verdict here; how a verdict becomes a line, which failure
// decides the code and how skipped members count is decided once, here.
//
//   MemberTally tally(text, "XYZ");
//   if (!file.open(path)) return tally.archiveFailure({kCannotOpen, kCannotOpenReason});
//   TestMembers(tally, members.size(), MemberThreads(bytes, members.size()),
//               [&](size_t i) { return CheckMember(members[i]); });
//   if (headerBroken) tally.fault("(header at offset 123)", {kBrokenHeader, "broken header"});
//   return tally.finish();
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "archivers/kit/failure.h"
#include "archivers/kit/member_pool.h"
#include "archivers/kit/member_report.h"
#include "archivers/result_codes.h"

namespace tessel::arc {

// What testing one member found. Made on whichever thread tested it, so it
// owns its texts.
struct MemberVerdict {
    enum class Kind { Ok, Failed, Skipped };
    Kind kind = Kind::Ok;
    std::string name;    // as the report shows it (NameText)
    std::string detail;  // Ok: what its line says in brackets ("stored, 3 bytes")
    Failure failure;     // Failed: the code and reason; Skipped: the reason why its data was not reached
    std::string note;    // a remark for the report after the member's line that is no failure

    static MemberVerdict Ok(std::string name, std::string detail) {
        return {Kind::Ok, std::move(name), std::move(detail), {}, {}};
    }
    static MemberVerdict Failed(std::string name, Failure f) {
        return {Kind::Failed, std::move(name), {}, std::move(f), {}};
    }
    static MemberVerdict Skipped(std::string name, std::string reason) {
        return {Kind::Skipped, std::move(name), {}, {kOk, std::move(reason)}, {}};
    }
    // A failure with code kOk is no failure: the member is OK with `detail`.
    static MemberVerdict Of(std::string name, Failure f, std::string detail) {
        if (f.code == kOk) return Ok(std::move(name), std::move(detail));
        return Failed(std::move(name), std::move(f));
    }
};

// The report and code of one archive test. Members are counted as they are
// taken; lines about the archive itself (faults, notes) are not members.
class MemberTally {
public:
    MemberTally(std::string& text, std::string_view format) : report_(text), format_(format) {}
    MemberTally(const MemberTally&) = delete;
    MemberTally& operator=(const MemberTally&) = delete;

    // One member: its line, counted.
    void take(const MemberVerdict& v) {
        ++members_;
        switch (v.kind) {
            case MemberVerdict::Kind::Ok: report_.ok(v.name, v.detail); break;
            case MemberVerdict::Kind::Skipped: report_.skip(v.name, v.failure.reason); break;
            case MemberVerdict::Kind::Failed: fail(v.name, v.failure); break;
        }
        if (!v.note.empty()) report_.note(v.note);
    }
    // A failure of the archive's structure rather than of one member (a broken
    // directory, a header where the walk had to stop): a line, not a member.
    void fault(std::string_view where, const Failure& f) { fail(where, f); }
    // Data of the archive's that could not be reached (a part of a set that
    // is missing): a line, not a member; it counts as `members` skipped
    // members when they could not even be named.
    void skipped(std::string_view where, std::string_view reason, int members = 1) {
        report_.skip(where, reason, members);
    }
    void note(std::string_view text) { report_.note(text); }
    // A line of the report's own that no verdict makes ("VOLUME name").
    void raw(std::string_view line) { report_.text() += line; }

    // The whole archive failed before any member was reached (it cannot be
    // opened, is not of the format, its first header is broken): the one
    // "(archive)" line and a summary of no members. Returns the code to give.
    int32_t archiveFailure(const Failure& f) {
        report_.archiveFailure(format_, f.reason);
        return f.code;
    }
    // The summary line; returns the code Main gives: the first failure's,
    // else the number of skipped members (at most kMostSkipped), else 0.
    int32_t finish() { return finish(members_); }
    // As finish(), for an archive whose directory counts its members though
    // not every one was taken.
    int32_t finish(int members) {
        report_.summary(format_, members);
        if (first_ != kOk) return first_;
        return std::min(report_.skipped(), static_cast<int>(kMostSkipped));
    }

    int members() const { return members_; }
    int32_t firstCode() const { return first_; }
    bool failed() const { return first_ != kOk; }

private:
    void fail(std::string_view name, const Failure& f) {
        report_.error(name, f.reason);
        if (first_ == kOk) first_ = f.code;
    }

    MemberReport report_;
    std::string format_;
    int members_ = 0;
    int32_t first_ = kOk;
};

// Tests members [0, count) on up to `threads` threads (the member pool) and
// takes each verdict into the tally in member order, so the report and the
// first failure are those of a walk on one thread. `test` runs on any of the
// threads and must only read what the members share.
inline void TestMembers(MemberTally& tally, size_t count, unsigned threads,
                        const std::function<MemberVerdict(size_t)>& test) {
    TestMembersInOrder<MemberVerdict>(count, threads, test, [&](size_t, MemberVerdict& v) {
        tally.take(v);
        return true;
    });
}

}  // namespace tessel::arc
