// Fuzz target: any bytes as a tar family file, recognised and tested.
#include <cstddef>
#include <cstdint>
#include <string>

#include "archivers/fuzz/fuzz_file.h"
#include "archivers/tar/tar_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tessel::arc::FuzzFile file(data, size);
    if (file.path().empty()) return 0;
    (void)tessel::arc::tar::Recognise(file.path());
    std::string report;
    (void)tessel::arc::tar::Test(file.path(), report);
    return 0;
}
