// Damaged input must never crash or hang the CAB checker.
#include <cstddef>
#include <cstdint>
#include <string>

#include "archivers/fuzz/fuzz_file.h"
#include "archivers/cab/cab_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tessel::arc::FuzzFile file(data, size);
    if (file.path().empty()) return 0;
    std::string report;
    tessel::arc::cab::Recognise(file.path());
    tessel::arc::cab::Test(file.path(), report);
    return 0;
}
