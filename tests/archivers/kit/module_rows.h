// What the tests shared by every module need of each format, one row per
// format of the format table, in its order (a format without a row fails to
// compile): a new module gets all of those tests from its row here.
#pragma once

#include <cstdint>
#include <iterator>

#include "archivers/result_codes.h"
#include "check/archiver.h"

namespace tessel::module_tests {

struct ModuleRow {
    Format format;
    const char* good;     // a good archive, under the test data folder
    const char* damaged;  // several members, one of them damaged, enough for the member pool to use threads
    int32_t damagedCode;
    // The command that writes big.<fmt> of the member files named after it (a
    // tool of the format, as the user has it).
    const char* largeArchive;
};

inline constexpr ModuleRow kModules[] = {
    {Format::Lzh, "lzh/good-lh5.lzh", "lzh/bad-third-of-four.lzh", arc::kMemberChecksum, "jlha a big.lzh"},
    {Format::Zip, "zip/good-deflate.zip", "zip/later-members-damaged.zip", arc::kMemberChecksum, "zip -q big.zip"},
    {Format::Arj, "arj/good-m1.arj", "arj/bad-third-of-four.arj", arc::kMemberChecksum, "arj a -y big.arj"},
    {Format::Cab, "cab/good-mszip.cab", "cab/folders-bad-second.cab", arc::kMemberChecksum, "gcab -c -z big.cab"},
    {Format::SevenZip, "sevenzip/good-lzma2.7z", "sevenzip/bad-third-of-four.7z", arc::kMemberChecksum,
     "7zz a -bso0 -bsp0 -ms=off big.7z"},
    // Nothing here writes RAR: our own writer of stored archives, with correct CRCs.
    {Format::Rar, "rar/good-rar5.rar", "rar/bad-third-of-four.rar", arc::kMemberChecksum,
     "python3 " TESSEL_TEST_DATA "/rar/write-stored-rar.py big.rar"},
    {Format::Tar, "tar/good-gnu.tar.gz", "tar/bad-third-block.tar.xz", arc::kMemberChecksum, "tar -cJf big.tar"},
};

constexpr bool RowsFollowTheTable() {
    if (std::size(kModules) != kAllFormats.size()) return false;
    for (size_t i = 0; i < kAllFormats.size(); ++i) {
        if (kModules[i].format != kAllFormats[i]) return false;
    }
    return true;
}
static_assert(RowsFollowTheTable(), "one row per format, in the format table's order");

}  // namespace tessel::module_tests
