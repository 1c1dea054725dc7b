// UNLHA32.DLL: the LZH archiver module.
#include "archivers/common/module_kit.h"
#include "archivers/lzh/lzh_check.h"

namespace {

bool Recognise(const std::string& path) { return tessel::arc::lzh::RecogniseArchive(path); }

int32_t Test(const std::string& path, std::string& report) {
    return tessel::arc::lzh::TestArchive(path, report).code;
}

const tessel::arc::FormatKit kLzhKit{"LZH", 100, tessel::arc::CommandStyle::LetterT, Recognise, Test};

}  // namespace

TESSEL_DEFINE_MODULE(kLzhKit, Unlha, UnlhaCheckArchive, UnLhaGetRunning, UnlhaGetVersion, UnlhaSetBackGroundMode)
