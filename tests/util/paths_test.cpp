#include <gtest/gtest.h>

#include "util/paths.h"

using tessel::PathStyle;

namespace {

struct Case {
    const char* name;
    PathStyle style;
    const char16_t* input;
    const char16_t* expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ArchiveExtensionTest : public ::testing::TestWithParam<Case> {};

TEST_P(ArchiveExtensionTest, Gives) {
    const Case& c = GetParam();
    EXPECT_EQ(tessel::ArchiveExtension(QString::fromUtf16(c.input), c.style), QString::fromUtf16(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveExtensionTest,
    ::testing::Values(Case{"plain", PathStyle::Windows, u"C:\\A\\B.LZH", u".LZH"},
                      Case{"keeps_case", PathStyle::Windows, u"c:\\a\\b.lzh", u".lzh"},
                      Case{"tar_gz", PathStyle::Windows, u"C:\\A\\B.TAR.GZ", u".TAR.GZ"},
                      Case{"tar_z_lower", PathStyle::Windows, u"C:\\A\\b.tar.z", u".tar.z"},
                      Case{"tar_gz_alone", PathStyle::Windows, u".TAR.GZ", u".GZ"},
                      Case{"tar_gz_dot_at_6", PathStyle::Windows, u"X.TAR.GZ", u".TAR.GZ"},
                      Case{"dot_in_directory", PathStyle::Windows, u"C:\\DIR.OLD\\FILE", u""},
                      Case{"no_dot", PathStyle::Windows, u"FILE", u""},
                      Case{"empty", PathStyle::Windows, u"", u""},
                      Case{"posix_plain", PathStyle::Posix, u"/home/a/b.lzh", u".lzh"},
                      Case{"posix_dot_in_directory", PathStyle::Posix, u"/data.old/file", u""},
                      Case{"posix_backslash_is_a_name", PathStyle::Posix, u"/x/a\\b.zip", u".zip"},
                      Case{"posix_tar_gz", PathStyle::Posix, u"/a/b.tar.gz", u".tar.gz"}),
    [](const auto& info) { return std::string(info.param.name); });

class DisplayPathTest : public ::testing::TestWithParam<Case> {};

TEST_P(DisplayPathTest, Gives) {
    const Case& c = GetParam();
    auto shown = tessel::DisplayPath(QString::fromUtf16(c.input), c.style);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(*shown, QString::fromUtf16(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayPathTest,
    ::testing::Values(Case{"six_pieces", PathStyle::Windows, u"C:\\A\\B\\C\\D\\E.LZH", u"C:\\A\\...\\D\\E.LZH"},
                      Case{"four_pieces_unchanged", PathStyle::Windows, u"C:\\A\\B\\E.LZH", u"C:\\A\\B\\E.LZH"},
                      Case{"trailing_separator", PathStyle::Windows, u"C:\\A\\B\\C\\", u"C:\\A\\...\\C\\"},
                      Case{"empty", PathStyle::Windows, u"", u""},
                      Case{"posix_long", PathStyle::Posix, u"/home/u/arc/old/x.lzh", u"/home/.../old/x.lzh"},
                      Case{"posix_short", PathStyle::Posix, u"/home/u/x.lzh", u"/home/u/x.lzh"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DisplayPath, MoreThan256PiecesHasNoDisplayForm) {
    QString path = QStringLiteral("C:");
    for (int i = 0; i < 256; ++i) path += QStringLiteral("\\a");
    EXPECT_FALSE(tessel::DisplayPath(path, PathStyle::Windows).has_value());  // 257 pieces
    path.chop(2);
    EXPECT_TRUE(tessel::DisplayPath(path, PathStyle::Windows).has_value());  // 256 pieces
}

class FileNamePartTest : public ::testing::TestWithParam<Case> {};

TEST_P(FileNamePartTest, Gives) {
    const Case& c = GetParam();
    EXPECT_EQ(tessel::FileNamePart(QString::fromUtf16(c.input), c.style), QString::fromUtf16(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, FileNamePartTest,
                         ::testing::Values(Case{"file", PathStyle::Windows, u"C:\\ARC\\A.LZH", u"A.LZH"},
                                           Case{"directory", PathStyle::Windows, u"C:\\ARC\\", u""},
                                           Case{"no_separator", PathStyle::Windows, u"A.LZH", u""},
                                           Case{"posix_file", PathStyle::Posix, u"/arc/a.lzh", u"a.lzh"},
                                           Case{"posix_directory", PathStyle::Posix, u"/arc/", u""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
