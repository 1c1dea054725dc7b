// Our drive, directory and file lists, twips and the save dialog.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "platform/directory_list.h"
#include "platform/drive_list.h"
#include "platform/file_list.h"
#include "platform/japanese_texts.h"
#include "platform/save_dialog.h"
#include "platform/text_codec.h"
#include "platform/twips.h"

using namespace tessel::platform;

class WidgetsTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp;
    QString root;  // holds A/, B/ (with B/Inner/), c/, .hidden/ and some files

    static void touch(const QString& path) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp.isValid());
        root = QDir(tmp.path()).canonicalPath();
        for (const char* d : {"A", "B/Inner", "c", ".hidden"}) QVERIFY(QDir(root).mkpath(QString::fromLatin1(d)));
        for (const char* f : {"one.lzh", "TWO.ZIP", "three.Arj", "four.txt", "five.exe", ".dot.lzh"}) {
            touch(root + u'/' + QString::fromLatin1(f));
        }
    }

    void directoryListNumbersFromTheCurrentDirectory() {
        DirectoryList list;
        QVERIFY(list.setPath(root + QStringLiteral("/B")));
        const int depth = static_cast<int>(QDir(root).absolutePath().count(u'/')) + 1;  // "/" .. root, then B
        QCOMPARE(list.listIndex(), -1);  // the highlight stands on the current directory
        QCOMPARE(list.entryPath(-1), std::optional<QString>(root + QStringLiteral("/B")));
        QCOMPARE(list.entryPath(-2), std::optional<QString>(root));
        QCOMPARE(list.firstNumber(), -(depth + 1));
        QCOMPARE(list.entryPath(list.firstNumber()), std::optional<QString>(QStringLiteral("/")));
        QCOMPARE(list.entryPath(0), std::optional<QString>(root + QStringLiteral("/B/Inner")));
        QCOMPARE(list.entryPath(1), std::nullopt);
        QCOMPARE(list.count(), depth + 1 + 1);

        QVERIFY(list.setPath(root));
        QCOMPARE(list.subdirectoryCount(), 3);  // A, B, c; hidden ones left out
        QCOMPARE(list.entryPath(2), std::optional<QString>(root + QStringLiteral("/c")));
    }

    void directoryListKeys_data() {
        QTest::addColumn<int>("highlight");  // number of the highlighted entry before the key
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("expected");  // relative to root
        QTest::newRow("enter_on_current_stays") << -1 << int(Qt::Key_Return) << QString();
        QTest::newRow("enter_opens_subdirectory") << 1 << int(Qt::Key_Return) << QStringLiteral("/B");
        QTest::newRow("backspace_on_current_opens_parent") << -1 << int(Qt::Key_Backspace) << QStringLiteral("/..");
        QTest::newRow("backspace_on_first_subdirectory_stays") << 0 << int(Qt::Key_Backspace) << QString();
        QTest::newRow("backspace_on_later_subdirectory_opens_one_before")
            << 2 << int(Qt::Key_Backspace) << QStringLiteral("/B");
        QTest::newRow("other_key_does_nothing") << 1 << int(Qt::Key_A) << QString();
    }

    void directoryListKeys() {
        QFETCH(int, highlight);
        QFETCH(int, key);
        QFETCH(QString, expected);
        DirectoryList list;
        QVERIFY(list.setPath(root));
        list.setListIndex(highlight);
        QCOMPARE(list.listIndex(), highlight);
        QTest::keyClick(&list, static_cast<Qt::Key>(key));
        QCOMPARE(list.path(), QDir::cleanPath(root + expected));
        QCOMPARE(list.listIndex(),
                 list.path() == root && key != int(Qt::Key_Backspace) && key != int(Qt::Key_Return) ? highlight : -1);
    }

    void directoryListBackspaceAtTheRootStays() {
        DirectoryList list;
        QVERIFY(list.setPath(QStringLiteral("/")));
        QTest::keyClick(&list, Qt::Key_Backspace);
        QCOMPARE(list.path(), QStringLiteral("/"));
    }

    void directoryListSignalsOnlyRealChanges() {
        DirectoryList list;
        QSignalSpy spy(&list, &DirectoryList::pathChanged);
        QVERIFY(list.setPath(root));
        QVERIFY(list.setPath(root + QStringLiteral("/")));  // the same directory
        QVERIFY(!list.setPath(root + QStringLiteral("/missing")));
        QVERIFY(!list.setPath(root + QStringLiteral("/one.lzh")));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(list.path(), root);
    }

    void directoryListRefreshShowsNewSubdirectories() {
        QTemporaryDir local;
        DirectoryList list;
        QVERIFY(list.setPath(local.path()));
        QCOMPARE(list.subdirectoryCount(), 0);
        QVERIFY(QDir(local.path()).mkdir(QStringLiteral("new")));
        list.refresh();
        QCOMPARE(list.subdirectoryCount(), 1);
    }

    // A living list keeps the rows in view where they were when entries come or
    // go above them; when the top one goes, the one after it takes its place.
    void livingListsKeepTheRowsInView_data() {
        QTest::addColumn<bool>("directories");
        QTest::addColumn<QString>("added");
        QTest::addColumn<QString>("removed");
        QTest::addColumn<QString>("topAfter");
        for (const bool dirs : {false, true}) {
            const char* kind = dirs ? "dirs_" : "files_";
            QTest::newRow(QByteArray(kind) + "added_above") << dirs << "a00"
                                                            << ""
                                                            << "n30";
            QTest::newRow(QByteArray(kind) + "removed_above") << dirs << ""
                                                              << "n05"
                                                              << "n30";
            QTest::newRow(QByteArray(kind) + "added_below") << dirs << "z99"
                                                            << ""
                                                            << "n30";
            QTest::newRow(QByteArray(kind) + "top_removed") << dirs << ""
                                                            << "n30"
                                                            << "n31";
        }
    }
    void livingListsKeepTheRowsInView() {
        QFETCH(bool, directories);
        QFETCH(QString, added);
        QFETCH(QString, removed);
        QFETCH(QString, topAfter);
        QTemporaryDir local;
        const QString dir = local.path();
        const auto make = [&](const QString& name) {
            if (directories) {
                QVERIFY(QDir(dir).mkdir(name));
            } else {
                touch(dir + u'/' + name);
            }
        };
        for (int k = 0; k < 60; ++k) make(QStringLiteral("n%1").arg(k, 2, 10, QChar(u'0')));
        DirectoryList dirList;
        FileList fileList;
        QListWidget* list = directories ? static_cast<QListWidget*>(&dirList) : &fileList;
        fileList.setPattern(QStringLiteral("*"));
        QVERIFY(directories ? dirList.setPath(dir) : fileList.setPath(dir));
        list->resize(200, 150);
        list->show();
        QVERIFY(QTest::qWaitForWindowExposed(list));
        const auto rowText = [&](const QString& name) {
            for (int k = 0; k < list->count(); ++k) {
                if (list->item(k)->text().trimmed() == name) return k;
            }
            return -1;
        };
        const auto topText = [&] {
            const QListWidgetItem* top = list->itemAt(QPoint(0, 0));
            return top ? top->text().trimmed() : QStringLiteral("<none>");
        };
        list->scrollToItem(list->item(rowText("n30")), QAbstractItemView::PositionAtTop);
        QCOMPARE(topText(), QStringLiteral("n30"));
        if (!added.isEmpty()) make(added);
        if (!removed.isEmpty()) QVERIFY(directories ? QDir(dir).rmdir(removed) : QFile::remove(dir + u'/' + removed));
        if (directories) {
            dirList.refresh();
        } else {
            fileList.refresh();
        }
        QCOMPARE(topText(), topAfter);
    }

    void fileListPattern_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("one_piece_any_case") << QStringLiteral("*.LZH") << QStringList{QStringLiteral("one.lzh")};
        QTest::newRow("joined") << QStringLiteral("*.LZH;*.ZIP;*.ARJ")
                                << QStringList{QStringLiteral("one.lzh"), QStringLiteral("three.Arj"),
                                               QStringLiteral("TWO.ZIP")};
        QTest::newRow("matches_nothing") << QStringLiteral("abcdzyxw.___") << QStringList{};
    }

    void fileListPattern() {
        QFETCH(QString, pattern);
        QFETCH(QStringList, shown);
        FileList list;
        QVERIFY(list.setPath(root));
        QSignalSpy spy(&list, &FileList::patternChanged);
        list.setPattern(pattern);
        list.setPattern(pattern);
        QCOMPARE(spy.count(), 1);
        QStringList names;
        for (int k = 0; k < list.fileCount(); ++k) names << list.fileName(k);
        QCOMPARE(names, shown);
        QCOMPARE(list.selectionMode(), QAbstractItemView::ExtendedSelection);
    }

    void driveListSignalsOnlyRealChanges() {
        DriveList drives;
        drives.setDrives({QStringLiteral("/"), root});
        QSignalSpy spy(&drives, &DriveList::driveChanged);
        QVERIFY(drives.setDrive(root + QStringLiteral("/A")));
        QCOMPARE(drives.drive(), root);
        QVERIFY(drives.setDrive(root));  // same volume
        QVERIFY(drives.setDrive(QStringLiteral("/etc")));
        QCOMPARE(drives.drive(), QStringLiteral("/"));
        QCOMPARE(spy.count(), 2);
        QVERIFY(!drives.setDrive(QStringLiteral("relative")));
        QSignalSpy enter(&drives, &DriveList::enterPressed);
        QTest::keyClick(&drives, Qt::Key_Return);
        QCOMPARE(enter.count(), 1);
    }

    void twips() {
        QCOMPARE(TwipsToPixels(1440, 96), 96);
        QCOMPARE(TwipsToPixels(375, 96), 25);
        QCOMPARE(TwipsToPixels(120, 96), 8);
        QCOMPARE(PixelsToTwips(96, 96), 1440);
        QCOMPARE(PixelsToTwips(1, 0), 0);
    }

    // Qt's own texts and formats are Japanese whatever the locale (the tests run under C.UTF-8).
    void qtTextsAreJapanese() {
        QVERIFY(UseJapaneseQtTexts());
        QMessageBox box(QMessageBox::NoIcon, QString(), QString(), QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(box.button(QMessageBox::Yes)->text().remove(u'&'), QStringLiteral(u"はい(Y)"));
        QCOMPARE(QLocale().toString(QDate(2026, 12, 14), QLocale::LongFormat), QStringLiteral(u"2026年12月14日月曜日"));
    }

    // The save dialog opens in a folder whose name is CP932 bytes, lists it and
    // its files, filters by the chosen type, and gives the chosen name by its bytes.
    void saveDialogOnACp932Folder() {
        QTemporaryDir local;
        const QByteArray base = QFile::encodeName(local.path());
        const QByteArray cp932 = base + "/\x83\x65\x83\x58\x83\x67";  // テスト in CP932, not UTF-8
        QCOMPARE(::mkdir(cp932.constData(), 0755), 0);
        QCOMPARE(::mkdir((cp932 + "/\x8E\x71").constData(), 0755), 0);               // 子
        for (const char* f : {"/old.LOG", "/other.txt", "/\x83\x8D\x83\x4F.log"}) {  // ログ.log
            const int fd = ::open((cp932 + f).constData(), O_WRONLY | O_CREAT, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        const QString folder = FromAnsi(cp932);
        SaveDialog dialog({QString(), QStringLiteral(u"LogFile(*.LOG)|*.LOG|全てのファイル(*.*)|*.*"),
                           QStringLiteral(".LOG"), folder});
        QCOMPARE(dialog.folders()->path(), folder);
        QCOMPARE(dialog.folders()->subdirectoryCount(), 1);
        QCOMPARE(dialog.folders()->item(dialog.folders()->count() - 1)->text().trimmed(), QStringLiteral(u"子"));
        const auto shown = [&] {
            QStringList names;
            for (int k = 0; k < dialog.files()->count(); ++k) names << dialog.files()->item(k)->text();
            return names;
        };
        QCOMPARE(shown(), (QStringList{QStringLiteral(u"old.LOG"), QStringLiteral(u"ログ.log")}));
        QCOMPARE(dialog.types()->itemText(1), QStringLiteral(u"全てのファイル(*.*)"));
        dialog.types()->setCurrentIndex(1);
        QCOMPARE(shown().size(), 3);

        const auto choose = [&](const std::function<void()>& pick) {
            QTimer::singleShot(0, &dialog, [&] {
                pick();
                dialog.saveButton()->click();
            });
            return dialog.exec() == QDialog::Accepted ? ToAnsi(dialog.chosenPath()) : QByteArray("<cancelled>");
        };
        // A typed name gets the default extension; a picked one is taken by its bytes.
        QCOMPARE(choose([&] { dialog.nameEdit()->setText(QStringLiteral("new")); }), cp932 + "/new.LOG");
        QCOMPARE(choose([&] { dialog.files()->setCurrentRow(2); }), cp932 + "/\x83\x8D\x83\x4F.log");
        QCOMPARE(choose([&] { dialog.nameEdit()->setText(QStringLiteral("a.txt")); }), cp932 + "/a.txt");
        // An empty name saves nothing: the dialog stays until cancelled.
        QCOMPARE(choose([&] {
                     dialog.nameEdit()->clear();
                     QTimer::singleShot(0, &dialog, &QDialog::reject);
                 }),
                 QByteArray("<cancelled>"));
        // Qt's own removal cannot name these bytes.
        for (const char* f : {"/old.LOG", "/other.txt", "/\x83\x8D\x83\x4F.log"}) ::unlink((cp932 + f).constData());
        ::rmdir((cp932 + "/\x8E\x71").constData());
        ::rmdir(cp932.constData());
    }
};

QTEST_MAIN(WidgetsTest)
#include "widgets_test.moc"
