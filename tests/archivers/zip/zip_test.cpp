// UNZIP32.DLL over the ZIP fixtures, through the module and the engine.
#include <QTemporaryDir>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "../kit/module_harness.h"
#include "archivers/kit/thread_budget.h"

namespace {

using namespace tessel;
using namespace tessel::module_tests;

const std::string kData = TESSEL_TEST_DATA "/zip";

const FixtureRow kRows[] = {
    {"GoodStored", "good-stored.zip", 0, 1, "OK     readme.txt  (stored, 6600)"},
    {"GoodDeflate", "good-deflate.zip", 0, 1, "OK     data.bin  (deflate, 3000)"},
    {"FlippedStoredByte", "bad-crc-stored.zip", 32780, 1, "ERROR  readme.txt  CRC mismatch"},
    {"FlippedDeflateBit", "bad-data-deflate.zip", 32780, 1, "ERROR  readme.txt  CRC mismatch"},
    {"BadDeflateBlockType", "bad-block-type-deflate.zip", 32788, 1, "ERROR  readme.txt  compressed data broken"},
    // A name byte flipped in one header is no fault (unzip warns, 7zz passes); the report says so.
    {"FlippedLocalName", "bad-local-header.zip", 0, 1, "NOTE   readme.txt: the local header names it Readme.txt"},
    {"FlippedCentralName", "bad-central-header.zip", 0, 1, "NOTE   Data.bin: the local header names it data.bin"},
    {"Truncated", "truncated.zip", 32794, 0, "cut short"},
    {"Encrypted", "encrypted.zip", 32778, 1, "ERROR  readme.txt  encrypted"},
    // Stored data labelled imploded is no implode stream (unzip and 7zz: data error);
    // a method nobody decodes stays unsupported, member by member.
    {"ImplodedLabelOnStoredData", "method-imploded.zip", 32788, 1, "ERROR  readme.txt  compressed data broken"},
    {"MethodNobodyDecodes", "method-tokenized.zip", 32777, 1, "ERROR  data.bin  unsupported method"},
    {"SfxSmallStub", "sfx-small-stub.exe", 0, 1, "ZIP: 2 members, all OK"},
    {"SfxSmallStubAdjusted", "sfx-small-stub-adjusted.exe", 0, 1, "ZIP: 2 members, all OK"},
    {"SfxBigStub", "sfx-big-stub.exe", 0, 1, "ZIP: 2 members, all OK"},
    {"SfxBigStubAdjusted", "sfx-big-stub-adjusted.exe", 0, 1, "ZIP: 2 members, all OK"},
    {"ExeWithoutArchive", "not-an-archive.exe", 32795, 0, "not a ZIP archive"},
    {"PlainTextNamedZip", "not-a-zip.zip", 32795, 0, "not a ZIP archive"},
    {"MissingFile", "no-such-file.zip", 32792, 0, "cannot open"},
    // Valid archives that a strict reader refuses.
    {"DescriptorLocalSizeOnly", "dd-local-size-only.zip", 0, 1, "OK     data.bin  (deflate, 2000)"},
    {"Zip64Streamed", "zip64-streamed.zip", 0, 1, "ZIP: 2 members, all OK"},
    {"Zip64LocalExtraOnly", "zip64-local-extra.zip", 0, 1, "ZIP: 2 members, all OK"},
    {"PaddingBefore", "padding-before.zip", 0, 1, "ZIP: 2 members, all OK"},
    {"PaddingAfter", "padding-after.zip", 0, 1, "ZIP: 2 members, all OK"},
    {"DuplicateAndEmptyNames", "duplicate-names.zip", 0, 1, "ZIP: 4 members, all OK"},
    {"UnicodePathExtra", "unicode-path-extra.zip", 0, 1, "OK     caf\xC3\xA9.txt"},
    {"Zip64EndSaturated", "zip64-end-saturated.zip", 0, 1, "ZIP: 2 members, all OK"},
    {"Zip64EndUnsaturated", "zip64-end-unsaturated.zip", 0, 1, "ZIP: 2 members, all OK"},
    {"Zip64EndUnsaturatedBehindStub", "zip64-end-unsaturated-sfx.exe", 0, 1, "ZIP: 2 members, all OK"},
    {"Empty", "empty.zip", 0, 1, "ZIP: 0 members"},
    {"EmptyBehindStub", "empty-sfx.exe", 0, 1, "ZIP: 0 members"},
    {"EmptyBehindStubHoldingSignatures", "empty-sfx-signatures.exe", 0, 1, "ZIP: 0 members"},
    // The directory closed by a digital signature record (unzip -t: a note; 7zz: Headers Error).
    {"SignatureRecord", "signature-record.zip", 0, 1, "ZIP: 2 members, all OK"},
    // Thousands of end records after an archive: the one matching the directory is found.
    {"ManyEndRecords", "many-end-records.zip", 0, 1, "ZIP: 100 members, all OK"},
    // Headers that contradict each other.
    {"EndRecordsDisagree", "end-records-disagree.zip", 32791, 1, "end records disagree"},
    // "No members" with other ZIP records in the file: a directory lost, not an empty archive.
    {"EmptyEndAfterMember", "empty-end-after-member.zip", 32791, 1, "the end record says no members"},
    {"EmptyEndAfterArchive", "empty-end-after-archive.zip", 32791, 1, "the end record says no members"},
    {"EmptyEndTwice", "empty-end-twice.zip", 32791, 1, "the end record says no members"},
    {"LocalMethodDiffers", "local-method-differs.zip", 32791, 1, "ERROR  readme.txt  local header differs (method)"},
    {"LocalCrcDiffers", "local-crc-differs.zip", 32791, 1, "ERROR  readme.txt  local header differs (CRC)"},
    {"LocalCompressedSizeDiffers", "local-csize-differs.zip", 32791, 1, "local header differs (compressed size)"},
    {"LocalSizeDiffers", "local-size-differs.zip", 32791, 1, "ERROR  readme.txt  local header differs (size)"},
    // After a header fault the next member is still decoded; the first failure decides.
    {"HeaderFaultThenCrc", "header-fault-then-crc.zip", 32791, 1, "ERROR  data.bin  CRC mismatch"},
    {"LaterMembersDamaged", "later-members-damaged.zip", 32780, 1, "ERROR  m5.txt  compressed data broken"},
    // A split archive's last part without the earlier parts: what lies in them
    // is skipped, naming the part; a one-part archive is not taken for a split
    // one because of the directory's disk field.
    {"SplitLastPart", "split-last-part.zip", 1, 1, "SKIP   part.bin  starts in split-last-part.z01, which is missing"},
    {"DirectoryDiskField", "directory-disk-field.zip", 0, 1, "ZIP: 2 members, all OK"},
    // A name in CP932 without the UTF-8 flag is shown in Japanese.
    {"Cp932Name", "cp932-name.zip", 0, 1, "OK     \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.txt"},
    {"StrongEncryptedDirectory", "strong-encrypted-directory.zip", 32778, 1, "central directory encrypted"},
    // Where the end records are and what the headers hold.
    {"OverlapBomb", "overlap-bomb.zip", 32791, 1,
     "ERROR  (central directory)  members zeros000.bin and zeros001.bin share"},
    {"NameHoldsLocatorSignature", "name-holds-locator-signature.zip", 0, 1, "ZIP: 2 members, all OK"},
    {"EmptyPaddingAfter", "empty-padding-after.zip", 0, 1, "ZIP: 0 members, all OK"},
    {"UnicodePathCentralOnly", "unicode-path-central-only.zip", 0, 1,
     "NOTE   caf\xC3\xA9.txt: the Unicode path field is only in the central header"},
    {"LocalExtraOverrun", "local-extra-overrun.zip", 32791, 1, "ERROR  readme.txt  local header's extra field broken"},
    {"CommentCut", "comment-cut.zip", 32789, 1, "ERROR  (end of central directory)  archive comment runs past"},
    {"CommentHoldsEndRecord", "comment-holds-end-record.zip", 0, 1, "ZIP: 2 members, all OK"},
    {"SplitSetOfThree", "split3.zip", 0, 1, "ZIP: 2 members, all OK"},
    // A member through twelve parts, more than are kept open at once.
    {"SplitSetOfTwelve", "many-parts.zip", 0, 1,
     "OK     through-all-parts.bin  (stored, 6400)\nZIP: 2 members, all OK"},
    // Nested: the file's own archive decides, never a ZIP stored inside another format's.
    {"SfxDamagedHoldingLzh", "../nested/sfx-zip-damaged-holding-lzh.exe", 32780, 1, "ERROR  readme.txt  CRC mismatch"},
    {"ArjSfxHoldingZip", "../nested/sfx-arj-holding-zip.exe", 32795, 0, "the file's own archive is ARJ"},
    {"CabSfxHoldingZip", "../nested/sfx-cab-damaged-holding-zip.exe", 32795, 0, "the file's own archive is CAB"},
};

// Every method the member decoders know, through the module and the engine
// (the decoders' own tests cover each stream's damage in depth).
const FixtureRow kMethodRows[] = {
    {"PkwareShrinkReduceImplode", "methods/pkware-methods.zip", 0, 1, "all OK"},
    {"Imploded", "methods/imploded.zip", 0, 1, "(imploded, "},
    {"Deflate64", "methods/deflate64.zip", 0, 1, "(deflate64, "},
    {"Bzip2", "methods/bzip2.zip", 0, 1, "(bzip2, "},
    {"LzmaEndMarker", "methods/lzma-eos.zip", 0, 1, "(lzma, "},
    {"LzmaNoEndMarker", "methods/lzma-no-eos.zip", 0, 1, "(lzma, "},
    {"LzmaPython", "methods/lzma-python.zip", 0, 1, "(lzma, "},
    {"LzmaMarkerNotFlagged", "methods/lzma-eos-unflagged.zip", 0, 1, "(lzma, "},
    {"LzmaMarkerPromisedMissing", "methods/lzma-no-eos-flagged.zip", 32788, 1, "data ends inside the stream"},
    {"Xz", "methods/xz.zip", 0, 1, "(xz, "},
    {"Zstd", "methods/zstd.zip", 0, 1, "(zstd, "},
    {"ZstdLongWindows", "methods/zstd-long.zip", 0, 1, "ZIP: 2 members, all OK"},
};

class ZipFixtureTest : public ::testing::TestWithParam<FixtureRow> {};

TEST_P(ZipFixtureTest, ModuleAndEngineAnswers) { CheckFixture(Format::Zip, kData, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Fixtures, ZipFixtureTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Methods, ZipFixtureTest, ::testing::ValuesIn(kMethodRows),
                         [](const auto& info) { return std::string(info.param.name); });

// LZMA ends with range coder bytes that carry few bits of data: flipped near
// the end of every member (marker or none, the flag set or not), none passes.
TEST(ZipMethodsTest, LzmaEndsFlippedFail) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::unique_ptr<Archiver> a = Bind(Format::Zip);
    ASSERT_NE(a, nullptr);
    for (const char* file : {"lzma-eos.zip", "lzma-no-eos.zip", "lzma-eos-unflagged.zip"}) {
        QFile in(QString::fromStdString(kData + "/methods/" + file));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << file;
        const QByteArray good = in.readAll();
        for (qsizetype at = good.indexOf("PK\x03\x04"); at >= 0; at = good.indexOf("PK\x03\x04", at + 4)) {
            auto u16 = [&](qsizetype i) {
                return static_cast<uint8_t>(good[i]) | static_cast<uint8_t>(good[i + 1]) << 8;
            };
            const uint32_t csize = u16(at + 18) | static_cast<uint32_t>(u16(at + 20)) << 16;
            const qsizetype end = at + 30 + u16(at + 26) + u16(at + 28) + csize;
            for (int back = 1; back <= 6; ++back) {
                for (char bit : {'\x01', '\x10', '\x80'}) {
                    QByteArray bad = good;
                    bad[end - back] = static_cast<char>(bad[end - back] ^ bit);
                    const std::string path = dir.path().toStdString() + "/bad.zip";
                    QFile out(QString::fromStdString(path));
                    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
                    out.write(bad);
                    out.close();
                    const RunResult r = RunMain(*a, path);
                    EXPECT_NE(r.main, arc::kOk) << file << " byte " << back << " from the end\n" << r.report;
                }
            }
        }
    }
}

// One byte flipped in the middle of every member's compressed data, each
// method fixture in turn: the member fails (CRC, size or stream), with the
// member pool allowed one thread or four alike.
TEST(ZipMethodsTest, AFlippedByteInAnyMemberFails) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::unique_ptr<Archiver> a = Bind(Format::Zip);
    ASSERT_NE(a, nullptr);
    for (const FixtureRow& row : kMethodRows) {
        if (row.main != 0) continue;
        QFile in(QString::fromStdString(kData + "/" + row.file));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << row.file;
        const QByteArray good = in.readAll();
        // Each local header: 30 bytes, name, extra, then the data.
        for (qsizetype at = good.indexOf("PK\x03\x04"); at >= 0; at = good.indexOf("PK\x03\x04", at + 4)) {
            auto u16 = [&](qsizetype i) {
                return static_cast<uint8_t>(good[i]) | static_cast<uint8_t>(good[i + 1]) << 8;
            };
            const uint32_t csize = u16(at + 18) | static_cast<uint32_t>(u16(at + 20)) << 16;
            if (csize < 2) continue;
            QByteArray bad = good;
            bad[at + 30 + u16(at + 26) + u16(at + 28) + csize / 2] ^= 0x20;
            const std::string path = dir.path().toStdString() + "/bad.zip";
            QFile out(QString::fromStdString(path));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(bad);
            out.close();
            RunResult runs[2];
            const char* threads[2] = {"1", "4"};
            for (int i = 0; i < 2; ++i) {
                ::setenv(arc::kModuleThreadsVariable, threads[i], 1);
                runs[i] = RunMain(*a, path);
            }
            ::unsetenv(arc::kModuleThreadsVariable);
            EXPECT_TRUE(runs[0].main == arc::kMemberChecksum || runs[0].main == arc::kBrokenHuffman)
                << row.file << " member at " << at << "\n"
                << runs[0].report;
            EXPECT_EQ(runs[1].main, runs[0].main) << row.file;
            EXPECT_EQ(runs[1].report, runs[0].report) << row.file;
        }
    }
}

