// Directory-entry look-ups on the real file system, and the volume of a path.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "platform/file_lookup.h"
#include "platform/path_kind.h"
#include "util/paths.h"

namespace {

using namespace tessel;

void Touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

class LookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = QDir(dir.path()).canonicalPath();
        ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("Arc/Sub")));
        Touch(root + QStringLiteral("/Arc/Data.LZH"));
        Touch(root + QStringLiteral("/Arc/.hidden.lzh"));
    }
    QTemporaryDir dir;
    QString root;
};

TEST_F(LookupTest, FindStoredName) {
    EXPECT_EQ(platform::FindStoredName(root + QStringLiteral("/Arc/Data.LZH")), QStringLiteral("Data.LZH"));
    EXPECT_EQ(platform::FindStoredName(root + QStringLiteral("/Arc/Sub")), QStringLiteral("Sub"));
    EXPECT_FALSE(platform::FindStoredName(root + QStringLiteral("/Arc/data.lzh")));  // case-sensitive mount
    EXPECT_FALSE(platform::FindStoredName(root + QStringLiteral("/Arc/")));
    EXPECT_FALSE(platform::FindStoredName(root + QStringLiteral("/Arc/None.LZH")));
    EXPECT_FALSE(platform::FindStoredName(QString()));
}

// One look-up object serves a whole operation: what it learns of a folder must
// not change any answer. "Twin" holds one file under two names that differ
// only in case (hard links), which is how a case-folding folder looks to lstat.
TEST_F(LookupTest, OneLookupForManyPathsAnswersLikeSingleLookups) {
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("Twin")));
    Touch(root + QStringLiteral("/Twin/Mix.lzh"));
    ASSERT_EQ(::link(QFile::encodeName(root + QStringLiteral("/Twin/Mix.lzh")).constData(),
                     QFile::encodeName(root + QStringLiteral("/Twin/mIX.LZH")).constData()),
              0);
    Touch(root + QStringLiteral("/Arc/123"));
    const struct {
        const char* path;
        const char* stored;  // nullptr: not found
    } cases[] = {
        {"/Arc/Data.LZH", "Data.LZH"}, {"/Arc/data.lzh", nullptr},    {"/Arc/Sub", "Sub"},
        {"/Arc/Sub", "Sub"},           {"/Arc/123", "123"},           {"/Arc/None.LZH", nullptr},
        {"/Arc/Sub/", nullptr},        {"/Twin/Mix.lzh", "Mix.lzh"},  {"/Twin/mIX.LZH", "mIX.LZH"},
        {"/Twin/MIX.LZH", nullptr},    {"/Arc/Data.LZH", "Data.LZH"},
    };
    platform::StoredNameLookup lookup;
    for (const auto& c : cases) {
        const QString path = root + QString::fromLatin1(c.path);
        const std::optional<QString> expected =
            c.stored ? std::optional<QString>(QString::fromLatin1(c.stored)) : std::nullopt;
        EXPECT_EQ(lookup(path), expected) << c.path;
        EXPECT_EQ(platform::FindStoredName(path), expected) << c.path;
    }
}

TEST_F(LookupTest, FindOrdinaryFileSkipsDirectoriesAndHiddenFiles) {
    EXPECT_EQ(platform::FindOrdinaryFile(root + QStringLiteral("/Arc/Data.LZH")), QStringLiteral("Data.LZH"));
    EXPECT_FALSE(platform::FindOrdinaryFile(root + QStringLiteral("/Arc/Sub")));
    EXPECT_FALSE(platform::FindOrdinaryFile(root + QStringLiteral("/Arc/.hidden.lzh")));
}

TEST_F(LookupTest, LongFormPathOnTheRealFileSystem) {
    EXPECT_EQ(LongFormPath(root + QStringLiteral("/Arc/Data.LZH"), PathStyle::Posix, platform::FindStoredName),
              root + QStringLiteral("/Arc/Data.LZH"));
    EXPECT_EQ(LongFormPath(root + QStringLiteral("/Arc/Sub/"), PathStyle::Posix, platform::FindStoredName),
              root + QStringLiteral("/Arc/Sub"));
    EXPECT_EQ(LongFormPath(root + QStringLiteral("/Arc/None"), PathStyle::Posix, platform::FindStoredName), QString());
}

struct DriveCase {
    const char* name;
    const char* path;
    const char* drive;
};

void PrintTo(const DriveCase& c, std::ostream* os) { *os << c.name; }

class DriveOfTest : public ::testing::TestWithParam<DriveCase> {};

TEST_P(DriveOfTest, Gives) {
    const QStringList roots = {QStringLiteral("/"), QStringLiteral("/mnt/usb"), QStringLiteral("/mnt/usb2"),
                               QStringLiteral("/home")};
    EXPECT_EQ(platform::DriveOf(QString::fromLatin1(GetParam().path), roots), QString::fromLatin1(GetParam().drive));
}

INSTANTIATE_TEST_SUITE_P(Cases, DriveOfTest,
                         ::testing::Values(DriveCase{"root", "/", "/"}, DriveCase{"under_root", "/etc/x", "/"},
                                           DriveCase{"mount_itself", "/mnt/usb", "/mnt/usb"},
                                           DriveCase{"below_mount", "/mnt/usb/a/b.lzh", "/mnt/usb"},
                                           DriveCase{"longest_wins", "/mnt/usb2/a", "/mnt/usb2"},
                                           DriveCase{"name_prefix_is_not_a_mount", "/homeless/a", "/"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MountRoots, RootComesFirst) {
    const QStringList roots = platform::MountRoots();
    ASSERT_FALSE(roots.isEmpty());
    EXPECT_EQ(roots.first(), QStringLiteral("/"));
    EXPECT_EQ(roots.count(QStringLiteral("/")), 1);
}

TEST(FileExists, OnlyForAReadableFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("a.lzh"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    EXPECT_TRUE(platform::FileExists(file));
    EXPECT_FALSE(platform::FileExists(dir.path()));
    EXPECT_FALSE(platform::FileExists(QString()));
    EXPECT_FALSE(platform::FileExists(dir.filePath(QStringLiteral("missing.lzh"))));
    // Closed again: the file can be removed at once.
    EXPECT_TRUE(QFile::remove(file));
}

// A FIFO without a writer and a device are no files to check, and answering
// must not wait for a writer (the call runs on a thread left behind if it hangs).
TEST(FileExists, FalseAtOnceForFifoAndDevice) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("p.lzh"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& path : {fifo, QStringLiteral("/dev/zero")}) {
        auto answer = std::make_shared<std::promise<bool>>();
        std::future<bool> got = answer->get_future();
        std::thread([answer, path] { answer->set_value(platform::FileExists(path)); }).detach();
        ASSERT_EQ(got.wait_for(std::chrono::seconds(20)), std::future_status::ready) << path.toStdString();
        EXPECT_FALSE(got.get()) << path.toStdString();
    }
}

}  // namespace
