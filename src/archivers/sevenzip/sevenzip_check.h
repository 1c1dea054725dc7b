// Recognising and testing 7z archives: plain, behind a self-extracting stub,
// or split into name.7z.001, name.7z.002, ...
#pragma once

#include <cstdint>
#include <string>

namespace tessel::arc::sevenzip {

bool Recognise(const std::string& path);

// Tests every file's data against its CRC, and every header; appends the
// member report. Returns the first failure's code, else the number of files
// that could not be reached, else 0.
int32_t Test(const std::string& path, std::string& report);

}  // namespace tessel::arc::sevenzip