// PPMd as 7-Zip writes it, made at test time (no fixture of ours holds it).
TEST(ZipMethodsTest, PpmdFrom7zz) {
    const QString sevenZip = QStandardPaths::findExecutable(QStringLiteral("7zz"));
    if (sevenZip.isEmpty()) GTEST_SKIP() << "7zz not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile text(dir.path() + QStringLiteral("/text.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    for (int i = 0; i < 4000; ++i)
        text.write(QByteArray("line ") + QByteArray::number(i * 7919 % 1000) + " of the text\n");
    text.close();
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(sevenZip, {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-mm=PPMd"),
                       QStringLiteral("ppmd.zip"), QStringLiteral("text.txt")});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0);
    CheckFixture(Format::Zip, dir.path().toStdString(), {"Ppmd", "ppmd.zip", 0, 1, "OK     text.txt  (ppmd, "});
}

// Members are tested on a pool of threads; the report and the code must be
// those of one thread, whichever member finishes first.
TEST(ZipModuleTest, SameReportAtOneAndSeveralThreads) {
    std::unique_ptr<Archiver> a = Bind(Format::Zip);
    ASSERT_NE(a, nullptr);
    const std::string path = kData + "/later-members-damaged.zip";
    std::vector<RunResult> runs;
    for (const char* threads : {"1", "2", "4", "8"}) {
        ::setenv(arc::kModuleThreadsVariable, threads, 1);
        for (int repeat = 0; repeat < 5; ++repeat) runs.push_back(RunMain(*a, path));
    }
    ::unsetenv(arc::kModuleThreadsVariable);
    EXPECT_EQ(runs[0].main, arc::kMemberChecksum);
    EXPECT_NE(runs[0].report.find("OK     m1.txt"), std::string::npos) << runs[0].report;
    EXPECT_NE(runs[0].report.find("ERROR  m2.txt  CRC mismatch\nOK     m3.txt"), std::string::npos) << runs[0].report;
    for (const RunResult& r : runs) {
        EXPECT_EQ(r.main, runs[0].main);
        EXPECT_EQ(r.report, runs[0].report);
    }
}

