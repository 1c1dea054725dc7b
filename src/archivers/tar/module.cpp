// TAR32.DLL: the tar family module (tar, and tar or single files compressed
// by gzip, bzip2, xz, zstd, lz4 or lzip).
#include "archivers/archiver_api.h"
#include "archivers/kit/module_kit.h"
#include "archivers/tar/tar_check.h"

namespace {

const tessel::arc::FormatKit kTarKit{
    "TAR", 100, tessel::arc::CommandStyle::DashT, tessel::arc::tar::Recognise, tessel::arc::tar::Test,
};

}  // namespace

TESSEL_DEFINE_MODULE(kTarKit, TESSEL_FORMAT_TAR)
