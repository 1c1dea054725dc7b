// CAB32.DLL over the CAB fixtures, through the module and the engine.
#include <QTemporaryDir>

#include "../common/module_harness.h"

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
    {"FakeHeaderBeforeCabinet", "fake-header-first.cab", 32791, 0, "headers broken"},
    // Cabinet sets: the headers name their neighbours in capitals, the files are in small letters.
    {"SetFromFirst", "set-a1.cab", 0, 1, "OK     four.txt  (MSZIP, 10000)"},
    {"SetFromMiddle", "set-a2.cab", 0, 1, "OK     one.txt  (MSZIP, 20000)"},
    {"SetFromLast", "set-a3.cab", 0, 1, "OK     two.bin  (MSZIP, 72000)"},
    {"StoredSetWithSplitBlocks", "set-s2.cab", 0, 1, "CAB: 4 files, all OK"},
    {"SetEndsOnBlockBoundaries", "set-g1.cab", 0, 1, "CAB: 4 files, all OK"},
    {"SetDamagedInLastCabinet", "set-d1.cab", 32780, 1, "ERROR  three.txt  data block checksum mismatch"},
    {"SetNeighbourHeaderBroken", "set-h1.cab", 32791, 1, "ERROR  two.bin  SET-H2.CAB: headers broken"},
    {"SetNextMissing", "set-m1.cab", 1, 1, "SKIP   two.bin  goes on in SET-M3.CAB, which is missing"},
    {"SetPreviousMissing", "set-p3.cab", 1, 1, "SKIP   two.bin  starts in SET-P1.CAB, which is missing"},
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
