// CAB32.DLL over the CAB fixtures, through the module and the engine.
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <thread>

#include "archivers/cab/cab_check.h"

#include "../kit/module_harness.h"

namespace {

using namespace tessel;
using namespace tessel::module_tests;

const std::string kData = TESSEL_TEST_DATA "/cab";

const FixtureRow kRows[] = {
    {"GoodStored", "good-stored.cab", 0, 1, "OK     readme.txt  (stored, 6600 bytes)"},
    {"GoodMszip", "good-mszip.cab", 0, 1, "OK     data.bin  (MSZIP, 3000 bytes)"},
    {"GoodLzx", "good-lzx.cab", 0, 1, "OK     readme.txt  (LZX, 6600 bytes)"},
    {"FlippedMszipByte", "bad-checksum-mszip.cab", 32780, 1, "ERROR  readme.txt  data block checksum mismatch"},
    {"FlippedStoredByte", "bad-checksum-stored.cab", 32780, 1, "ERROR  readme.txt  data block checksum mismatch"},
    {"BadMszipBlockType", "bad-block-type-mszip.cab", 32788, 1, "ERROR  readme.txt  compressed data broken"},
    {"BadFolderIndex", "bad-header.cab", 32791, 0, "headers broken"},
    {"Truncated", "truncated.cab", 32794, 1, "cut short"},
    // A block holds its deflate stream and nothing after it; a block no file
    // reaches is not damage.
    {"StrayByteAfterDeflateEnd", "stray-byte-mszip.cab", 32788, 1, "ERROR  readme.txt  compressed data broken"},
    {"BlockAfterTheLastFile", "extra-block-mszip.cab", 0, 1, "CAB: 2 members, all OK"},
    {"SfxSmallStub", "sfx-small-stub.exe", 0, 1, "CAB: 2 members, all OK"},
    {"SfxBigStub", "sfx-big-stub.exe", 0, 1, "CAB: 2 members, all OK"},
    {"SfxDamaged", "sfx-bad-checksum.exe", 32780, 1, "data block checksum mismatch"},
    {"ExeWithoutCabinet", "not-an-archive.exe", 32795, 0, "not a cabinet"},
    {"PlainTextNamedCab", "not-a-cab.cab", 32795, 0, "not a cabinet"},
    {"MissingFile", "no-such-file.cab", 32792, 0, "cannot open"},
    {"FakeHeaderBeforeCabinet", "fake-header-first.cab", 32791, 0, "headers broken"},
    // Cabinet sets: the headers name their neighbours in capitals, the files are in small letters.
    {"SetFromFirst", "set-a1.cab", 0, 1, "OK     two.bin  (MSZIP, 72000 bytes)"},
    {"SetFromMiddle", "set-a2.cab", 0, 1, "OK     two.bin  (MSZIP, 72000 bytes)"},
    {"SetFromLast", "set-a3.cab", 0, 1, "OK     two.bin  (MSZIP, 72000 bytes)"},
    // One file through five cabinets, checked from each: the folder is joined
    // from cabinets two, three or four steps away.
    {"FiveFromFirst", "set-f1.cab", 0, 1, "OK     through.txt  (MSZIP, 162840 bytes)"},
    {"FiveFromSecond", "set-f2.cab", 0, 1, "OK     through.txt  (MSZIP, 162840 bytes)"},
    {"FiveFromThird", "set-f3.cab", 0, 1, "OK     through.txt  (MSZIP, 162840 bytes)"},
    {"FiveFromFourth", "set-f4.cab", 0, 1, "OK     through.txt  (MSZIP, 162840 bytes)"},
    {"FiveFromFifth", "set-f5.cab", 0, 1, "OK     through.txt  (MSZIP, 162840 bytes)"},
    {"StoredSetWithSplitBlocks", "set-s2.cab", 0, 1, "CAB: 1 members, all OK"},
    {"SetEndsOnBlockBoundaries", "set-g1.cab", 0, 1, "CAB: 2 members, all OK"},
    {"SetDamagedInLastCabinet", "set-d3.cab", 32780, 1, "ERROR  three.txt  data block checksum mismatch"},
    // Each cabinet answers for the members it lists: the first one is whole.
    {"SetDamagedElsewhere", "set-d1.cab", 0, 1, "CAB: 2 members, all OK"},
    {"SetNeighbourHeaderBroken", "set-h1.cab", 32791, 1, "ERROR  two.bin  SET-H2.CAB: headers broken"},
    {"SetNextMissing", "set-m1.cab", 1, 1, "SKIP   two.bin  goes on in SET-M3.CAB, which is missing"},
    {"SetPreviousMissing", "set-p3.cab", 1, 1, "SKIP   two.bin  starts in SET-P1.CAB, which is missing"},
    {"ContinuedFromAnUnnamedCabinet", "continued-unnamed.cab", 32791, 1,
     "ERROR  two.bin  continued from a cabinet the header does not name"},
    {"SecondOfFourFoldersDamaged", "folders-bad-second.cab", 32780, 1, "ERROR  f1.txt  data block checksum mismatch"},
    // Nested: the file's own cabinet, damaged, not the ZIP stored in it.
    {"SfxDamagedHoldingZip", "../nested/sfx-cab-damaged-holding-zip.exe", 32780, 1, "data block checksum mismatch"},
    {"ZipSfxHoldingLzh", "../nested/sfx-zip-damaged-holding-lzh.exe", 32795, 0, "the file's own archive is ZIP"},
};

class CabFixtureTest : public ::testing::TestWithParam<FixtureRow> {};

TEST_P(CabFixtureTest, ModuleAndEngineAnswers) { CheckFixture(Format::Cab, kData, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Fixtures, CabFixtureTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Folders run side by side; the report and the code are those of one thread,
// whichever folder fails first in time. The later failure (a broken deflate
// block in the fourth folder) must not decide the code.
TEST(CabModuleTest, FoldersOnSeveralThreadsGiveTheOneThreadAnswer) {
    for (const char* file : {"folders-bad-second.cab", "set-d1.cab", "set-m2.cab"}) {
        std::string one;
        const int32_t code = arc::cab::TestWithThreads(kData + "/" + file, one, 1);
        for (unsigned threads : {2u, 4u}) {
            std::string many;
            EXPECT_EQ(arc::cab::TestWithThreads(kData + "/" + file, many, threads), code) << file << threads;
            EXPECT_EQ(many, one) << file << " " << threads;
        }
    }
    std::string report;
    EXPECT_EQ(arc::cab::TestWithThreads(kData + "/folders-bad-second.cab", report, 4), 32780);
    EXPECT_NE(report.find("ERROR  f3.txt  compressed data broken"), std::string::npos) << report;
}

// A neighbour that is there but is no cabinet is what a missing one is: the
// cabinet itself is whole, the members that reach into it are skipped.
TEST(CabModuleTest, NeighbourThatIsNoCabinetIsSkippedLikeAMissingOne) {
    struct Row {
        const char* what;
        std::vector<std::string> cabinets;  // copied from the fixtures
        const char* neighbour;              // written in their place
        const char* which;
        const char* skip;
    };
    const Row rows[] = {
        {"next",
         {"set-m1.cab", "set-m2.cab"},
         "SET-M3.CAB",
         "the next cabinet of the set",
         "SKIP   two.bin  goes on in SET-M3.CAB, which is not a cabinet"},
        {"previous",
         {"set-p2.cab", "set-p3.cab"},
         "SET-P1.CAB",
         "the previous cabinet of the set",
         "SKIP   two.bin  starts in SET-P1.CAB, which is not a cabinet"},
    };
    // A large sparse file (as found in the wild), a short text, an empty file.
    enum class Kind { Sparse, Text, Empty };
    for (const Row& row : rows) {
        for (Kind kind : {Kind::Sparse, Kind::Text, Kind::Empty}) {
            QTemporaryDir dir;
            ASSERT_TRUE(dir.isValid());
            const std::string d = dir.path().toStdString();
            for (const std::string& c : row.cabinets)
                ASSERT_TRUE(QFile::copy(QString::fromStdString(kData + "/" + c), QString::fromStdString(d + "/" + c)));
            const std::string neighbour = d + "/" + row.neighbour;
            {
                QFile f(QString::fromStdString(neighbour));
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                if (kind == Kind::Text) f.write("not a cabinet at all\n");
            }
            if (kind == Kind::Sparse) {
                ASSERT_EQ(::truncate(neighbour.c_str(), 2LL << 30), 0);
            }
            for (const std::string& c : row.cabinets) {
                std::string report;
                EXPECT_EQ(arc::cab::Test(d + "/" + c, report), 1) << row.what << " " << c << "\n" << report;
                EXPECT_NE(report.find(std::string("NOTE   ") + row.neighbour + ", " + row.which + ", is not a cabinet"),
                          std::string::npos)
                    << report;
                EXPECT_NE(report.find(row.skip), std::string::npos) << report;
            }
        }
    }
}

// The other cabinets of a set are answered from one test of the set, as a
// fresh test answers them; a cabinet changed since is read again.
TEST(CabModuleTest, SetTestedOnceServesItsCabinetsUntilOneChanges) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string d = dir.path().toStdString();
    const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    for (const char* c : {"set-a1.cab", "set-a2.cab", "set-a3.cab"}) {
        ASSERT_TRUE(QFile::copy(QString::fromStdString(kData + "/" + c), QString::fromStdString(d + "/" + c)));
        // Times as of files that have rested a while, so the set is kept.
        ASSERT_EQ(::utimensat(AT_FDCWD, (d + "/" + c).c_str(), anHourAgo, 0), 0);
    }
    // The headers name the cabinets in capitals: the directory's listing is
    // part of the answer, and rests a while too.
    ASSERT_EQ(::utimensat(AT_FDCWD, d.c_str(), anHourAgo, 0), 0);
    for (const char* c : {"set-a1.cab", "set-a2.cab", "set-a3.cab", "set-a2.cab"}) {
        std::string stored, fresh;
        EXPECT_EQ(arc::cab::Test(d + "/" + c, stored), 0) << c << "\n" << stored;
        EXPECT_EQ(arc::cab::TestWithThreads(d + "/" + c, fresh, 0), 0) << c;
        EXPECT_EQ(stored, fresh) << c;
    }
    // A flipped byte in the third cabinet's part of two.bin, which the
    // second cabinet lists too.
    QFile third(QString::fromStdString(d + "/set-a3.cab"));
    ASSERT_TRUE(third.open(QIODevice::ReadWrite));
    QByteArray bytes = third.readAll();
    const uint32_t firstBlock = static_cast<uint8_t>(bytes[36 + 18]) | static_cast<uint8_t>(bytes[36 + 19]) << 8;
    ASSERT_EQ(bytes.indexOf(QByteArray("SET-A2.CAB\0Disk 2\0", 18)), 36);
    bytes[firstBlock + 8 + 50] = static_cast<char>(bytes[firstBlock + 8 + 50] ^ 0x01);
    ASSERT_TRUE(third.seek(0));
    ASSERT_EQ(third.write(bytes), bytes.size());
    third.close();
    std::string report;
    EXPECT_EQ(arc::cab::Test(d + "/set-a2.cab", report), 32780) << report;
    EXPECT_NE(report.find("ERROR  two.bin  data block checksum mismatch"), std::string::npos) << report;
}

// The store serves callers on several threads at once (the window and the
// tests call in beside each other): every answer is the fresh one.
TEST(CabModuleTest, SetStoreServesThreadsAtOnce) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string d = dir.path().toStdString();
    const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    const std::vector<std::string> cabinets = {"set-d1.cab", "set-d2.cab", "set-d3.cab",
                                               "set-m1.cab", "set-m2.cab", "set-a2.cab"};
    std::vector<std::pair<int32_t, std::string>> fresh;
    for (const std::string& c : cabinets) {
        ASSERT_TRUE(QFile::copy(QString::fromStdString(kData + "/" + c), QString::fromStdString(d + "/" + c)));
        ASSERT_EQ(::utimensat(AT_FDCWD, (d + "/" + c).c_str(), anHourAgo, 0), 0);
    }
    ASSERT_EQ(::utimensat(AT_FDCWD, d.c_str(), anHourAgo, 0), 0);
    for (const std::string& c : cabinets) {
        std::string report;
        const int32_t code = arc::cab::TestWithThreads(d + "/" + c, report, 1);
        fresh.push_back({code, report});
    }
    std::vector<std::thread> threads;
    std::vector<std::string> mismatches(4);
    for (size_t t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                const size_t i = (t + static_cast<size_t>(round)) % cabinets.size();
                std::string report;
                const int32_t code = arc::cab::Test(d + "/" + cabinets[i], report);
                if (code != fresh[i].first || report != fresh[i].second) mismatches[t] += cabinets[i] + "\n" + report;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (const std::string& m : mismatches) EXPECT_EQ(m, "");
}

}  // namespace