// A report longer than the engine's buffer keeps whole lines, a mark and its summary.
TEST(ZipModuleTest, LongReportKeepsItsSummaryLine) {
    std::unique_ptr<Archiver> a = Bind(Format::Zip);
    ASSERT_NE(a, nullptr);
    std::vector<char> out(kArcOutputSize, '\0');
    const QByteArray cmd = "-t \"" + QByteArray::fromStdString(kData + "/many-end-records.zip") + "\"";
    EXPECT_EQ(a->Main(0, cmd, out.data(), kArcOutputSize).value_or(-1), arc::kOk);
    const std::string report = out.data();
    EXPECT_TRUE(report.ends_with("(stored, 10)\n...\nZIP: 100 members, all OK\n")) << report;
}

// The parts of the three-part set copied under another name, one part then
// damaged or left out: the set is followed through them all the same.
void CopySplitSet(const std::string& dir, const std::string& stem) {
    for (const char* ext : {".z01", ".z02", ".zip"}) {
        ASSERT_TRUE(QFile::copy(QString::fromStdString(kData + "/split3" + ext),
                                QString::fromStdString(dir + "/" + stem + ext)));
    }
}

TEST(ZipSplitSetTest, DamagedPartFailsMissingPartIsSkipped) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string d = dir.path().toStdString();
    CopySplitSet(d, "damaged");
    {
        std::fstream part(d + "/damaged.z02", std::ios::in | std::ios::out | std::ios::binary);
        part.seekg(30000);
        const char c = static_cast<char>(part.get() ^ 0x01);
        part.seekp(30000);
        part.put(c);
    }
    CheckFixture(Format::Zip, d, {"DamagedPart", "damaged.zip", 32780, 1, "ERROR  three.bin  CRC mismatch"});
    CopySplitSet(d, "missing");
    ASSERT_EQ(std::remove((d + "/missing.z02").c_str()), 0);
    CheckFixture(Format::Zip, d,
                 {"MissingPart", "missing.zip", 1, 1,
                  "SKIP   three.bin  goes on in missing.z02, which is missing\nOK     readme.txt"});
    // The directory itself in a part that is missing: nothing can be named.
    ASSERT_EQ(std::remove((d + "/damaged.z01").c_str()), 0);
    CheckFixture(
        Format::Zip, d,
        {"FirstPartMissing", "damaged.zip", 1, 1, "SKIP   three.bin  starts in damaged.z01, which is missing"});
}

