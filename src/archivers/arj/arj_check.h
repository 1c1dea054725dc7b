// Recognising and testing ARJ archives, plain or behind a self-extracting stub,
// and following the later volumes of a multi-volume set.
#pragma once

#include <cstdint>
#include <string>

namespace tessel::arc::arj {

bool Recognise(const std::string& path);

// Tests every member (and every later volume that exists); appends the member
// report. Returns the first failure's code, or 0.
int32_t Test(const std::string& path, std::string& report);

// The file name of the volume after volume number index (0 is the .arj itself):
// the extension's first letter and two digits ("x.arj" -> "x.a01").
std::string NextVolumeName(const std::string& first, int index);

}  // namespace tessel::arc::arj
