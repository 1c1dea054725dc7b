// UNZIP32.DLL: the ZIP module.
#include "archivers/kit/module_kit.h"
#include "archivers/zip/zip_check.h"

namespace {

const tessel::arc::FormatKit kZipKit{"ZIP", 100, tessel::arc::CommandStyle::DashT, tessel::arc::zip::Recognise,
                                     tessel::arc::zip::Test};

}  // namespace

TESSEL_DEFINE_MODULE(kZipKit, TESSEL_FORMAT_ZIP)
