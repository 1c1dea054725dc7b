// The copy that moves an archive: whole or absent, never over another file,
// and only of the file that was checked; the plain copy and the delete.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <random>

#include "platform/content_hash.h"
#include "platform/file_ops.h"

namespace {

using namespace tessel::platform;

struct TempKind {
    const char* name;
    bool unnamed;
};
const TempKind kTempKinds[] = {{"Unnamed", true}, {"Named", false}};

class CopyTest : public ::testing::TestWithParam<TempKind> {
protected:
    CopyTest() { QDir().mkpath(out()); }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QString out() const { return dir.filePath(QStringLiteral("out")); }
    CopyOptions options() const {
        CopyOptions o;
        o.allowUnnamedTemporary = GetParam().unnamed;
        return o;
    }
    static QByteArray Read(const QString& p) {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void Write(const QString& p, const QByteArray& data) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(data), data.size());
    }
    static struct stat Stat(const QString& p) {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(p).constData(), &st), 0) << p.toStdString();
        return st;
    }
    QStringList outEntries() const {
        return QDir(out()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    QTemporaryDir dir;
};

TEST_P(CopyTest, KeepsContentModificationTimeAndPermissions) {
    const QString src = path("a.lzh");
    Write(src, "archive bytes");
    ASSERT_EQ(::chmod(QFile::encodeName(src).constData(), 0640), 0);
    const struct timespec times[2] = {{1000000000, 0}, {1234567890, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(src).constData(), times, 0), 0);

    const QString dst = out() + QStringLiteral("/a.lzh");
    ASSERT_EQ(CopyFileNoReplace(src, dst, options()), CopyStatus::Copied);
    EXPECT_EQ(Read(dst), QByteArray("archive bytes"));
    const struct stat st = Stat(dst);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    EXPECT_EQ(outEntries(), QStringList{QStringLiteral("a.lzh")});  // no temporary file left

    // The name is never taken over, also when it appears after the copy began.
    Write(path("b"), "other");
    EXPECT_EQ(CopyFileNoReplace(path("b"), dst, options()), CopyStatus::TargetExists);
    EXPECT_EQ(Read(dst), QByteArray("archive bytes"));
    EXPECT_EQ(outEntries(), QStringList{QStringLiteral("a.lzh")});
}

TEST_P(CopyTest, FileNoLongerTheOneCheckedIsNotCopied) {
    const QString src = path("a.lzh");
    Write(src, "checked");
    const std::optional<FileIdentity> checked = IdentityOf(src);
    ASSERT_TRUE(checked);
    CopyOptions o = options();
    o.expected = checked;

    // Replaced by another file of the same size, or rewritten in place.
    Write(path("other"), "replace");
    ASSERT_EQ(::rename(QFile::encodeName(path("other")).constData(), QFile::encodeName(src).constData()), 0);
    EXPECT_EQ(CopyFileNoReplace(src, out() + QStringLiteral("/a.lzh"), o), CopyStatus::SourceChanged);
    o.expected = IdentityOf(src);
    Write(src, "rewritten, longer");
    EXPECT_EQ(CopyFileNoReplace(src, out() + QStringLiteral("/a.lzh"), o), CopyStatus::SourceChanged);
    EXPECT_TRUE(outEntries().isEmpty());

    o.expected = IdentityOf(src);
    EXPECT_EQ(CopyFileNoReplace(src, out() + QStringLiteral("/a.lzh"), o), CopyStatus::Copied);
    // The delete step asks the same question.
    Write(path("gone"), "x");
    const std::optional<FileIdentity> before = IdentityOf(path("gone"));
    Write(path("gone"), "xy");
    EXPECT_EQ(DeleteArchiveFile(path("gone"), before), DeleteStatus::Changed);
    EXPECT_TRUE(QFile::exists(path("gone")));
    EXPECT_EQ(DeleteArchiveFile(path("gone"), IdentityOf(path("gone"))), DeleteStatus::Deleted);
}

// The size and the date put back after a rewrite: only the content tells.
TEST_P(CopyTest, ContentRewrittenSinceItsCheckIsNeitherCopiedNorDeleted) {
    const QString src = path("a.lzh");
    Write(src, "checked content");
    const struct stat checkedStat = Stat(src);
    const HashOutcome checked = HashFile(src);
    ASSERT_TRUE(checked.hash);
    Write(src, "CHECKED CONTENT");
    const struct timespec times[2] = {checkedStat.st_atim, checkedStat.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(src).constData(), times, 0), 0);
    ASSERT_EQ(IdentityOf(src), checked.identity);

    CopyOptions o = options();
    o.expected = checked.identity;
    o.expectedHash = checked.hash;
    EXPECT_EQ(CopyFileNoReplace(src, out() + QStringLiteral("/a.lzh"), o), CopyStatus::SourceChanged);
    EXPECT_TRUE(outEntries().isEmpty());
    EXPECT_EQ(DeleteArchiveFile(src, checked.identity, checked.hash), DeleteStatus::Changed);
    EXPECT_EQ(Read(src), QByteArray("CHECKED CONTENT"));
    // The content as checked goes.
    EXPECT_EQ(DeleteArchiveFile(src, checked.identity, HashFile(src).hash), DeleteStatus::Deleted);
}

