// Fuzz target: any bytes as an ARJ archive, recognised and tested.
#include <cstddef>
#include <cstdint>
#include <string>

#include "archivers/arj/arj_check.h"
#include "archivers/fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tessel::arc::FuzzFile file(data, size);
    if (file.path().empty()) return 0;
    (void)tessel::arc::arj::Recognise(file.path());
    std::string report;
    (void)tessel::arc::arj::Test(file.path(), report);
    return 0;
}
