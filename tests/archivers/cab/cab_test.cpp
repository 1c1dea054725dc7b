// CAB32.DLL over the CAB fixtures, through the module and the engine.
#include <QTemporaryDir>

#include "../zip/module_harness.h"

namespace {

using namespace tessel;
using namespace tessel::module_tests;

const std::string kData = TESSEL_TEST_DATA "/cab";

const FixtureRow kRows[] = {
    {"GoodStored", "good-stored.cab", 0, 1, "OK     readme.txt  (stored, 6600)"},
    {"GoodMszip", "good-mszip.cab", 0, 1, "OK     data.bin  (MSZIP, 3000)"},
    {"GoodLzx", "good-lzx.cab", 0, 1, "OK     readme.txt  (LZX, 6600)"},
    {"FlippedMszipByte", "bad-checksum-mszip.cab", 32780, 1, "ERROR  readme.txt  data block checksum mismatch"},
    {"FlippedStoredByte", "bad-checksum-stored.cab", 32780, 1, "ERROR  readme.txt  data block checksum mismatch"},
    {"BadMszipBlockType", "bad-block-type-mszip.cab", 32788, 1, "ERROR  readme.txt  compressed data broken"},
    {"BadFolderIndex", "bad-header.cab", 32791, 0, "headers broken"},
    {"Truncated", "truncated.cab", 32794, 1, "cut short"},
    {"SfxSmallStub", "sfx-small-stub.exe", 0, 1, "CAB: 2 files, all OK"},
    {"SfxBigStub", "sfx-big-stub.exe", 0, 1, "CAB: 2 files, all OK"},
    {"SfxDamaged", "sfx-bad-checksum.exe", 32780, 1, "data block checksum mismatch"},
    {"ExeWithoutCabinet", "not-an-archive.exe", 32795, 0, "not a cabinet"},
    {"PlainTextNamedCab", "not-a-cab.cab", 32795, 0, "not a cabinet"},
    {"MissingFile", "no-such-file.cab", 32792, 0, "cannot open"},
    // Nested: the file's own cabinet, damaged, not the ZIP stored in it.
    {"SfxDamagedHoldingZip", "../nested/sfx-cab-damaged-holding-zip.exe", 32780, 1, "data block checksum mismatch"},
};

class CabFixtureTest : public ::testing::TestWithParam<FixtureRow> {};

TEST_P(CabFixtureTest, ModuleAndEngineAnswers) { CheckFixture(Format::Cab, kData, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Fixtures, CabFixtureTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CabModuleTest, CommandsVersionAndOutputBound) {
    CheckCommandsAndBuffer(Format::Cab, kData + "/good-mszip.cab");
}

TEST(CabModuleTest, RunningWhileAnotherThreadIsInsideMain) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CheckRunningWhileInsideMain(Format::Cab, dir.path().toStdString());
}

}  // namespace
