// Fuzz target: any bytes as a 7z archive, recognised and tested.
#include <cstddef>
#include <cstdint>
#include <string>

#include "archivers/sevenzip/sevenzip_check.h"
#include "archivers/fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tessel::arc::FuzzFile file(data, size);
    if (file.path().empty()) return 0;
    (void)tessel::arc::sevenzip::Recognise(file.path());
    std::string report;
    (void)tessel::arc::sevenzip::Test(file.path(), report);
    return 0;
}
