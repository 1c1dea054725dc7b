// A module's failure: the result code Main returns and the reason its report
// gives, carried up as a value to where the report is written.
#pragma once

#include <cstdint>
#include <string>

#include "archivers/result_codes.h"

namespace tessel::arc {

struct Failure {
    int32_t code = kOk;
    std::string reason;
};

// The reason every module gives when the archive file cannot be opened.
inline constexpr char kCannotOpenReason[] = "cannot open the file";

}  // namespace tessel::arc
