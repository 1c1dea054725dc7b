// UNRAR32.DLL over the RAR fixtures, through the module and the engine.
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <vector>

#include "archivers/rar/rar_check.h"

#include "../kit/module_harness.h"

namespace {

using namespace tessel;
using namespace tessel::module_tests;

// The fixture folder, used both by the RAR rows and by the volumes CopyVolumes copies.
const std::string kData = TESSEL_TEST_DATA "/rar";

// Row names become test names, so they must stay unique and made of letters and digits.
const FixtureRow kRows[] = {
    // Intact: compressed, stored, solid, directories, BLAKE2sp, filters, a self-extractor.
    {"Rar5Compressed", "good-rar5.rar", 0, 1, "OK     test3.bin  (RAR 5 best, 4096 bytes)"},
    {"Rar5Stored", "good-rar5-stored.rar", 0, 1, "OK     helloworld.txt  (stored, 29 bytes)"},
    {"Rar5Solid", "good-rar5-solid.rar", 0, 1, "RAR: 7 members, all OK"},
    {"Rar5Blake2", "good-rar5-blake2.rar", 0, 1, "OK     cebula.txt  (RAR 5 best, 814 bytes, BLAKE2sp)"},
    {"Rar5Directories", "good-rar5-dirs.rar", 0, 1, "OK     docs/empty  (directory)"},
    {"Rar29Best", "good-rar29-best.rar", 0, 1,
     "OK     testdir\\LibarchiveAddingTest.html  (RAR 2.9 best, 20111 bytes)"},
    {"Rar29Filter", "good-rar29-filter.rar", 0, 1, "OK     bsdcat.exe  (RAR 2.9 normal, 204288 bytes)"},
    {"Rar4StoredAndDirectories", "good-rar-stored-dirs.rar", 0, 1, "OK     testemptydir  (directory)"},
    {"Rar4Stored", "good-rar4-stored.rar", 0, 1, "RAR: 5 members, all OK"},
    {"Sfx", "sfx-rar29.exe", 0, 1, "OK     testshortcut.lnk  (RAR 2.9 normal, 441 bytes)"},
    {"SfxHoldingZip", "sfx-rar5-holding-zip.exe", 0, 1, "OK     good-stored.zip  (stored, 9810 bytes)"},
    {"RecoveryRecordSaid", "good-rar5-recovery-flag.rar", 0, 1, "NOTE   recovery record present"},
    {"CommentSaid", "good-rar5-comment.rar", 0, 1, "NOTE   archive comment present"},
    {"Rar5Links", "good-rar5-links.rar", 0, 1, "OK     symlink.txt  (link)"},
    {"QuickOpen", "good-rar5-quickopen.rar", 0, 1, "OK     elf-Linux-ARMv7-ls  (RAR 5 best, 90808 bytes)"},
    {"QuickOpenFlipped", "bad-quickopen-rar5.rar", 32790, 1, "ERROR  (quick open data)  quick open data damaged"},
    {"CommentFlipped", "bad-comment-rar5.rar", 32780, 1, "ERROR  (archive comment)  CRC mismatch"},
    // A byte flipped in each region.
    {"Rar5CompressedFlipped", "bad-third-of-four.rar", 32780, 1, "ERROR  test3.bin  CRC mismatch"},
    {"Rar29CompressedFlipped", "bad-compressed-rar29.rar", 32788, 1, "ERROR  LibarchiveAddingTest.html  compressed"},
    {"Rar5StoredFlipped", "bad-stored-rar5.rar", 32780, 1, "ERROR  helloworld.txt  CRC mismatch"},
    {"Rar4StoredFlipped", "bad-stored-rar4.rar", 32780, 1, "ERROR  member1.txt  CRC mismatch"},
    // A damaged file header fails its member; the walk goes on where its sizes say when a header is whole there.
    {"Rar5HeaderFlipped", "bad-header-rar5.rar", 32790, 1, "ERROR  test2.bin  header checksum error"},
    {"Rar4HeaderFlipped", "bad-header-rar4.rar", 32790, 1, "ERROR  member0.tyt  header checksum error"},
    {"Rar5EndFlipped", "bad-end-rar5.rar", 32790, 1, "header checksum error at offset 1648"},
    {"Rar4EndFlipped", "bad-end-rar4.rar", 32790, 1, "header checksum error"},
    {"SolidRunFirstFlipped", "bad-solid-first-rar5.rar", 32788, 1,
     "ERROR  test6.bin  compressed data broken (Unpacker has written too many bytes) (earlier in its solid run)"},
    {"SfxFlipped", "sfx-bad-rar29.exe", 32780, 1, "ERROR  testshortcut.lnk  CRC mismatch"},
    // Cut short.
    {"Rar5CutInData", "cut-in-data-rar5.rar", 32794, 1, "ERROR  test2.bin  data cut short"},
    {"Rar5CutInHeader", "cut-in-header-rar5.rar", 32791, 1, "header cut short"},
    {"Rar5CutBeforeEnd", "cut-before-end-rar5.rar", 32794, 1, "archive ends before its end header"},
    {"Rar4CutInData", "cut-in-data-rar4.rar", 32794, 1, "ERROR  member0.txt  data cut short"},
    {"Rar4CutBeforeEnd", "cut-before-end-rar4.rar", 32794, 1, "archive ends before its end block"},
    // Encrypted and unsupported: labelled, never damage.
    {"Rar5EncryptedData", "encrypted-data-rar5.rar", 32778, 1, "ERROR  b.txt  encrypted"},
    {"Rar4EncryptedData", "encrypted-data-rar4.rar", 32778, 1, "ERROR  d.txt  encrypted"},
    {"Rar5EncryptedHeaders", "encrypted-headers-rar5.rar", 32778, 1, "headers encrypted"},
    {"Rar4EncryptedHeaders", "encrypted-headers-rar4.rar", 32778, 1, "headers encrypted"},
    {"Rar20Method", "method-rar20.rar", 32777, 1, "ERROR  member0.txt  RAR 2.0 compression, not decoded here"},
    {"Rar15Method", "method-rar15.rar", 32777, 1, "RAR 1.5 compression, not decoded here"},
    {"PlainText", "not-a-rar.rar", 32795, 0, "not a RAR archive"},
    {"MissingFile", "no-such-file.rar", 32792, 0, "cannot open"},
    // Volume sets from any volume.
    {"Set5FromFirst", "vset5.part1.rar", 0, 1, "NOTE   RAR 5 archive, volume 1 of a set of 4"},
    {"Set5FromMiddle", "vset5.part3.rar", 0, 1, "NOTE   RAR 5 archive, volume 3 of a set of 4"},
    {"Set4OldNamesFromFirst", "vset4.rar", 0, 1, "volume 1 of a set of 4"},
    {"Set4OldNamesFromLast", "vset4.r02", 0, 1, "volume 4 of a set of 4"},
    {"SolidSetFromLast", "vol5-solid.part04.rar", 0, 1, "OK     elf-Linux-ARMv7-ls  (RAR 5 best, 90808 bytes)"},
};

class RarFixtureTest : public ::testing::TestWithParam<FixtureRow> {};

// Each row is run through the shared harness for the RAR format and named after its row.
TEST_P(RarFixtureTest, ModuleAndEngineAnswers) { CheckFixture(Format::Rar, kData, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Fixtures, RarFixtureTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A set's volumes copied into a fresh folder under the names given (an empty
// name leaves that volume out), with times of files that have rested a while.
struct SetCopy {
    // The folder and every volume copied into it are removed when the SetCopy goes out of scope.
    QTemporaryDir dir;
    std::string path(const std::string& name) const { return dir.path().toStdString() + "/" + name; }
};

// Copies each fixture volume to its new name in the folder, then sets both its access and
// modification times to an hour before now. A pair with an empty new name is skipped, so that
// volume is absent from the set.
void CopyVolumes(SetCopy& c, const std::vector<std::pair<std::string, std::string>>& fromTo) {
    const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    for (const auto& [from, to] : fromTo) {
        if (to.empty()) continue;
        ASSERT_TRUE(QFile::copy(QString::fromStdString(kData + "/" + from), QString::fromStdString(c.path(to))));
        ASSERT_EQ(::utimensat(AT_FDCWD, c.path(to).c_str(), anHourAgo, 0), 0);
    }
}

// Volumes missing, swapped or of another set, each set checked from several of
// its volumes: a member running into a missing volume is skipped with the
// volume named; a volume out of place or of another set is damage.
TEST(RarModuleTest, VolumeSetsWithVolumesMissingSwappedOrForeign) {
    // volumes holds (fixture, name in the copy) pairs. checked is the copied volume that is
    // tested, code is the expected result, and reportHas is text the report must contain.
    struct Row {
        const char* what;
        std::vector<std::pair<std::string, std::string>> volumes;
        const char* checked;
        int32_t code;
        const char* reportHas;
    };
    // The four volumes of vset5, copied as s.part1.rar to s.part4.rar.
    const std::vector<std::pair<std::string, std::string>> five = {{"vset5.part1.rar", "s.part1.rar"},
                                                                   {"vset5.part2.rar", "s.part2.rar"},
                                                                   {"vset5.part3.rar", "s.part3.rar"},
                                                                   {"vset5.part4.rar", "s.part4.rar"}};
    // k counts from 0, so without(1) leaves out s.part2.rar.
    auto without = [&](size_t k) {
        auto v = five;
        v[k].second.clear();
        return v;
    };
    // vset5.part2.rar is copied as s.part3.rar and vset5.part3.rar as s.part2.rar, so the second
    // place holds volume 3.
    auto swapped = [&] {
        auto v = five;
        std::swap(v[1].second, v[2].second);
        return v;
    };
    // s.part2.rar comes from vol5-solid, a volume of another set, while the names stay those of
    // five.
    auto foreign = [&] {
        auto v = five;
        v[1].first = "vol5-solid.part02.rar";
        return v;
    };
    // Old-style names give the first volume .rar and the rest .r00 to .r02, so oldWithout(2)
    // leaves out o.r01.
    const std::vector<std::pair<std::string, std::string>> fourOld = {
        {"vset4.rar", "o.rar"}, {"vset4.r00", "o.r00"}, {"vset4.r01", "o.r01"}, {"vset4.r02", "o.r02"}};
    auto oldWithout = [&](size_t k) {
        auto v = fourOld;
        v[k].second.clear();
        return v;
    };
    // Code 1 goes with a skipped member, 0 with a missing volume that no checked member needs, and
    // 32791 with a volume out of place or from another set. For example, without(1) checked from
    // s.part1.rar skips member1.txt, which goes on into the absent s.part2.rar.
    const Row rows[] = {
        {"middle missing, from the first", without(1), "s.part1.rar", 1,
         "SKIP   member1.txt  goes on in s.part2.rar, which is missing"},
        {"middle missing, from the third", without(1), "s.part3.rar", 1,
         "SKIP   member2.txt  starts in s.part2.rar, which is missing"},
        {"last missing", without(3), "s.part2.rar", 0, "NOTE   s.part4.rar, volume 4 of the set, is missing"},
        {"last missing, member into it", without(3), "s.part3.rar", 1,
         "SKIP   member3.txt  goes on in s.part4.rar, which is missing"},
        {"first missing, no member into it", without(0), "s.part3.rar", 0,
         "NOTE   s.part1.rar, volume 1 of the set, is missing"},
        {"first missing, member from it", without(0), "s.part2.rar", 1,
         "SKIP   member1.txt  starts in s.part1.rar, which is missing"},
        {"old names, middle missing", oldWithout(2), "o.r02", 1, "starts in o.r01, which is missing"},
        {"swapped", swapped(), "s.part1.rar", 32791, "s.part2.rar says it is volume 3 of its set, not volume 2"},
        {"another set's volume", foreign(), "s.part4.rar", 32791,
         "ERROR  (volume set)  s.part2.rar does not continue s.part1.rar"},
        {"another set's volume, its neighbour", foreign(), "s.part1.rar", 32791,
         "ERROR  member1.txt  goes on in s.part2.rar, which does not continue it"},
    };
    // Each row gets its own SetCopy and folder, so no volume from an earlier row is left behind.
    // The test runs with one thread.
    for (const Row& row : rows) {
        SetCopy c;
        ASSERT_TRUE(c.dir.isValid());
        CopyVolumes(c, row.volumes);
        std::string report;
        // The row's description and the full report are added to any failure.
        EXPECT_EQ(arc::rar::TestWithThreads(c.path(row.checked), report, 1), row.code) << row.what << "\n" << report;
        EXPECT_NE(report.find(row.reportHas), std::string::npos) << row.what << "\n" << report;
    }
}

// Recovery volumes beside a set are named in every volume's report.
TEST(RarModuleTest, RecoveryVolumesAreNamed) {
    // The whole vset5 set is copied along with an empty s.part1.rev. That file only has to exist,
    // and its note must appear even when the set is checked from its second volume.
    SetCopy c;
    ASSERT_TRUE(c.dir.isValid());
    CopyVolumes(c, {{"vset5.part1.rar", "s.part1.rar"},
                    {"vset5.part2.rar", "s.part2.rar"},
                    {"vset5.part3.rar", "s.part3.rar"},
                    {"vset5.part4.rar", "s.part4.rar"}});
    QFile rev(QString::fromStdString(c.path("s.part1.rev")));
    ASSERT_TRUE(rev.open(QIODevice::WriteOnly));
    rev.close();
    std::string report;
    EXPECT_EQ(arc::rar::TestWithThreads(c.path("s.part2.rar"), report, 1), 0) << report;
    EXPECT_NE(report.find("NOTE   recovery volume s.part1.rev found: damage may be repairable"), std::string::npos)
        << report;
}

// The other volumes of a set are answered from one test of the set, as a
// fresh test answers them; a volume changed since is read again.
TEST(RarModuleTest, SetTestedOnceServesItsVolumesUntilOneChanges) {
    SetCopy c;
    ASSERT_TRUE(c.dir.isValid());
    CopyVolumes(c, {{"vset5.part1.rar", "s.part1.rar"},
                    {"vset5.part2.rar", "s.part2.rar"},
                    {"vset5.part3.rar", "s.part3.rar"},
                    {"vset5.part4.rar", "s.part4.rar"}});
    // Each volume's Test report must equal, byte for byte, the TestWithThreads report with 0
    // threads. s.part2.rar is asked again last, after all four volumes have been answered.
    for (const char* v : {"s.part1.rar", "s.part2.rar", "s.part3.rar", "s.part4.rar", "s.part2.rar"}) {
        std::string stored, fresh;
        EXPECT_EQ(arc::rar::Test(c.path(v), stored), 0) << v << "\n" << stored;
        EXPECT_EQ(arc::rar::TestWithThreads(c.path(v), fresh, 0), 0) << v;
        EXPECT_EQ(stored, fresh) << v;
    }
    // A flipped byte in the data of member2.txt, which the third volume holds.
    QFile third(QString::fromStdString(c.path("s.part3.rar")));
    ASSERT_TRUE(third.open(QIODevice::ReadWrite));
    // The change is made in memory: the first byte of the found text becomes 'M'. at must be found
    // and lie past offset 0.
    QByteArray bytes = third.readAll();
    const qsizetype at = bytes.indexOf("member 2 line 0130");
    ASSERT_GT(at, 0);
    bytes[at] = 'M';
    // The bytes are written back from the start with the same length, so only that byte changes.
    // The write also sets the file's modification time to now, unlike the hour-old time
    // CopyVolumes gave it.
    ASSERT_TRUE(third.seek(0));
    ASSERT_EQ(third.write(bytes), bytes.size());
    third.close();
    std::string report;
    // Test on the changed volume must report the CRC mismatch rather than repeat the earlier clean
    // answer.
    EXPECT_EQ(arc::rar::Test(c.path("s.part3.rar"), report), 32780) << report;
    EXPECT_NE(report.find("ERROR  member2.txt  CRC mismatch"), std::string::npos) << report;
}

// Independent members decoded in one stream: a damaged one leaves the next to be decoded afresh.
TEST(RarModuleTest, MemberAfterADamagedOneIsStillTested) {
    // In bad-third-of-four.rar the third member is damaged. Even with one thread, test4.bin after
    // it must still come out OK.
    std::string report;
    EXPECT_EQ(arc::rar::TestWithThreads(kData + "/bad-third-of-four.rar", report, 1), 32780);
    EXPECT_NE(report.find("OK     test4.bin  (RAR 5 best, 4096 bytes)"), std::string::npos) << report;
}

// Members run side by side; the report and the code are those of one thread.
TEST(RarModuleTest, SeveralThreadsGiveTheOneThreadAnswer) {
    // The files cover a damaged member, a solid archive, a solid run damaged at its start,
    // encrypted data and one volume of a set. Each is tested with one thread, and runs with 2 and
    // 4 threads must give the same code and the same report text, so member lines keep their order
    // whichever thread finishes first.
    for (const char* file : {"bad-third-of-four.rar", "good-rar5-solid.rar", "bad-solid-first-rar5.rar",
                             "encrypted-data-rar5.rar", "vset5.part2.rar"}) {
        std::string one;
        const int32_t code = arc::rar::TestWithThreads(kData + "/" + file, one, 1);
        for (unsigned threads : {2u, 4u}) {
            std::string many;
            EXPECT_EQ(arc::rar::TestWithThreads(kData + "/" + file, many, threads), code) << file << threads;
            EXPECT_EQ(many, one) << file << " " << threads;
        }
    }
}

}  // namespace
