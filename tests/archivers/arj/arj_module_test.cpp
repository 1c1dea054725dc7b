// UNARJ32J.DLL as the program uses it: loaded from the module directory, called
// through its exports, and driven by the check engine over the fixtures.
#include <QFile>
#include <QTemporaryDir>

#include <fstream>
#include <iterator>
#include <vector>

#include "archivers/arj/arj_check.h"
#include "archivers/fuzz/fuzz_file.h"
#include "../kit/module_harness.h"

namespace {

using namespace tessel;
using namespace tessel::module_tests;

const std::string kData = TESSEL_TEST_DATA "/arj";

std::string Fixture(const char* name) { return kData + "/" + name; }

// Mode 2 passes exactly when Main gives 0.
const FixtureRow kRows[] = {
    {"stored", "good-m0.arj", 0, 1, "OK     text.txt  (stored, "},
    {"method1", "good-m1.arj", 0, 1, "OK     text.txt  (method 1, "},
    {"method2", "good-m2.arj", 0, 1, "OK     text.txt  (method 2, "},
    {"method3", "good-m3.arj", 0, 1, "OK     text.txt  (method 3, "},
    {"method4", "good-m4.arj", 0, 1, "OK     text.txt  (method 4, "},
    {"dirs_and_empty", "good-dirs-and-empty.arj", 0, 1, "ARJ: 4 members, all OK"},
    {"ext_header_and_no_data", "good-ext-header-and-no-data.arj", 0, 1, "OK     method9.dat  (no data)"},
    {"cp932_name", "good-cp932-name.arj", 0, 1, "OK     テスト.txt  (stored, "},
    {"volume_set", "volume-set.arj", 0, 1, "ARJ: 3 members, all OK"},
    {"sfx_arj_je", "sfx-je.exe", 0, 1, "ARJ: 1 members, all OK"},
    {"sfx_big_stub", "sfx-big-stub.exe", 0, 1, "OK     text.txt  (method 4, "},
    {"garbled", "garbled-member.arj", 32778, 1, "ERROR  sub/a.txt  garbled (password)"},
    {"bad_crc_stored", "bad-crc-stored.arj", 32780, 1, "ERROR  text.txt  CRC mismatch"},
    {"bad_data_m1", "bad-data-m1.arj", 32780, 1, "ERROR  text.txt  CRC mismatch"},
    {"bad_data_m4", "bad-data-m4.arj", 32780, 1, "ERROR  text.txt  compressed data damaged"},
    // The data decodes to the right bytes; only the end of the stream tells.
    {"bad_count_m1", "bad-count-m1.arj", 32780, 1, "ERROR  zeros.dat  compressed data damaged"},
    {"bad_stray_byte_m1", "bad-stray-byte-m1.arj", 32780, 1, "ERROR  text.txt  compressed data damaged"},
    {"bad_stray_byte_m4", "bad-stray-byte-m4.arj", 32780, 1, "ERROR  text.txt  compressed data damaged"},
    {"bad_third_of_four", "bad-third-of-four.arj", 32780, 1, "ERROR  m3.bin  compressed data damaged\nOK     m4.bin"},
    {"bad_later_volume", "bad-volume.arj", 32780, 1, "ERROR  hex.txt  CRC mismatch"},
    {"bad_header_crc", "bad-header-crc.arj", 32790, 1, "header CRC mismatch at offset 57"},
    {"bad_main_header_crc", "bad-main-header-crc.arj", 32790, 0, "main header: header CRC mismatch"},
    {"bad_ext_header_crc", "bad-ext-header-crc.arj", 32790, 1, "extended header CRC mismatch"},
    {"bad_header_size", "bad-header-size.arj", 32791, 1, "header size out of range"},
    {"truncated_data", "truncated-data.arj", 32794, 1, "ERROR  text.txt  data cut short"},
    {"truncated_no_end", "truncated-no-end.arj", 32794, 1, "archive ends before its end header"},
    {"unknown_method", "unknown-method.arj", 32777, 1, "ERROR  text.txt  unknown method 7"},
    {"not_arj", "not-arj.arj", 32795, 0, "not an ARJ archive"},
    {"missing_file", "no-such-file.arj", 32792, 0, "cannot open the file"},
    // The file's own ARJ archive, not the archives stored in it.
    {"sfx_holding_zip", "../nested/sfx-arj-holding-zip.exe", 0, 1, "OK     inner.zip  (stored, 5250 bytes)"},
    {"sfx_holding_lzh", "../nested/sfx-arj-holding-lzh.exe", 0, 1, "OK     inner.lzh  (stored, 1216 bytes)"},
    {"zip_sfx_holding_lzh", "../nested/sfx-zip-damaged-holding-lzh.exe", 32795, 0, "the file's own archive is ZIP"},
};

class ArjFixture : public ::testing::TestWithParam<FixtureRow> {};

TEST_P(ArjFixture, ModuleAndEngineAnswers) { CheckFixture(Format::Arj, kData, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Fixtures, ArjFixture, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Volumes: the first alone, the first two, all three.
TEST(ArjModule, VolumeSetCheckedAsFarAsPresent) {
    std::unique_ptr<Archiver> m = Bind(Format::Arj);
    ASSERT_NE(m, nullptr);
    struct Case {
        const char* name;
        std::vector<const char*> files;
        int members;
        bool noted;
    };
    for (const Case& c : {Case{"first_only", {"volume-set.arj"}, 1, true},
                          Case{"first_two", {"volume-set.arj", "volume-set.a01"}, 2, true},
                          Case{"all", {"volume-set.arj", "volume-set.a01", "volume-set.a02"}, 3, false}}) {
        QTemporaryDir dir;
        for (const char* f : c.files) {
            ASSERT_TRUE(QFile::copy(QString::fromStdString(Fixture(f)), dir.filePath(QString::fromLatin1(f))));
        }
        const RunResult r =
            RunMain(*m, dir.filePath(QStringLiteral("volume-set.arj")).toStdString(), CommandOf(Format::Arj));
        const std::string& report = r.report;
        EXPECT_EQ(r.main, 0) << c.name;
        EXPECT_NE(report.find("ARJ: " + std::to_string(c.members) + " members"), std::string::npos) << c.name << "\n"
                                                                                                    << report;
        EXPECT_EQ(report.find("NOTE") != std::string::npos, c.noted) << c.name << "\n" << report;
    }
}

std::vector<char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// No cut of a good archive passes: every prefix is caught, and none crashes.
// The prefixes are in-memory files, so the test stays fast.
TEST(ArjTruncation, EveryPrefixFails) {
    for (const char* name : {"good-m1.arj", "good-m4.arj", "good-ext-header-and-no-data.arj"}) {
        const std::vector<char> bytes = ReadAll(Fixture(name));
        ASSERT_FALSE(bytes.empty());
        for (size_t n = 0; n < bytes.size(); ++n) {
            arc::FuzzFile cut(reinterpret_cast<const uint8_t*>(bytes.data()), n);
            ASSERT_FALSE(cut.path().empty());
            std::string report;
            EXPECT_NE(arc::arj::Test(cut.path(), report), 0) << name << " cut at " << n;
        }
        arc::FuzzFile whole(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        std::string report;
        EXPECT_EQ(arc::arj::Test(whole.path(), report), 0) << name << "\n" << report;
    }
}

TEST(ArjVolumeNames, FollowTheFirstVolumesName) {
    struct Case {
        const char* first;
        int index;
        const char* next;
    };
    for (const Case& c : {Case{"/d/set.arj", 1, "/d/set.a01"}, Case{"/d/SET.ARJ", 2, "/d/SET.A02"},
                          Case{"/d/set.exe", 12, "/d/set.e12"}, Case{"/d.v/set", 1, "/d.v/set.a01"}}) {
        EXPECT_EQ(arc::arj::NextVolumeName(c.first, c.index), c.next) << c.first;
    }
}

}  // namespace