// Exactly 65,535 members fill the end record's count without a Zip64 record:
// the count is the one it says.
TEST(ZipModuleTest, SixtyFiveThousandFiveHundredThirtyFiveMembers) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::string locals, central;
    auto put16 = [](std::string& s, uint32_t v) { s += static_cast<char>(v & 0xFF), s += static_cast<char>(v >> 8); };
    auto put32 = [&](std::string& s, uint32_t v) { put16(s, v & 0xFFFF), put16(s, v >> 16); };
    constexpr uint32_t kMembers = 65535;
    for (uint32_t i = 0; i < kMembers; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "%05u", i);
        const uint32_t offset = static_cast<uint32_t>(locals.size());
        locals += "PK\x03\x04";
        for (uint32_t v : {10u, 0u, 0u, 0u, 0u}) put16(locals, v);  // version, flags, method, time, date
        for (int k = 0; k < 3; ++k) put32(locals, 0);               // CRC-32 and sizes
        put16(locals, 5);
        put16(locals, 0);
        locals += name;
        central += "PK\x01\x02";
        for (uint32_t v : {20u, 10u, 0u, 0u, 0u, 0u}) put16(central, v);
        for (int k = 0; k < 3; ++k) put32(central, 0);
        for (uint32_t v : {5u, 0u, 0u, 0u, 0u}) put16(central, v);  // name, extra, comment, disk, internal
        put32(central, 0);
        put32(central, offset);
        central += name;
    }
    std::string end = "PK\x05\x06";
    for (uint32_t v : {0u, 0u, kMembers, kMembers}) put16(end, v);
    put32(end, static_cast<uint32_t>(central.size()));
    put32(end, static_cast<uint32_t>(locals.size()));
    put16(end, 0);
    std::ofstream(dir.path().toStdString() + "/full.zip", std::ios::binary) << locals << central << end;
    CheckFixture(Format::Zip, dir.path().toStdString(), {"Full", "full.zip", 0, 1, "ZIP: 65535 members, all OK"});
}

}  // namespace
