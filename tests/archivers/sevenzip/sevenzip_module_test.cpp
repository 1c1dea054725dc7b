// 7-ZIP32.DLL as the program uses it: loaded from the module directory, called
// through its exports, and driven by the check engine over the fixtures.
#include <QFile>
#include <QTemporaryDir>

#include "archivers/sevenzip/sevenzip_check.h"
#include "../kit/module_harness.h"

namespace {

using namespace tessel;
using namespace tessel::module_tests;

// The rows name files relative to this directory, so renaming a fixture means changing its row as
// well. TESSEL_TEST_DATA must expand to a string literal, since it is joined to "/sevenzip" by
// literal concatenation. The missing_file row depends on no-such-file.7z staying absent from the
// directory.
const std::string kData = TESSEL_TEST_DATA "/sevenzip";

// Mode 2 passes exactly when Main gives 0.
const FixtureRow kRows[] = {
    // Every method and filter 7zz writes, and zstd as the 7z forks write it.
    {"copy", "good-copy.7z", 0, 1, "OK     text.txt  (Copy, 50781 bytes)"},
    {"lzma", "good-lzma.7z", 0, 1, "OK     code.bin  (LZMA, 60000 bytes)"},
    {"lzma_end_mark", "good-lzma-eos.7z", 0, 1, "OK     text.txt  (LZMA, 50781 bytes)"},
    {"lzma2", "good-lzma2.7z", 0, 1, "OK     text.txt  (LZMA2, 50781 bytes)"},
    {"bzip2", "good-bzip2.7z", 0, 1, "OK     code.bin  (BZip2, 60000 bytes)"},
    {"deflate", "good-deflate.7z", 0, 1, "OK     code.bin  (Deflate, 60000 bytes)"},
    {"deflate64", "good-deflate64.7z", 0, 1, "OK     code.bin  (Deflate64, 60000 bytes)"},
    {"ppmd", "good-ppmd.7z", 0, 1, "OK     code.bin  (PPMD, 60000 bytes)"},
    {"ppmd_restarts", "good-ppmd-restarts.7z", 0, 1, "OK     code.bin  (PPMD, 60000 bytes)"},
    {"zstd", "good-zstd.7z", 0, 1, "OK     text.txt  (ZSTD, 50781 bytes)"},
    {"bcj", "good-bcj.7z", 0, 1, "OK     code.bin  (BCJ LZMA2, "},
    {"bcj2", "good-bcj2.7z", 0, 1, "OK     code.bin  (BCJ2 LZMA LZMA LZMA, 60000 bytes)"},
    {"arm", "good-arm.7z", 0, 1, "(ARM LZMA2, "},
    {"armt", "good-armt.7z", 0, 1, "(ARMT LZMA2, "},
    {"arm64", "good-arm64.7z", 0, 1, "(ARM64 LZMA2, "},
    {"ppc", "good-ppc.7z", 0, 1, "(PPC LZMA2, "},
    {"sparc", "good-sparc.7z", 0, 1, "(SPARC LZMA2, "},
    {"ia64", "good-ia64.7z", 0, 1, "(IA64 LZMA2, "},
    {"delta", "good-delta.7z", 0, 1, "(Delta LZMA, 40000 bytes)"},
    {"swap4", "good-swap4.7z", 0, 1, "OK     text.txt  (Swap4 LZMA2, 50781 bytes)"},
    // liblzma runs filters only before LZMA and LZMA2: a filter over Deflate.
    {"bcj_over_deflate", "good-bcj-deflate.7z", 0, 1, "(BCJ Deflate, 60000 bytes)"},
    {"solid", "good-solid.7z", 0, 1, "7Z: 3 members, all OK"},
    {"plain_header", "good-plain-header.7z", 0, 1, "7Z: 2 members, all OK"},
    {"dirs_and_empty", "good-dirs-and-empty.7z", 0, 1,
     "OK     emptydir  (directory)\nOK     sub  (directory)\nOK     empty.txt  (empty file)\n"},
    {"only_dirs", "good-only-dirs.7z", 0, 1, "OK     emptydir  (directory)\n7Z: 1 members, all OK"},
    {"volume_set", "volume-set.7z.001", 0, 1, "NOTE   split set of 3 parts"},
    {"sfx", "sfx-lzma2.exe", 0, 1, "7Z: 2 members, all OK"},
    // The file's own 7z archive, not the ZIP archive stored in it.
    {"sfx_holding_zip", "sfx-7z-holding-zip.exe", 0, 1, "OK     good-stored.zip  (Copy, "},
    // Labelled, never damage.
    {"encrypted_data", "encrypted-data.7z", 32778, 1, "ERROR  text.txt  encrypted (7zAES"},
    {"encrypted_headers", "encrypted-headers.7z", 32778, 1, "encrypted header (7zAES"},
    {"unsupported_riscv", "unsupported-riscv.7z", 32777, 1, "unsupported method RISCV"},
    {"unsupported_lz4", "unsupported-lz4.7z", 32777, 1, "unsupported method LZ4"},
    {"missing_part", "missing-part.7z.001", 2, 1, "missing-part.7z.002, which is missing"},
    // Damage in every region.
    {"bad_third_of_four", "bad-third-of-four.7z", 32780, 1, "ERROR  m3.bin  LZMA2 data broken\nOK     m4.bin"},
    {"bad_packed_data", "bad-packed-data.7z", 32780, 1, "ERROR  text.txt  follows damage in its solid block"},
    {"bad_packed_header", "bad-packed-end.7z", 32790, 1, "ERROR  (archive)  packed header: LZMA "},
    // Every byte comes out right; only the range coder's end tells.
    {"bad_lzma_end", "bad-lzma-end.7z", 32780, 1, "ERROR  text.txt  LZMA stream does not end at its size"},
    {"bad_member_crc", "bad-member-crc.7z", 32780, 1, "ERROR  code.bin  CRC mismatch\nOK     text.txt"},
    {"bad_zstd", "bad-zstd.7z", 32780, 1, "ERROR  text.txt  ZSTD "},
    {"bad_start_header_crc", "bad-start-header-crc.7z", 32790, 1, "start header CRC mismatch"},
    {"bad_start_header_field", "bad-next-header-offset.7z", 32790, 1, "start header CRC mismatch"},
    {"bad_next_header", "bad-next-header.7z", 32790, 1, "(archive)  header CRC mismatch"},
    {"cut_start_header", "cut-start-header.7z", 32794, 1, "cut short inside its start header"},
    {"cut_in_data", "cut-in-data.7z", 32794, 1, "archive cut short"},
    {"cut_before_header", "cut-before-header.7z", 32794, 1, "archive cut short"},
    {"cut_in_header", "cut-in-header.7z", 32794, 1, "archive cut short"},
    // Every byte accounted for.
    {"copy_longer_pack", "copy-longer-pack.7z", 32780, 1, "Copy stream gives more than its size"},
    {"gap_before_header", "gap-before-header.7z", 32791, 1, "4 bytes between the packed streams"},
    {"trailing_bytes", "trailing-bytes.7z", 32791, 1, "4 bytes after the end of the archive"},
    {"not_7z", "not-7z.7z", 32795, 0, "not a 7z archive"},
    {"bad_signature", "bad-signature.7z", 32795, 0, "not a 7z archive"},
    {"missing_file", "no-such-file.7z", 32792, 0, "cannot open the file"},
};

// An empty parameterized fixture: each test instance receives one FixtureRow through GetParam(),
// and every check lives in CheckFixture. In this table the fourth field is 0 only for the three
// rows whose file is not a 7z archive or cannot be opened. Rows with like messages share a result
// code, such as 32794 for each cut-short archive and 32790 for each start or next header CRC row.
// A new row can therefore take its code from a row of the same kind.
class SevenZipFixture : public ::testing::TestWithParam<FixtureRow> {};

// Runs once per row with the 7z format. The expected texts are fixed strings: some stop mid-line,
// as the filter rows do at "LZMA2, " before any byte count, and some span several report lines
// joined by \n, as in dirs_and_empty and only_dirs.
TEST_P(SevenZipFixture, ModuleAndEngineAnswers) { CheckFixture(Format::SevenZip, kData, GetParam()); }

// The generator turns each row's first field into the instance's suffix, giving names such as
// Fixtures/SevenZipFixture.ModuleAndEngineAnswers/lzma_end_mark. gtest requires those names to be
// unique and made only of letters, digits and underscores, so a new row needs a fresh name even
// when it reuses a file.
INSTANTIATE_TEST_SUITE_P(Fixtures, SevenZipFixture, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
