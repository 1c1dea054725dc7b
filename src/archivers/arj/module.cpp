// UNARJ32J.DLL: the ARJ archiver module.
#include "archivers/arj/arj_check.h"
#include "archivers/archiver_api.h"
#include "archivers/kit/module_kit.h"

namespace {

const tessel::arc::FormatKit kArjKit{
    "ARJ", 100, tessel::arc::CommandStyle::LetterT, tessel::arc::arj::Recognise, tessel::arc::arj::Test,
};

}  // namespace

TESSEL_DEFINE_MODULE(kArjKit, TESSEL_FORMAT_ARJ)
