// UNLHA32.DLL on the LZH fixtures: the module's own answers and, through the
// real engine, the verdict line at each level.
#include <QTemporaryDir>

#include <fstream>
#include <iterator>
#include <vector>

#include "archivers/lzh/lzh_check.h"
#include "../kit/module_harness.h"

namespace {

using namespace tessel;
using namespace tessel::module_tests;

// This is the fixture folder. Row file names are relative to it, and "../nested/..." reaches the
// self-extractors kept in the nested folder.
const std::string kData = TESSEL_TEST_DATA "/lzh";

// Builds a fixture path as a QString. The name goes through fromUtf8 so that non-ASCII names keep
// their bytes.
QString Fixture(const char* name) { return QString::fromStdString(kData + "/") + QString::fromUtf8(name); }

// Mode 2 passes exactly when Main gives 0.
const FixtureRow kRows[] = {
    {"good_lh0", "good-lh0.lzh", 0, 1, "OK     a.txt  (-lh0-, 3803 bytes)"},
    {"good_lh5", "good-lh5.lzh", 0, 1, "LZH: 2 members, all OK"},
    {"good_lh6", "good-lh6.lzh", 0, 1, "OK     a.txt  (-lh6-, 3803 bytes)"},
    {"good_lh7", "good-lh7.lzh", 0, 1, "OK     a.txt  (-lh7-, 3803 bytes)"},
    {"good_lz4", "good-lz4.lzh", 0, 1, "OK     a.txt  (-lz4-, 3803 bytes)"},
    {"good_lz5", "good-lz5.lzh", 0, 1, "OK     a.txt  (-lz5-, 8 bytes)"},
    {"good_level0", "good-level0.lzh", 0, 1, "OK     b.txt  (-lh5-, 2958 bytes)"},
    {"good_level1", "good-level1.lzh", 0, 1, "OK     b.txt  (-lh5-, 2958 bytes)"},
    {"good_level2", "good-level2.lzh", 0, 1, "OK     a.txt  (-lh5-, 3803 bytes)"},
    {"good_level3", "good-level3.lzh", 0, 1, "OK     a.txt  (-lh5-, 3803 bytes)"},
    {"good_directory", "good-directory.lzh", 0, 1, "OK     docs/readme.txt  (-lh5-, 2958 bytes)"},
    {"good_empty", "good-empty.lzh", 0, 0, "LZH: 0 members, all OK"},
    {"good_os9_level2", "good-os9-level2.lzh", 0, 1, "OK     a.txt  (-lh5-, 3803 bytes)"},
    {"good_size64", "good-size64.lzh", 0, 1, "OK     a.txt  (-lh5-, 3803 bytes)"},
    {"good_300_ext_headers", "good-300-ext-headers.lzh", 0, 1, "OK     a.txt  (-lh5-, 3803 bytes)"},
    {"lhark_lh7", "lhark-lh7.lzh", 32777, 1, "ERROR  a.txt  LHARK's own -lh7- variant, not decoded"},
    {"bad_crc_stored", "bad-crc-stored.lzh", 32780, 1, "ERROR  a.txt  CRC mismatch (-lh0-)"},
    {"bad_data_lh5", "bad-data-lh5.lzh", 32780, 1, "ERROR  a.txt  CRC mismatch (-lh5-)"},
    // The data decodes to the right bytes; only the end of the stream tells.
    {"bad_count_lh5", "bad-count-lh5.lzh", 32780, 1, "ERROR  zeros.dat  compressed data does not end with the data"},
    {"bad_stray_byte_lh5", "bad-stray-byte-lh5.lzh", 32780, 1,
     "ERROR  a.txt  compressed data does not end with the data"},
    {"bad_stray_byte_lh0", "bad-stray-byte-lh0.lzh", 32780, 1,
     "ERROR  a.txt  compressed data does not end with the data (-lh0-)"},
    {"bad_trailing_lz5", "bad-trailing-lz5.lzh", 32780, 1,
     "ERROR  a.txt  compressed data does not end with the data (-lz5-)"},
    // -pm1- ends where its data does, as PMarc writes it; bytes the decoder never reaches are not its.
    {"good_pm1", "good-pm1.lzh", 0, 1, "OK     PM1.TXT  (-pm1-, 30 bytes)"},
    {"bad_trailing_pm1", "bad-trailing-pm1.lzh", 32780, 1,
     "ERROR  PM1.TXT  compressed data does not end with the data (-pm1-)"},
    {"bad_header_checksum", "bad-header-checksum.lzh", 32790, 1, "header checksum mismatch"},
    {"bad_header_crc", "bad-header-crc.lzh", 32790, 1, "header CRC mismatch"},
    {"bad_header_middle", "bad-header-middle.lzh", 32791, 1, "(header at offset 594)  no method id"},
    // Recognition and the test agree: a later header in a file that is no program is no archive start.
    {"bad_header_first", "bad-header-first.lzh", 32791, 0, "broken header at the start of the file"},
    {"bad_unknown_method", "bad-unknown-method.lzh", 32777, 1, "ERROR  a.txt  unknown method (-lh9-)"},
    {"truncated", "truncated.lzh", 32794, 1, "ERROR  a.txt  data cut short"},
    {"truncated_header", "truncated-header.lzh", 32791, 1, "header cut short"},
    {"sfx_small_stub", "sfx-small-stub.exe", 0, 1, "LZH: 2 members, all OK"},
    {"sfx_big_stub", "sfx-big-stub.exe", 0, 1, "LZH: 2 members, all OK"},
    {"bad_sfx_data", "bad-sfx-data.exe", 32780, 1, "ERROR  b.txt  CRC mismatch (-lh5-)"},
    {"bad_third_of_four", "bad-third-of-four.lzh", 32780, 1, "ERROR  m3.bin  CRC mismatch (-lh5-)\nOK     m4.bin"},
    {"not_lzh_exe", "not-lzh.exe", 32795, 0, "not an LZH archive"},
    {"not_lzh", "not-lzh.lzh", 32795, 0, "not an LZH archive"},
    {"missing", "no-such-file.lzh", 32792, 0, "cannot open the file"},
    // An LZH archive stored inside another format's self-extractor is not the file's archive.
    {"zip_sfx_holding_lzh", "../nested/sfx-zip-damaged-holding-lzh.exe", 32795, 0, "the file's own archive is ZIP"},
    {"arj_sfx_holding_lzh", "../nested/sfx-arj-holding-lzh.exe", 32795, 0, "the file's own archive is ARJ"},
};

class LzhFixture : public ::testing::TestWithParam<FixtureRow> {};

// Each row is checked by the shared harness against the LZH format and this folder.
TEST_P(LzhFixture, ModuleAndEngineAnswers) { CheckFixture(Format::Lzh, kData, GetParam()); }

// Tests are named after each row's name, which is why row names must be unique and made only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, LzhFixture, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Cases made from the fixtures at test time.
class LzhVariants : public ::testing::Test {
protected:
    // Writes the bytes in binary mode into the test's temporary folder and returns the path. The
    // ofstream is a temporary, so it is closed and flushed before the caller uses the path.
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = (dir.path() + QLatin1Char('/')).toStdString() + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Reads the whole fixture as raw bytes, NULs included.
    static std::string read(const char* fixture) {
        std::ifstream in(Fixture(fixture).toStdString(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The folder is removed with its contents when the fixture is destroyed, so each test starts
    // with an empty folder.
    QTemporaryDir dir;
};

// good-lh5.lzh ends in a zero byte, which is asserted first. With that byte dropped, the archive
// simply ends at end of file and must still test with 0.
TEST_F(LzhVariants, EndOfFileWithoutEndMarkEndsTheArchive) {
    std::string s = read("good-lh5.lzh");
    ASSERT_EQ(s.back(), '\0');
    s.pop_back();
    std::string report;
    EXPECT_EQ(arc::lzh::Test(write("no-end-mark.lzh", s), report), 0) << report;
}

// A zero-length file gets 32795, the code the not-LZH rows give.
TEST_F(LzhVariants, EmptyFileIsNotAnArchive) {
    std::string report;
    EXPECT_EQ(arc::lzh::Test(write("empty.lzh", ""), report), 32795);
}

// A folder given as the archive gets 32792, the code of the missing-file row.
TEST_F(LzhVariants, DirectoryIsNoArchive) {
    std::string report;
    EXPECT_EQ(arc::lzh::Test(dir.path().toStdString(), report), 32792);
}

// The report lists every member in archive order, the failed one included, then a summary line
// with the member count and the failure's reason.
TEST_F(LzhVariants, ReportNamesEveryMemberAndTheFailure) {
    std::string report;
    EXPECT_EQ(arc::lzh::Test(Fixture("bad-data-lh5.lzh").toStdString(), report), 32780);
    EXPECT_EQ(report,
              "ERROR  a.txt  CRC mismatch (-lh5-)\n"
              "OK     b.txt  (-lh5-, 2958 bytes)\n"
              "LZH: 2 members, 1 failed: CRC mismatch (-lh5-)\n");
}

// A level 2 archive of one empty stored member with the given extended
// headers (each given as its type and data), and its header CRC left out.
std::string Level2(const std::vector<std::string>& exts) {
    // The fixed part starts with two bytes for the header size, which are filled in last. Then
    // come the method at offsets 2-6, thirteen zero bytes, the level byte 2 at offset 20 and three
    // more zero bytes, so the first extended header's size falls at offset 24.
    std::string h = std::string("\0\0-lh0-", 7) + std::string(13, '\0') + '\x02' + std::string(3, '\0');
    // Builds a little-endian 16-bit value. Bits above 16 are dropped by the char casts.
    auto le16 = [](size_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
    // Each size counts the extension's bytes plus the 2 bytes of the size that follows it.
    // "\x01x.txt" is 6 bytes, so its size is 8, and 0 means there are no extensions.
    h += le16(exts.empty() ? 0 : exts[0].size() + 2);
    // Each extension is followed by the next one's size, and the last by 0, which ends the chain.
    for (size_t i = 0; i < exts.size(); ++i) h += exts[i] + le16(i + 1 < exts.size() ? exts[i + 1].size() + 2 : 0);
    // The total length goes into the first two bytes. One "\x01x.txt" extension gives 24 + 2 + 6 +
    // 2 = 34, and 300 one-byte extensions give 24 + 2 + 300 * 3 = 926.
    h.replace(0, 2, le16(h.size()));
    // Both sizes are zero, so no data follows the header. The trailing zero byte ends the archive,
    // as in good-lh5.lzh.
    return h + std::string(1, '\0');
}

// bytes is the whole file as written, and code is what lzh::Test must return for it.
struct CraftedRow {
    const char* name;
    std::string bytes;
    int32_t code;
};

// Lets gtest print a row by its name rather than by its raw bytes.
void PrintTo(const CraftedRow& row, std::ostream* os) { *os << row.name; }

// Gets write and the temporary folder from LzhVariants, and its row from the parameter.
class LzhCrafted : public LzhVariants, public ::testing::WithParamInterface<CraftedRow> {};

TEST_P(LzhCrafted, GivesItsCode) {
    std::string report;
    EXPECT_EQ(arc::lzh::Test(write("crafted.lzh", GetParam().bytes), report), GetParam().code) << report;
}

// The two broken rows rewrite the header at offset 24, where Level2 puts the first extended
// header's size, and expect 32791. The long chain of 300 extensions fits inside its 926-byte
// header and passes with 0.
INSTANTIATE_TEST_SUITE_P(Headers, LzhCrafted,
                         ::testing::Values(CraftedRow{"level2_plain",
                                                      Level2({std::string("\x01"
                                                                          "x.txt")}),
                                                      0},
                                           CraftedRow{"level2_ext_past_header",
                                                      Level2({std::string("\x01"
                                                                          "x.txt")})
                                                          .replace(24, 2, "\x40\x00"),
                                                      32791},
                                           CraftedRow{"level2_ext_too_short",
                                                      Level2({std::string("\x01"
                                                                          "x.txt")})
                                                          .replace(24, 2, "\x02\x00"),
                                                      32791},
                                           // Only the header's size bounds the chain, as in lhasa.
                                           CraftedRow{"level2_long_ext_chain",
                                                      Level2(std::vector<std::string>(300, std::string("\x7f"))), 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
