// libFuzzer target: any input, as a file, through recognition and the full test.
#include <cstddef>
#include <cstdint>
#include <string>

#include "archivers/fuzz/fuzz_file.h"
#include "archivers/lzh/lzh_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tessel::arc::FuzzFile file(data, size);
    if (file.path().empty()) return 0;
    (void)tessel::arc::lzh::Recognise(file.path());
    std::string report;
    (void)tessel::arc::lzh::Test(file.path(), report);
    return 0;
}
