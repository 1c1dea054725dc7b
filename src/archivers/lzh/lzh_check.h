// Tests an LZH archive: walks its headers and decodes every member with
// our own -lh4- to -lh7- decoder or lhasa's raw decoders for the other
// methods, checking each member's CRC-16 ourselves.
#pragma once

#include <cstdint>
#include <string>

namespace tessel::arc::lzh {

// The full test: appends the member report and returns the code of the
// first failure in member order, or 0.
int32_t Test(const std::string& path, std::string& report);
// Whether the file is an LZH archive, plain or behind a self-extracting stub.
bool Recognise(const std::string& path);

}  // namespace tessel::arc::lzh
