// Damaged input must never crash or hang the ZIP checker.
#include <cstddef>
#include <cstdint>
#include <string>

#include "archivers/fuzz/fuzz_file.h"
#include "archivers/zip/zip_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tessel::arc::FuzzFile file(data, size);
    if (file.path().empty()) return 0;
    std::string report;
    tessel::arc::zip::Recognise(file.path());
    tessel::arc::zip::Test(file.path(), report);
    return 0;
}
