// Damaged input must never crash or hang the RAR checker (walker, set and module).
#include <cstddef>
#include <cstdint>
#include <string>

#include "archivers/fuzz/fuzz_file.h"
#include "archivers/rar/rar_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tessel::arc::FuzzFile file(data, size);
    if (file.path().empty()) return 0;
    std::string report;
    tessel::arc::rar::Recognise(file.path());
    tessel::arc::rar::TestWithThreads(file.path(), report, 1);
    return 0;
}
