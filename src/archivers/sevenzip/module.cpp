// 7-ZIP32.DLL: the 7z archiver module.
#include "archivers/archiver_api.h"
#include "archivers/kit/module_kit.h"
#include "archivers/sevenzip/sevenzip_check.h"

namespace {

// Bundles the name "7Z", the value 100, the letter-T command style and the 7z Recognise and Test
// functions.
const tessel::arc::FormatKit kSevenZipKit{
    "7Z", 100, tessel::arc::CommandStyle::LetterT, tessel::arc::sevenzip::Recognise, tessel::arc::sevenzip::Test,
};

}  // namespace

TESSEL_DEFINE_MODULE(kSevenZipKit, TESSEL_FORMAT_SEVENZIP)
