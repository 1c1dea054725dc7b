// The member test: a member's data, from however many volumes hold it,
// checked against the hash its own header declares (CRC-32, or BLAKE2sp in
// RAR 5), over the bytes we read (stored members) or the bytes libarchive's
// decoder hands back (compressed ones). libarchive is given a small archive
// we build from our walker's headers, so volumes, a missing neighbour or
// damage elsewhere in the file never reach it.
#pragma once

#include <string>
#include <vector>

#include "archivers/kit/failure.h"
#include "archivers/kit/file_reader.h"
#include "archivers/rar/rar_headers.h"

namespace tessel::arc::rar {

// One member's parts, one per volume, in order; the last part's header
// describes the whole member.
struct MemberData {
    struct Part {
        const FileReader* file = nullptr;
        const Entry* entry = nullptr;
    };
    std::vector<Part> parts;
    const Entry& last() const { return *parts.back().entry; }
};

// Each part but the last declares the hash of its own packed bytes: checked
// here without decoding. kOk when they match.
Failure CheckPartHashes(const MemberData& m);

// RAR 5's quick open data (a stored service header "QO"): copies of the
// archive's headers, each with its CRC-32 and the distance back to the header
// it copies. Each record's CRC, and its copy against the header itself.
Failure TestQuickOpen(const FileReader& file, const Entry& qo);

// A stored member, read by us.
Failure TestStored(const MemberData& m);

// Compressed members that share one dictionary (a solid run), or a single
// one, decoded in order; one failure (kOk when it passed) per member.
std::vector<Failure> DecodeRun(Generation g, const std::vector<const MemberData*>& run);

}  // namespace tessel::arc::rar
