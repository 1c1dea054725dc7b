// Testing one member: its local header, then its data decoded to the end and
// checked against the CRC-32 and size its header records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archivers/codecs/fast_inflate.h"
#include "archivers/kit/member_tally.h"
#include "archivers/zip/archive_bytes.h"
#include "archivers/zip/central_directory.h"
#include "archivers/zip/failures.h"

namespace tessel::arc::zip {

// What one thread needs to test members: fixed buffers, so memory stays
// bounded whatever the member sizes.
struct MemberTester {
    Inflater inflater;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
    unsigned threads = 1;  // threads one member's decoder may use
};

// Skipped when its bytes are in a part of the set that is missing.
MemberVerdict TestMember(MemberTester& t, const ArchiveBytes& bytes, const Entry& entry);

}  // namespace tessel::arc::zip