// What may stand under the target's name when a move runs again.
TEST_P(CopyTest, OnlyAWholeSeparateCopyOfTheSameContentCountsAsTheCopy) {
    const QString src = path("a.lzh");
    const QByteArray content(100000, 'a');
    Write(src, content);
    const HashOutcome checked = HashFile(src);
    ASSERT_TRUE(checked.hash);
    const QString dst = out() + QStringLiteral("/a.lzh");
    const QByteArray srcName = QFile::encodeName(src), dstName = QFile::encodeName(dst);
    const struct {
        const char* name;
        std::function<void()> place;
        CopyStatus expected;
    } cases[] = {
        {"a complete copy", [&] { Write(dst, content); }, CopyStatus::SameCopyThere},
        {"a copy cut short", [&] { Write(dst, content.left(50000)); }, CopyStatus::TargetExists},
        {"another content of the same size", [&] { Write(dst, QByteArray(100000, 'b')); }, CopyStatus::TargetExists},
        {"a link to the archive", [&] { ASSERT_EQ(::symlink(srcName, dstName), 0); }, CopyStatus::TargetExists},
        {"the archive under a second name", [&] { ASSERT_EQ(::link(srcName, dstName), 0); }, CopyStatus::TargetExists},
    };
    for (const auto& c : cases) {
        c.place();
        CopyOptions o = options();
        o.expected = checked.identity;
        o.expectedHash = checked.hash;
        EXPECT_EQ(CopyFileNoReplace(src, dst, o), c.expected) << c.name;
        EXPECT_EQ(Read(src), content) << c.name;
        EXPECT_EQ(outEntries(), QStringList{QStringLiteral("a.lzh")}) << c.name;
        ASSERT_EQ(::unlink(dstName), 0);
    }
}

// A FIFO (no writer) or a device in the archive's place is refused at once.
TEST_P(CopyTest, SourceThatIsNoRegularFileIsRefusedWithoutWaiting) {
    const QString fifo = path("p.lzh");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& src : {fifo, QStringLiteral("/dev/zero")}) {
        EXPECT_EQ(CopyFileNoReplace(src, out() + QStringLiteral("/p.lzh"), options()), CopyStatus::Failed);
        EXPECT_FALSE(HashFile(src).hash);
    }
    EXPECT_EQ(DeleteArchiveFile(fifo, IdentityOf(fifo), ContentHash{}), DeleteStatus::Changed);
    EXPECT_TRUE(outEntries().isEmpty());
}

// A child process copies and is killed with SIGKILL once 2 MiB of the copy are
// written (the file-size limit's signal turns into the kill, so the moment is exact).
TEST_P(CopyTest, KilledCopyLeavesNothingUnderTheNameAndTheNextCopyIsWhole) {
    const QString src = path("big.lzh");
    QByteArray data(8 << 20, Qt::Uninitialized);
    std::mt19937 random(7);
    for (char& c : data) c = static_cast<char>(random());
    Write(src, data);
    const QString dst = out() + QStringLiteral("/big.lzh");

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, [](int) { ::raise(SIGKILL); });
        const struct rlimit limit { 2 << 20, 2 << 20 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        CopyFileNoReplace(src, dst, options());
        ::_exit(0);  // not reached: the copy is larger than the limit
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_FALSE(QFile::exists(dst));
    // A named temporary file may stay behind; it never carries the archive's name.
    for (const QString& e : outEntries())
        EXPECT_TRUE(e.startsWith(QStringLiteral(".tesselvar-move-"))) << e.toStdString();
    EXPECT_EQ(outEntries().size(), GetParam().unnamed ? 0 : 1);

    // The next copy into that directory removes what was left, and is whole.
    ASSERT_EQ(CopyFileNoReplace(src, dst, options()), CopyStatus::Copied);
    EXPECT_EQ(outEntries(), QStringList{QStringLiteral("big.lzh")});
    EXPECT_TRUE(Read(dst) == data);
}

INSTANTIATE_TEST_SUITE_P(TemporaryFile, CopyTest, ::testing::ValuesIn(kTempKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// The plain copy and the delete the window uses.
class FileOpsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const char* name) { return dir.filePath(QString::fromLatin1(name)); }
    void write(const QString& p, const QByteArray& data) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    QByteArray read(const QString& p) {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(FileOpsTest, CopyNeverReplaces) {
    write(path("a"), "source");
    write(path("b"), "existing");
    EXPECT_EQ(CopyFileNoReplace(path("a"), path("b")), CopyStatus::TargetExists);
    EXPECT_EQ(read(path("b")), QByteArray("existing"));
    EXPECT_EQ(CopyFileNoReplace(path("a"), path("c")), CopyStatus::Copied);
    EXPECT_EQ(read(path("c")), QByteArray("source"));
}

TEST_F(FileOpsTest, CopyIntoMissingDirectoryOrFromMissingFileFails) {
    write(path("a"), "source");
    EXPECT_EQ(CopyFileNoReplace(path("a"), path("nodir/a")), CopyStatus::Failed);
    EXPECT_EQ(CopyFileNoReplace(path("missing"), path("c")), CopyStatus::Failed);
    EXPECT_FALSE(QFile::exists(path("c")));
}

TEST_F(FileOpsTest, DeleteTellsRefusalApart) {
    write(path("ro"), "x");
    ASSERT_EQ(::chmod(QFile::encodeName(path("ro")).constData(), 0444), 0);
    EXPECT_EQ(DeleteArchiveFile(path("ro")), DeleteStatus::AccessDenied);
    EXPECT_TRUE(QFile::exists(path("ro")));
    write(path("rw"), "x");
    EXPECT_EQ(DeleteArchiveFile(path("rw")), DeleteStatus::Deleted);
    EXPECT_FALSE(QFile::exists(path("rw")));
    EXPECT_EQ(DeleteArchiveFile(path("gone")), DeleteStatus::Failed);
}

}  // namespace
