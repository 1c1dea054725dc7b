// RAR checking: recognition (also inside a self-extracting executable) and
// the full test of the volume's whole set, RAR 1.5 to 4 and RAR 5, every
// member's data checked against the hash its header declares.
#pragma once

#include <cstdint>
#include <string>

namespace tessel::arc::rar {

bool Recognise(const std::string& path);
// The test; a volume whose set was tested a moment ago is answered from that
// test (rar_set_cache.h).
int32_t Test(const std::string& path, std::string& report);
// Test with a set number of threads (0: the module's rule), always afresh.
int32_t TestWithThreads(const std::string& path, std::string& report, unsigned threads);

}  // namespace tessel::arc::rar
