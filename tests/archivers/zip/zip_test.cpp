// UNZIP32.DLL over the ZIP fixtures, through the module and the engine.
#include <QTemporaryDir>

#include "module_harness.h"

namespace {

using namespace tessel;
using namespace tessel::module_tests;

const std::string kData = TESSEL_TEST_DATA "/zip";

const FixtureRow kRows[] = {
    {"GoodStored", "good-stored.zip", 0, 1, "OK     readme.txt  (stored, 6600)"},
    {"GoodDeflate", "good-deflate.zip", 0, 1, "OK     data.bin  (deflate, 3000)"},
    {"FlippedStoredByte", "bad-crc-stored.zip", 32780, 1, "ERROR  readme.txt  CRC mismatch"},
    {"FlippedDeflateBit", "bad-data-deflate.zip", 32780, 1, "ERROR  readme.txt  CRC mismatch"},
    {"BadDeflateBlockType", "bad-block-type-deflate.zip", 32788, 1, "ERROR  readme.txt  compressed data broken"},
    {"FlippedLocalHeader", "bad-local-header.zip", 32791, 1, "headers inconsistent"},
    {"FlippedCentralHeader", "bad-central-header.zip", 32791, 1, "headers inconsistent"},
    {"Truncated", "truncated.zip", 32794, 0, "cut short"},
    {"Encrypted", "encrypted.zip", 32778, 1, "ERROR  readme.txt  encrypted"},
    {"MethodLibzipLacks", "method-imploded.zip", 32777, 1, "ERROR  readme.txt  unsupported method"},
    {"SfxSmallStub", "sfx-small-stub.exe", 0, 1, "ZIP: 2 members, all OK"},
    {"SfxSmallStubAdjusted", "sfx-small-stub-adjusted.exe", 0, 1, "ZIP: 2 members, all OK"},
    {"SfxBigStub", "sfx-big-stub.exe", 0, 1, "ZIP: 2 members, all OK"},
    {"SfxBigStubAdjusted", "sfx-big-stub-adjusted.exe", 0, 1, "ZIP: 2 members, all OK"},
    {"ExeWithoutArchive", "not-an-archive.exe", 32795, 0, "not a ZIP archive"},
    {"PlainTextNamedZip", "not-a-zip.zip", 32795, 0, "not a ZIP archive"},
    {"MissingFile", "no-such-file.zip", 32792, 0, "cannot open"},
    // Nested: the file's own archive decides, never a ZIP stored inside another format's.
    {"SfxDamagedHoldingLzh", "../nested/sfx-zip-damaged-holding-lzh.exe", 32780, 1, "ERROR  readme.txt  CRC mismatch"},
    {"ArjSfxHoldingZip", "../nested/sfx-arj-holding-zip.exe", 32791, 0, "ZIP: "},
    {"CabSfxHoldingZip", "../nested/sfx-cab-damaged-holding-zip.exe", 32791, 0, "ZIP: "},
};

class ZipFixtureTest : public ::testing::TestWithParam<FixtureRow> {};

TEST_P(ZipFixtureTest, ModuleAndEngineAnswers) { CheckFixture(Format::Zip, kData, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Fixtures, ZipFixtureTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZipModuleTest, CommandsVersionAndOutputBound) {
    CheckCommandsAndBuffer(Format::Zip, kData + "/good-deflate.zip");
}

TEST(ZipModuleTest, RunningWhileAnotherThreadIsInsideMain) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CheckRunningWhileInsideMain(Format::Zip, dir.path().toStdString());
}

}  // namespace
