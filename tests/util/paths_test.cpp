/*
 * Table-driven tests for the path helpers in util/paths.h, run under both Windows and POSIX path
 * styles. Each Case row holds an input and its whole expected result, and PrintTo plus the naming
 * lambda give every row a readable test name. LongFormPath is driven through two small fake
 * look-ups that resolve one path prefix to its stored last component. The tests thereby fix how
 * the stored case is put back together, and which inputs give an empty result.
 */
#include <gtest/gtest.h>

#include <QMap>

#include "util/paths.h"

using tessel::PathStyle;

namespace {

// Shared by every single-input suite; expected is compared whole with ==.
struct Case {
    const char* name;
    PathStyle style;
    const char16_t* input;
    const char16_t* expected;
};

// Prints only the row name, so a failure names its case.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ArchiveExtensionTest : public ::testing::TestWithParam<Case> {};

TEST_P(ArchiveExtensionTest, Gives) {
    const Case& c = GetParam();
    EXPECT_EQ(tessel::ArchiveExtension(QString::fromUtf16(c.input), c.style), QString::fromUtf16(c.expected));
}

// The extension runs from the last dot of the final name, in its own case. A name ending in
// .TAR.GZ or .TAR.Z keeps both parts when a character precedes .TAR, so ".TAR.GZ" alone gives
// ".GZ" while "X.TAR.GZ" gives ".TAR.GZ". A dot inside a directory gives nothing, and under POSIX
// a backslash is part of a name.
INSTANTIATE_TEST_SUITE_P(Cases, ArchiveExtensionTest,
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

// DisplayPath returns an optional, and every row here must have a display form.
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

// "C:" followed by 256 "\a" pieces makes 257 pieces, one over the limit. Chopping the last "\a"
// leaves exactly 256, which still has a display form.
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

// The name after the last separator. A path that ends in a separator, or has none, gives empty.
INSTANTIATE_TEST_SUITE_P(Cases, FileNamePartTest,
                         ::testing::Values(Case{"file", PathStyle::Windows, u"C:\\ARC\\A.LZH", u"A.LZH"},
                                           Case{"directory", PathStyle::Windows, u"C:\\ARC\\", u""},
                                           Case{"no_separator", PathStyle::Windows, u"A.LZH", u""},
                                           Case{"posix_file", PathStyle::Posix, u"/arc/a.lzh", u"a.lzh"},
                                           Case{"posix_directory", PathStyle::Posix, u"/arc/", u""}),
                         [](const auto& info) { return std::string(info.param.name); });

class DirectoryPartTest : public ::testing::TestWithParam<Case> {};

TEST_P(DirectoryPartTest, Gives) {
    const Case& c = GetParam();
    EXPECT_EQ(tessel::DirectoryPart(QString::fromUtf16(c.input), c.style), QString::fromUtf16(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DirectoryPartTest,
    ::testing::Values(Case{"file_in_directory", PathStyle::Windows, u"C:\\ARC\\A.LZH", u"C:\\ARC"},
                      Case{"file_in_root_keeps_backslash", PathStyle::Windows, u"C:\\A.LZH", u"C:\\"},
                      Case{"no_backslash", PathStyle::Windows, u"A.LZH", u""},
                      Case{"trailing_backslash", PathStyle::Windows, u"C:\\ARC\\", u"C:\\ARC"},
                      Case{"network_path_no_colon_rule", PathStyle::Windows, u"\\\\SV\\SHARE\\A.LZH", u"\\\\SV\\SHARE"},
                      Case{"posix_file_in_directory", PathStyle::Posix, u"/arc/a.lzh", u"/arc"},
                      Case{"posix_file_in_root", PathStyle::Posix, u"/a.lzh", u"/"},
                      Case{"posix_no_slash", PathStyle::Posix, u"a.lzh", u""},
                      Case{"posix_trailing_slash", PathStyle::Posix, u"/arc/", u"/arc"}),
    [](const auto& info) { return std::string(info.param.name); });

// same says whether the two paths must give equal keys.
struct KeyCase {
    const char* name;
    PathStyle style;
    const char16_t* a;
    const char16_t* b;
    bool same;
};

class PathKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(PathKeyTest, ComparesAsExpected) {
    const KeyCase& c = GetParam();
    const QString ka = tessel::PathKey(QString::fromUtf16(c.a), c.style);
    const QString kb = tessel::PathKey(QString::fromUtf16(c.b), c.style);
    // Both keys are streamed on failure, so the actual case folding can be seen.
    EXPECT_EQ(ka == kb, c.same) << ka.toStdString() << " / " << kb.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathKeyTest,
    ::testing::Values(KeyCase{"ascii_case_ignored", PathStyle::Windows, u"c:\\a.lzh", u"C:\\A.LZH", true},
                      KeyCase{"fullwidth_small_kept", PathStyle::Windows, u"C:\\ａ.LZH", u"C:\\Ａ.LZH", false},
                      KeyCase{"greek_small_kept", PathStyle::Windows, u"C:\\α.LZH", u"C:\\Α.LZH", false},
                      KeyCase{"final_sigma_kept", PathStyle::Windows, u"ς", u"Σ", false},
                      KeyCase{"cyrillic_small_kept", PathStyle::Windows, u"я", u"Я", false},
                      KeyCase{"cyrillic_yo_upper_cased", PathStyle::Windows, u"\u0451", u"\u0401", true},
                      KeyCase{"latin1_upper_cased", PathStyle::Windows, u"é", u"É", true},
                      KeyCase{"posix_case_sensitive", PathStyle::Posix, u"/a.lzh", u"/A.LZH", false},
                      KeyCase{"posix_same_text", PathStyle::Posix, u"/a.lzh", u"/a.lzh", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PathKey, EmptyTextHasEmptyKey) {
    EXPECT_TRUE(tessel::PathKey(QString(), PathStyle::Windows).isEmpty());
    EXPECT_TRUE(tessel::PathKey(QString(), PathStyle::Posix).isEmpty());
}

// A small file system for the look-up: stored paths, found by any letter case
// and by the short alias of "Program Files".
std::optional<QString> FakeWindowsLookup(const QString& prefix) {
    // Entries in their true case; a match returns just the last component of the stored spelling.
    static const QStringList stored = {
        QStringLiteral("C:\\Program Files"),
        QStringLiteral("C:\\Program Files\\Tessel"),
        QStringLiteral("C:\\Program Files\\Tessel\\Data.LZH"),
        QStringLiteral("C:\\Archives"),
        QStringLiteral("C:\\Archives\\old.zip"),
    };
    // A prefix ending in a backslash is never found.
    if (prefix.endsWith(u'\\')) return std::nullopt;
    QString wanted = prefix.toUpper();
    // Upper-casing makes the match case-insensitive. The alias is mapped to the long name, so
    // C:\PROGRA~1\TESSEL matches C:\Program Files\Tessel.
    wanted.replace(QStringLiteral("PROGRA~1"), QStringLiteral("PROGRAM FILES"));
    for (const QString& s : stored) {
        // For C:\PROGRA~1\TESSEL\DATA.LZH this returns the stored "Data.LZH".
        if (s.toUpper() == wanted) return s.mid(s.lastIndexOf(u'\\') + 1);
    }
    return std::nullopt;
}

std::optional<QString> FakePosixLookup(const QString& prefix) {
    static const QStringList stored = {QStringLiteral("/srv"), QStringLiteral("/srv/Arc"),
                                       QStringLiteral("/srv/Arc/Data.LZH")};
    // A prefix ending in a slash is never found.
    if (prefix.endsWith(u'/')) return std::nullopt;
    for (const QString& s : stored) {
        // Like a vfat mount: found in any case, given back in the stored case.
        if (s.compare(prefix, Qt::CaseInsensitive) == 0) return s.mid(s.lastIndexOf(u'/') + 1);
    }
    return std::nullopt;
}

class LongFormPathTest : public ::testing::TestWithParam<Case> {};

TEST_P(LongFormPathTest, Gives) {
    const Case& c = GetParam();
    // The EntryLookup is built from the plain function that matches the row's style.
    const tessel::EntryLookup lookup = c.style == PathStyle::Windows ? FakeWindowsLookup : FakePosixLookup;
    EXPECT_EQ(tessel::LongFormPath(QString::fromUtf16(c.input), c.style, lookup), QString::fromUtf16(c.expected));
}

// Each component is resolved through the look-up and rebuilt in its stored case under the root,
// whose drive letter is upper-cased. A bare drive, a relative or network path, an empty component
// or any missing entry gives empty, while a trailing separator is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, LongFormPathTest,
    ::testing::Values(Case{"root_upper_cased", PathStyle::Windows, u"c:\\", u"C:\\"},
                      Case{"bare_drive", PathStyle::Windows, u"c:", u""},
                      Case{"relative", PathStyle::Windows, u"Archives\\old.zip", u""},
                      Case{"network", PathStyle::Windows, u"\\\\SV\\SHARE\\A.LZH", u""},
                      Case{"empty", PathStyle::Windows, u"", u""},
                      Case{"stored_case", PathStyle::Windows, u"c:\\archives\\OLD.ZIP", u"C:\\Archives\\old.zip"},
                      Case{"short_alias_gives_long_name", PathStyle::Windows, u"c:\\progra~1\\tessel\\data.lzh",
                           u"C:\\Program Files\\Tessel\\Data.LZH"},
                      Case{"trailing_backslash_dropped", PathStyle::Windows, u"C:\\ARCHIVES\\", u"C:\\Archives"},
                      Case{"empty_component", PathStyle::Windows, u"C:\\Archives\\\\old.zip", u""},
                      Case{"missing_file", PathStyle::Windows, u"C:\\Archives\\new.zip", u""},
                      Case{"missing_directory", PathStyle::Windows, u"C:\\Nowhere\\old.zip", u""},
                      Case{"posix_root", PathStyle::Posix, u"/", u"/"},
                      Case{"posix_relative", PathStyle::Posix, u"srv/Arc", u""},
                      Case{"posix_stored_case", PathStyle::Posix, u"/SRV/arc/data.lzh", u"/srv/Arc/Data.LZH"},
                      Case{"posix_trailing_slash_dropped", PathStyle::Posix, u"/srv/arc/", u"/srv/Arc"},
                      Case{"posix_empty_component", PathStyle::Posix, u"/srv//Arc", u""},
                      Case{"posix_missing", PathStyle::Posix, u"/srv/Arc/none.lzh", u""}),
    [](const auto& info) { return std::string(info.param.name); });

// This look-up finds every prefix, so only the count decides. The drive plus 255 "\a" is 256
// components and comes back whole; one more gives empty.
TEST(LongFormPath, MoreThan256ComponentsGiveEmpty) {
    auto anything = [](const QString& p) -> std::optional<QString> { return p.mid(p.lastIndexOf(u'\\') + 1); };
    QString path = QStringLiteral("C:");
    for (int i = 0; i < 255; ++i) path += QStringLiteral("\\a");
    EXPECT_EQ(tessel::LongFormPath(path, PathStyle::Windows, anything), path);  // 256 with the drive
    path += QStringLiteral("\\a");
    EXPECT_EQ(tessel::LongFormPath(path, PathStyle::Windows, anything), QString());
}

}  // namespace
