// The checker's run and its stages, in this process: what the user would see
// of each stage's errors, and the run itself in both ways of spreading checks.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

#include "cli/run_checker.h"

namespace tessel::cli {
namespace {

// The report and the messages, kept.
class Captured final : public CheckerOutput {
public:
    bool append(const QByteArray& bytes) override {
        report += bytes;
        return true;
    }
    bool flush() override { return true; }
    int error() const override { return 0; }
    void message(const QString& text, bool) override { messages << text; }

    QByteArray report;
    QStringList messages;
};

class RunCheckerTest : public ::testing::Test {
protected:
    RunCheckerTest() {
        // The worker pool waits in an event loop, as in the program.
        static int argc = 1;
        static char name[] = "run_checker_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        // An empty settings store: the defaults (LZH, ARJ and CAB checked).
        ::setenv("XDG_CONFIG_HOME", QFile::encodeName(tmp.filePath(QStringLiteral("config"))).constData(), 1);
    }
    QString fixture(const char* name) const { return QStringLiteral(TESSEL_TEST_DATA "/") + QLatin1String(name); }

    Ending run(const QStringList& args, Captured& out) const {
        return RunChecker(args, {QStringLiteral("9.9"), QStringLiteral(TESSEL_MODULE_DIR)}, out);
    }

    QTemporaryDir tmp;
};

TEST_F(RunCheckerTest, EachStageStopsTheRunWithItsReasonAndStatus) {
    struct Row {
        QStringList args;
        int status;
        QString message;  // in the first message
        bool hint;        // "Try --help" follows
    };
    const QString missing = tmp.filePath(QStringLiteral("missing"));
    const Row rows[] = {
        {{QStringLiteral("--frobnicate")}, kExitUsage, QStringLiteral("unknown option: --frobnicate"), true},
        {{QStringLiteral("--move-to"), missing, QStringLiteral("x")},
         kExitUsage,
         QStringLiteral("the move-to directory does not exist"),
         false},
        {{QStringLiteral("--files-from"), missing}, kExitUsage, QStringLiteral("cannot read the file list"), false},
        {{QStringLiteral("--record"), tmp.filePath(QStringLiteral("no/such/dir/r.db")), QStringLiteral("x")},
         kExitUsage,
         QStringLiteral("r.db"),
         false},
    };
    for (const Row& row : rows) {
        Captured out;
        const Ending e = run(row.args, out);
        EXPECT_EQ(e.status, row.status) << row.args.join(QLatin1Char(' ')).toStdString();
        ASSERT_FALSE(out.messages.isEmpty());
        EXPECT_TRUE(out.messages.first().contains(row.message)) << out.messages.first().toStdString();
        EXPECT_EQ(out.messages.size() == 2 && out.messages[1].contains(QStringLiteral("--help")), row.hint);
        EXPECT_TRUE(out.report.isEmpty());
    }
}

TEST_F(RunCheckerTest, HelpIsTheTablesUsageText) {
    Captured out;
    EXPECT_EQ(run({QStringLiteral("--help")}, out).status, kExitPassed);
    EXPECT_EQ(out.report, UsageText().toLocal8Bit());
}

// Checked here one after another, or in forked workers: the same report.
TEST_F(RunCheckerTest, ChecksInThisProcessOrInWorkersWithTheSameReport) {
    const QStringList archives{fixture("lzh/good-lh5.lzh"), fixture("lzh/bad-data-lh5.lzh"),
                               fixture("arj/good-m1.arj")};
    Captured here;
    const Ending alone = run(
        QStringList{QStringLiteral("-j"), QStringLiteral("1"), QStringLiteral("--format"), QStringLiteral("jsonl")} +
            archives,
        here);
    EXPECT_EQ(alone.status, kExitAttention);
    EXPECT_EQ(here.report.count('\n'), 3);
    Captured workers;
    const Ending spread = run(QStringList{QStringLiteral("--format"), QStringLiteral("jsonl")} + archives, workers);
    EXPECT_EQ(spread.status, kExitAttention);
    EXPECT_EQ(workers.report, here.report);
    EXPECT_TRUE(workers.messages.isEmpty()) << workers.messages.join(QLatin1Char('\n')).toStdString();
}

TEST(RunCheckerStages, JobsAndRecordPlans) {
    CliOptions o;
    EXPECT_TRUE(JobsFor(o).inWorkers);
    EXPECT_GE(JobsFor(o).count, 1);
    o.jobs = 1;
    EXPECT_FALSE(JobsFor(o).inWorkers);
    o.jobs = 3;
    EXPECT_TRUE(JobsFor(o).inWorkers);
    EXPECT_EQ(JobsFor(o).count, 3);

    // A record named relatively is used by its name from "/"; archives are
    // hashed before their check only when a move may follow it.
    o.record = QStringLiteral("r.db");
    const CliResult<RecordUse> use = PlanRecord(o, QStringLiteral("1"));
    ASSERT_TRUE(use);
    EXPECT_EQ(use->file, QDir::current().absoluteFilePath(QStringLiteral("r.db")));
    EXPECT_FALSE(use->hashForMove);
    o.moveTo = QStringLiteral("/tmp");
    o.moveKinds = {true, false, false};
    EXPECT_FALSE(PlanRecord(o, {})->hashForMove);  // normal level: nothing is moved
    o.level = kLevelDetailed;
    EXPECT_TRUE(PlanRecord(o, {})->hashForMove);
}

}  // namespace
}  // namespace tessel::cli
