// Our own walk over a tar archive's bytes as they are decoded, fed in pieces
// of any size: every header's checksum and fields, GNU long names and links,
// pax extended headers, the GNU sparse forms (old GNU headers, pax 0.0, 0.1
// and 1.0), each member's data length, and the two end blocks.
#pragma once

#include <cstdint>
#include <string>

#include "archivers/kit/failure.h"
#include "archivers/kit/member_tally.h"
#include <vector>

#include "archivers/tar/stream_input.h"
#include "archivers/tar/tar_header.h"

namespace tessel::arc::tar {

// One line of the walk's report, kept until the stream's own verdict is known:
// a damaged stream feeds the walk garbage, and only the stream's fault is told then.
struct WalkLine {
    MemberVerdict verdict;
    bool member = true;  // false: a fault of the archive's structure, not a member
};

class TarWalk : public Sink {
public:
    void take(const uint8_t* data, size_t n) override;
    // The decoded bytes have ended; complete says whether the stream did
    // (else its decoder stopped on a fault it reports itself).
    void finish(bool complete);

    int members() const { return members_; }
    const Failure& first() const { return first_; }
    // The member being read, for a fault of the stream found there.
    std::string current() const;
    // The notes the walk leaves (bytes after the end blocks); empty when none.
    const std::string& note() const { return note_; }
    const std::vector<WalkLine>& lines() const { return lines_; }
    // Members found whole beyond the lines kept (a report shows far fewer anyway).
    uint64_t unlisted() const { return unlisted_; }

private:
    enum class State { Header, Data, Extended, SparseExtension, SecondEnd, AfterEnd, Stopped };

    void headerBlock(const uint8_t* b);
    void sparseExtensionBlock(const uint8_t* b);
    void extendedDone();
    void beginData();
    void dataDone();
    bool sparseMapFromPax(std::string& why);
    bool sparseMapFromData(bool last, std::string& why);
    bool checkSparse(uint64_t stored, std::string& why);
    void fail(const std::string& name, Failure f, bool member = true);
    void ok(const std::string& name, std::string detail);
    void stop(Failure f);

    std::vector<WalkLine> lines_;
    uint64_t unlisted_ = 0;
    State state_ = State::Header;
    uint8_t block_[kBlock];
    size_t have_ = 0;        // bytes of block_ filled
    uint64_t offset_ = 0;    // decoded bytes taken so far
    uint64_t headerAt_ = 0;  // offset of the header being read
    uint64_t left_ = 0;      // data and padding still to pass
    uint64_t dataLeft_ = 0;  // data (without padding) still to pass
    int members_ = 0;
    Failure first_;
    std::string note_;
    uint64_t afterEnd_ = 0;  // bytes after the end blocks
    bool afterEndNonZero_ = false;

    // The extended headers read for the next member.
    char extendedType_ = 0;
    std::string extended_;  // content of the extended header being read
    std::string longName_, longLink_;
    bool haveLongName_ = false;
    std::vector<std::pair<std::string, std::string>> pax_;  // records for the next member

    // The member whose data is being read.
    std::string name_;
    char type_ = 0;
    uint64_t size_ = 0;
    SparseMap sparse_;
    bool isSparse_ = false;
    uint64_t realSize_ = 0;
    bool mapInData_ = false;     // pax sparse 1.0: the map opens the data
    std::string mapText_;        // its bytes so far
    uint64_t mapBytes_ = 0;      // the map's blocks, once read
    bool memberFailed_ = false;  // its error is reported already
};

}  // namespace tessel::arc::tar
