// The locator over whole files: the kind of the file's own (outermost) archive
// and where it begins, for plain archives, self-extractors whose archive holds
// an archive of another format, and a file that is no archive.
#include "archivers/kit/outer_archive.h"

#include <gtest/gtest.h>

#include <string>

namespace tessel::arc {
namespace {

struct Case {
    const char* file;  // under the test data folder
    ArchiveKind kind;
    uint64_t start;
};

// Starts: the nested self-extractors carry a 4 KiB stub (ZIP, CAB) or the ELF
// stub `arj -je` writes (42568 bytes, and it holds stray ARJ marks of its
// own); see nested/README.md.
const Case kCases[] = {
    {"lzh/good-lh5.lzh", ArchiveKind::Lzh, 0},
    {"zip/good-stored.zip", ArchiveKind::Zip, 0},
    {"arj/good-cp932-name.arj", ArchiveKind::Arj, 0},
    {"cab/good-stored.cab", ArchiveKind::Cab, 0},
    {"nested/sfx-zip-damaged-holding-lzh.exe", ArchiveKind::Zip, 4096},
    {"nested/sfx-cab-damaged-holding-zip.exe", ArchiveKind::Cab, 4096},
    {"nested/sfx-arj-holding-zip.exe", ArchiveKind::Arj, 42568},
    {"nested/sfx-arj-holding-lzh.exe", ArchiveKind::Arj, 42568},
    {"sevenzip/good-lzma2.7z", ArchiveKind::SevenZip, 0},
    {"sevenzip/sfx-lzma2.exe", ArchiveKind::SevenZip, 1160},
    {"sevenzip/sfx-7z-holding-zip.exe", ArchiveKind::SevenZip, 1160},
    {"rar/good-rar5.rar", ArchiveKind::Rar, 0},
    {"rar/sfx-rar29.exe", ArchiveKind::Rar, 98816},
    {"rar/sfx-rar5-holding-zip.exe", ArchiveKind::Rar, 4096},
    {"nested/README.md", ArchiveKind::None, 0},
};

class OuterArchiveTest : public testing::TestWithParam<Case> {};

TEST_P(OuterArchiveTest, FindsTheOutermostArchive) {
    const Case& c = GetParam();
    FileReader file;
    ASSERT_TRUE(file.open(std::string(TESSEL_TEST_DATA) + "/" + c.file));
    const OuterArchive outer = FindOuterArchive(file);
    EXPECT_STREQ(KindName(outer.kind), KindName(c.kind));
    if (c.kind != ArchiveKind::None) {
        EXPECT_EQ(outer.start, c.start);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, OuterArchiveTest, testing::ValuesIn(kCases));

}  // namespace
}  // namespace tessel::arc
