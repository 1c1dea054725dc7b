// Recognising and testing tar archives, plain or compressed (gzip, bzip2, xz,
// zstd, lz4, lzip), and single files compressed by those.
#pragma once

#include <cstdint>
#include <string>

namespace tessel::arc::tar {

bool Recognise(const std::string& path);

// Reads the compressed stream to its very end with its own checks, walks the
// tar archive inside (or counts the single file), and appends the member
// report. Returns the first failure's code, or 0.
int32_t Test(const std::string& path, std::string& report);

// Whether the file's name says it holds a tar archive (.tar, .tgz, .tar.xz, ...).
bool NameSaysTar(const std::string& path);

}  // namespace tessel::arc::tar
