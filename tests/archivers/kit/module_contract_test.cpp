// The checks every module must pass, run over every format of the format
// table: a new module gets them all by adding its row here (a format without
// a row fails to compile).
#include <QTemporaryDir>

#include <iterator>
#include <string>

#include "module_harness.h"

namespace tessel::module_tests {
namespace {

struct ModuleRow {
    Format format;
    const char* good;     // a good archive, under the test data folder
    const char* damaged;  // several members, one of them damaged, enough for the member pool to use threads
    int32_t damagedCode;
};

constexpr ModuleRow kModules[] = {
    {Format::Lzh, "lzh/good-lh5.lzh", "lzh/bad-third-of-four.lzh", arc::kMemberChecksum},
    {Format::Zip, "zip/good-deflate.zip", "zip/later-members-damaged.zip", arc::kMemberChecksum},
    {Format::Arj, "arj/good-m1.arj", "arj/bad-third-of-four.arj", arc::kMemberChecksum},
    {Format::Cab, "cab/good-mszip.cab", "cab/folders-bad-second.cab", arc::kMemberChecksum},
};

constexpr bool RowsFollowTheTable() {
    if (std::size(kModules) != kAllFormats.size()) return false;
    for (size_t i = 0; i < kAllFormats.size(); ++i) {
        if (kModules[i].format != kAllFormats[i]) return false;
    }
    return true;
}
static_assert(RowsFollowTheTable(), "one row per format, in the format table's order");

std::string Data(const char* file) { return std::string(TESSEL_TEST_DATA) + "/" + file; }

class ModuleContract : public ::testing::TestWithParam<ModuleRow> {};

TEST_P(ModuleContract, CommandsVersionAndOutputBound) {
    CheckCommandsAndBuffer(GetParam().format, Data(GetParam().good));
}

TEST_P(ModuleContract, RunningWhileAnotherThreadIsInsideMain) {
    CheckRunningWhileInsideMain(GetParam().format, Data(GetParam().good));
}

TEST_P(ModuleContract, FifoAndDeviceAnswerAtOnce) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CheckSpecialFilesAnswerAtOnce(GetParam().format, dir.path().toStdString());
}

TEST_P(ModuleContract, SameAnswerOnOneAndSeveralThreads) {
    CheckSameOnOneAndSeveralThreads(GetParam().format, Data(GetParam().damaged), GetParam().damagedCode);
}

TEST_P(ModuleContract, PathWithDoubleQuotes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CheckPathWithQuotes(GetParam().format, Data(GetParam().good), dir.path().toStdString());
}

INSTANTIATE_TEST_SUITE_P(Modules, ModuleContract, ::testing::ValuesIn(kModules),
                         [](const auto& info) { return std::string(InfoOf(info.param.format).name); });

}  // namespace
}  // namespace tessel::module_tests
