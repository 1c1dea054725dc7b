// CAB checking on libmspack: recognition (also inside a self-extracting
// executable) and the full test that decodes every file of every folder into
// a sink that discards it.
#pragma once

#include <cstdint>
#include <string>

namespace tessel::arc::cab {

bool Recognise(const std::string& path);
int32_t Test(const std::string& path, std::string& report);

}  // namespace tessel::arc::cab
