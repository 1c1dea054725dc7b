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
    {"Rar5Compressed", "good-rar5.rar", 0, 1, "RAR: 4 members, all OK"},
};

class RarFixtureTest : public ::testing::TestWithParam<FixtureRow> {};

TEST_P(RarFixtureTest, ModuleAndEngineAnswers) { CheckFixture(Format::Rar, kData, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Fixtures, RarFixtureTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
