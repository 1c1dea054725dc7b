// UNLHA32.DLL: the LZH archiver module.
#include "archivers/kit/module_kit.h"
#include "archivers/lzh/lzh_check.h"

namespace {

// Gathers the format name, command style and the lzh Recognise and Test functions into the
// module's kit.
const tessel::arc::FormatKit kLzhKit{"LZH", 100, tessel::arc::CommandStyle::LetterT, tessel::arc::lzh::Recognise,
                                     tessel::arc::lzh::Test};

}  // namespace

TESSEL_DEFINE_MODULE(kLzhKit, TESSEL_FORMAT_LZH)
