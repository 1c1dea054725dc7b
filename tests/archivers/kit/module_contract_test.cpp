// The checks every module must pass, run over every format of the format
// table (module_rows.h).
#include <QTemporaryDir>

#include <fstream>
#include <string>
#include <utility>

#include "archivers/kit/failure.h"
#include "module_harness.h"
#include "module_rows.h"

namespace tessel::module_tests {
namespace {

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

// A whole archive that fails reads alike from every module: one "(archive)"
// line and a summary of no members, both with the same reason.
TEST_P(ModuleContract, WholeArchiveFailureForm) {
    const Format f = GetParam().format;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string text = dir.path().toStdString() + "/plain.txt";
    // Longer than any format's first header, so no module takes it for one cut short.
    std::ofstream(text) << std::string(20, '-') + "\nsome text, and no archive in it\n" + std::string(200, '-') + "\n";
    std::unique_ptr<Archiver> a = Bind(f);
    ASSERT_NE(a, nullptr);
    const std::pair<std::string, int32_t> cases[] = {
        {dir.path().toStdString() + "/missing", arc::kCannotOpen},
        {text, arc::kNotThisFormat},
    };
    const std::string head = "ERROR  (archive)  ";
    for (const auto& [path, code] : cases) {
        const RunResult r = RunMain(*a, path, CommandOf(f));
        EXPECT_EQ(r.main, code) << r.report;
        ASSERT_TRUE(r.report.starts_with(head)) << r.report;
        const std::string reason = r.report.substr(head.size(), r.report.find('\n') - head.size());
        EXPECT_EQ(r.report, head + reason + "\n" + InfoOf(f).name + ": 0 members, 1 failed: " + reason + "\n");
        if (code == arc::kCannotOpen) {
            EXPECT_EQ(reason, arc::kCannotOpenReason);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, ModuleContract, ::testing::ValuesIn(kModules),
                         [](const auto& info) { return std::string(InfoOf(info.param.format).name); });

}  // namespace
}  // namespace tessel::module_tests
