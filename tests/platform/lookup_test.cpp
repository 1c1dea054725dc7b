// Directory-entry look-ups on the real file system, and the volume of a path.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/file_lookup.h"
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
    EXPECT_EQ(LongFormPath(root + QStringLiteral("/Arc/None"), PathStyle::Posix, platform::FindStoredName),
              QString());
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

}  // namespace
