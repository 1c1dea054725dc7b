// UNRAR32.DLL: the RAR module.
#include "archivers/kit/module_kit.h"
#include "archivers/rar/rar_check.h"

namespace {

// Registers Test, which may answer from a recently tested set, not TestWithThreads, which always
// tests afresh.
const tessel::arc::FormatKit kRarKit{"RAR", 100, tessel::arc::CommandStyle::LetterT, tessel::arc::rar::Recognise,
                                     tessel::arc::rar::Test};

}  // namespace

TESSEL_DEFINE_MODULE(kRarKit, TESSEL_FORMAT_RAR)
