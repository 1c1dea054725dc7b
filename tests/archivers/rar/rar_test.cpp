// UNRAR32.DLL over the RAR fixtures, through the module and the engine.
#include <QFile>
#include <QTemporaryDir>

#include "archivers/rar/rar_check.h"

#include "../kit/module_harness.h"

namespace {

using namespace tessel;
using namespace tessel::module_tests;

const std::string kData = TESSEL_TEST_DATA "/rar";

const FixtureRow kRows[] = {
    // Intact: compressed, stored, solid, directories, BLAKE2sp, filters, a self-extractor.
    {"Rar5Compressed", "good-rar5.rar", 0, 1, "OK     test3.bin  (RAR 5 best, 4096 bytes)"},
    {"Rar5Stored", "good-rar5-stored.rar", 0, 1, "OK     helloworld.txt  (stored, 29 bytes)"},
    {"Rar5Solid", "good-rar5-solid.rar", 0, 1, "RAR: 7 members, all OK"},
    {"Rar5Blake2", "good-rar5-blake2.rar", 0, 1, "OK     cebula.txt  (RAR 5 best, 814 bytes, BLAKE2sp)"},
    {"Rar5Directories", "good-rar5-dirs.rar", 0, 1, "OK     docs/empty  (directory)"},
    {"Rar29Best", "good-rar29-best.rar", 0, 1,
     "OK     testdir\\LibarchiveAddingTest.html  (RAR 2.9 best, 20111 bytes)"},
    {"Rar29Filter", "good-rar29-filter.rar", 0, 1, "OK     bsdcat.exe  (RAR 2.9 normal, 204288 bytes)"},
    {"Rar4StoredAndDirectories", "good-rar-stored-dirs.rar", 0, 1, "OK     testemptydir  (directory)"},
    {"Rar4Stored", "good-rar4-stored.rar", 0, 1, "RAR: 5 members, all OK"},
    {"Sfx", "sfx-rar29.exe", 0, 1, "OK     testshortcut.lnk  (RAR 2.9 normal, 441 bytes)"},
    {"RecoveryRecordSaid", "good-rar5-recovery-flag.rar", 0, 1, "NOTE   recovery record present"},
    // A byte flipped in each region.
    {"Rar5CompressedFlipped", "bad-third-of-four.rar", 32780, 1, "ERROR  test3.bin  CRC mismatch"},
    {"Rar29CompressedFlipped", "bad-compressed-rar29.rar", 32788, 1, "ERROR  LibarchiveAddingTest.html  compressed"},
    {"Rar5StoredFlipped", "bad-stored-rar5.rar", 32780, 1, "ERROR  helloworld.txt  CRC mismatch"},
    {"Rar4StoredFlipped", "bad-stored-rar4.rar", 32780, 1, "ERROR  member1.txt  CRC mismatch"},
    {"Rar5HeaderFlipped", "bad-header-rar5.rar", 32790, 1, "ERROR  (archive)  header checksum error at offset 424"},
    {"Rar4HeaderFlipped", "bad-header-rar4.rar", 32790, 1, "ERROR  (archive)  header checksum error at offset 56"},
    {"Rar5EndFlipped", "bad-end-rar5.rar", 32790, 1, "header checksum error at offset 1648"},
    {"Rar4EndFlipped", "bad-end-rar4.rar", 32790, 1, "header checksum error"},
    {"SolidRunFirstFlipped", "bad-solid-first-rar5.rar", 32788, 1,
     "ERROR  test6.bin  compressed data broken (Unpacker has written too many bytes) (earlier in its solid run)"},
    {"SfxFlipped", "sfx-bad-rar29.exe", 32780, 1, "ERROR  testshortcut.lnk  CRC mismatch"},
    // Cut short.
    {"Rar5CutInData", "cut-in-data-rar5.rar", 32794, 1, "ERROR  test2.bin  data cut short"},
    {"Rar5CutInHeader", "cut-in-header-rar5.rar", 32791, 1, "header cut short"},
    {"Rar5CutBeforeEnd", "cut-before-end-rar5.rar", 32794, 1, "archive ends before its end header"},
    {"Rar4CutInData", "cut-in-data-rar4.rar", 32794, 1, "ERROR  member0.txt  data cut short"},
    {"Rar4CutBeforeEnd", "cut-before-end-rar4.rar", 32794, 1, "archive ends before its end block"},
    // Encrypted and unsupported: labelled, never damage.
    {"Rar5EncryptedData", "encrypted-data-rar5.rar", 32778, 1, "ERROR  b.txt  encrypted"},
    {"Rar4EncryptedData", "encrypted-data-rar4.rar", 32778, 1, "ERROR  d.txt  encrypted"},
    {"Rar5EncryptedHeaders", "encrypted-headers-rar5.rar", 32778, 1, "headers encrypted"},
    {"Rar4EncryptedHeaders", "encrypted-headers-rar4.rar", 32778, 1, "headers encrypted"},
    {"Rar20Method", "method-rar20.rar", 32777, 1, "ERROR  member0.txt  RAR 2.0 compression, not decoded here"},
    {"Rar15Method", "method-rar15.rar", 32777, 1, "RAR 1.5 compression, not decoded here"},
    {"PlainText", "not-a-rar.rar", 32795, 0, "not a RAR archive"},
    {"MissingFile", "no-such-file.rar", 32792, 0, "cannot open"},
    // Volume sets from any volume.
    {"Set5FromFirst", "vset5.part1.rar", 0, 1, "NOTE   RAR 5 archive, volume 1 of a set of 4"},
    {"Set5FromMiddle", "vset5.part3.rar", 0, 1, "NOTE   RAR 5 archive, volume 3 of a set of 4"},
    {"Set4OldNamesFromFirst", "vset4.rar", 0, 1, "volume 1 of a set of 4"},
    {"Set4OldNamesFromLast", "vset4.r02", 0, 1, "volume 4 of a set of 4"},
    {"SolidSetFromLast", "vol5-solid.part04.rar", 0, 1, "OK     elf-Linux-ARMv7-ls  (RAR 5 best, 90808 bytes)"},
};

class RarFixtureTest : public ::testing::TestWithParam<FixtureRow> {};

TEST_P(RarFixtureTest, ModuleAndEngineAnswers) { CheckFixture(Format::Rar, kData, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Fixtures, RarFixtureTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
