// The pool's key for handing a cabinet set to one worker.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "cli/cabinet_set_key.h"

namespace {

using tessel::cli::CabinetSetKey;

const QString kData = QStringLiteral(TESSEL_TEST_DATA "/cab/");

TEST(CabinetSetKey, CabinetsOfASetShareOneKeyOtherFilesHaveNone) {
    const std::optional<QString> first = CabinetSetKey(kData + QStringLiteral("set-a1.cab"));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(CabinetSetKey(kData + QStringLiteral("set-a2.cab")), first);
    EXPECT_EQ(CabinetSetKey(kData + QStringLiteral("set-a3.cab")), first);
    // A cabinet on its own, text under a cabinet's name, a self-extractor, no file.
    for (const char* other : {"good-mszip.cab", "not-a-cab.cab", "sfx-small-stub.exe", "no-such-file.cab"}) {
        EXPECT_FALSE(CabinetSetKey(kData + QString::fromLatin1(other)).has_value()) << other;
    }
    // The same set in another directory is another set.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QFile::copy(kData + QStringLiteral("set-a1.cab"), dir.filePath(QStringLiteral("set-a1.cab"))));
    const std::optional<QString> copy = CabinetSetKey(dir.filePath(QStringLiteral("set-a1.cab")));
    ASSERT_TRUE(copy.has_value());
    EXPECT_NE(copy, first);
}

// RAR volumes in both naming schemes: one key per set, none for a lone archive.
TEST(CabinetSetKey, RarVolumesOfASetShareOneKey) {
    const QString rar = QStringLiteral(TESSEL_TEST_DATA "/rar/");
    const std::optional<QString> parts = CabinetSetKey(rar + QStringLiteral("vset5.part1.rar"));
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(CabinetSetKey(rar + QStringLiteral("vset5.part4.rar")), parts);
    const std::optional<QString> old = CabinetSetKey(rar + QStringLiteral("vset4.rar"));
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(CabinetSetKey(rar + QStringLiteral("vset4.r02")), old);
    EXPECT_NE(old, parts);
    for (const char* other : {"good-rar5.rar", "good-rar4-stored.rar", "not-a-rar.rar", "sfx-rar29.exe"}) {
        EXPECT_FALSE(CabinetSetKey(rar + QString::fromLatin1(other)).has_value()) << other;
    }
}

}  // namespace
