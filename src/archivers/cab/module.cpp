// CAB32.DLL: the cabinet module.
#include "archivers/cab/cab_check.h"
#include "archivers/kit/module_kit.h"

namespace {

const tessel::arc::FormatKit kCabKit{"CAB", 100, tessel::arc::CommandStyle::DashT, tessel::arc::cab::Recognise,
                                     tessel::arc::cab::Test};

}  // namespace

TESSEL_DEFINE_MODULE(kCabKit, TESSEL_FORMAT_CAB)
