// The content hash that names a checked file: the whole file streamed through
// XXH3-128, and the file's identity taken with it.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstring>

#include "platform/content_hash.h"

namespace tessel::platform {
namespace {

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

TEST(ContentHash, StreamsTheWholeFileAcrossBufferBoundaries) {
    QTemporaryDir tmp;
    const struct {
        const char* name;
        qsizetype size;
    } cases[] = {{"empty", 0}, {"small", 100}, {"exactly one buffer", 1 << 20}, {"several buffers", (3 << 20) + 7}};
    for (const auto& c : cases) {
        QByteArray bytes(c.size, Qt::Uninitialized);
        for (qsizetype i = 0; i < c.size; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 11));
        const QString path = tmp.filePath(QString::fromLatin1(c.name));
        WriteAll(path, bytes);
        const HashOutcome h = HashFile(path);
        ASSERT_TRUE(h.hash) << c.name << h.error.toStdString();
        XXH128_canonical_t expected;
        XXH128_canonicalFromHash(&expected, XXH3_128bits(bytes.constData(), static_cast<size_t>(bytes.size())));
        EXPECT_EQ(std::memcmp(h.hash->data(), expected.digest, 16), 0) << c.name;
        EXPECT_EQ(h.identity.size, c.size) << c.name;
        EXPECT_EQ(h.identity, IdentityOf(path)) << c.name;
        EXPECT_EQ(HashFromHex(HashHex(*h.hash)), h.hash) << c.name;
    }
    // One flipped bit changes the hash.
    QByteArray one(4096, 'x');
    WriteAll(tmp.filePath(QStringLiteral("one")), one);
    one[2000] = static_cast<char>(one[2000] ^ 0x01);
    WriteAll(tmp.filePath(QStringLiteral("two")), one);
    EXPECT_NE(HashFile(tmp.filePath(QStringLiteral("one"))).hash, HashFile(tmp.filePath(QStringLiteral("two"))).hash);

    EXPECT_FALSE(HashFile(tmp.filePath(QStringLiteral("missing"))).hash);
    EXPECT_FALSE(HashFile(tmp.path()).hash);  // a directory
}

}  // namespace
}  // namespace tessel::platform
