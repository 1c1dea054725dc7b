// The window while a large archive, made here with zip, is checked by the real
// module: it keeps handling its events (a timer, a resize, a press of
// 検査中断) during the archive, and the press ends the run after that archive,
// the one the window showed begun.
// Runs offscreen and on a real X server with a window manager.
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "mainwindow/silent_seams.h"
#include "check/archiver.h"
#include "mainwindow/command_line.h"
#include "mainwindow/font_dialog_fake.h"
#include "mainwindow/frm_main.h"
#include "mainwindow/log_list.h"
#include "platform/save_file_dialog.h"
#include "settings/settings_store.h"
#include "support/fakes.h"

using namespace tessel;

namespace {

QString U(const char16_t* s) { return QString::fromUtf16(s); }

constexpr int kCopies = 4;  // the same large archive under several names

// Calls back when the watched widget has been resized.
class ResizeWatch : public QObject {
public:
    ResizeWatch(QWidget* watched, std::function<void()> onResize) : onResize_(std::move(onResize)) {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) onResize_();
        return false;
    }

private:
    std::function<void()> onResize_;
};

}  // namespace

class LargeArchiveTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp;
    QTemporaryDir storeDir;
    QString root;
    QStringList paths;

private slots:
    void initTestCase() {
        QVERIFY(tmp.isValid());
        root = QDir(tmp.path()).canonicalPath();
        // 200 MB that does not compress, stored: the module reads and sums every byte.
        {
            QFile data(root + "/big.bin");
            QVERIFY(data.open(QIODevice::WriteOnly));
            std::vector<uint64_t> chunk(1 << 17);
            uint64_t x = 88172645463325252ull;
            for (int k = 0; k < 200; ++k) {
                for (uint64_t& v : chunk) {
                    x ^= x << 13;
                    x ^= x >> 7;
                    x ^= x << 17;
                    v = x;
                }
                const auto bytes = static_cast<qint64>(chunk.size() * sizeof(uint64_t));
                QCOMPARE(data.write(reinterpret_cast<const char*>(chunk.data()), bytes), bytes);
            }
        }
        QFile small(root + "/small.txt");
        QVERIFY(small.open(QIODevice::WriteOnly));
        small.write("small");
        small.close();
        for (const auto& [archive, member] : {std::pair{"big1.zip", "big.bin"}, std::pair{"small.zip", "small.txt"}}) {
            QProcess zip;
            zip.setWorkingDirectory(root);
            zip.start("zip", {"-0", "-q", "-j", archive, member});
            QVERIFY2(zip.waitForFinished(120000) && zip.exitCode() == 0, "zip could not write the fixture");
        }
        QFile::remove(root + "/big.bin");
        // Further names for the same archive (no more disk), so that the run
        // surely spends a serve of the window inside one of them.
        for (int k = 2; k <= kCopies; ++k) {
            const QString name = root + QStringLiteral("/big%1.zip").arg(k);
            QCOMPARE(::link(QFile::encodeName(root + "/big1.zip").constData(), QFile::encodeName(name).constData()), 0);
        }
        for (int k = 1; k <= kCopies; ++k) paths << root + QStringLiteral("/big%1.zip").arg(k);
        paths << root + "/small.zip";
    }

    void answersAndCancelsDuringALargeArchive() {
        settings::SettingsStore store(storeDir.path());
        Settings stored = DefaultSettings(root);
        stored.Zip.Check = true;
        QVERIFY(settings::SaveSettings(stored, store));
        Settings settings = DefaultSettings(root);
        ArchiverSet archivers;
        fakes::RecordingMessages messages;
        fakes::NoSaveDialog saveDialog;
        fakes::NoClipboard clipboard;
        fakes::ScriptedFontDialog fontDialog;
        frmMain w(settings, archivers, store, MainWindowSeams{messages, saveDialog, clipboard, fontDialog});
        QVERIFY(w.StartUp(CommandLineText(paths)));
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.ltbKaitouIn()->count(), kCopies + 1);
        const QSize before = w.size();
        const QSize wanted = before + QSize(40, 30);

        // Driven by the run's own events: the first archive begun asks for a new
        // size; once the size has come (through the window manager, where there
        // is one) while an archive is under way, 検査中断 is pressed. A timer
        // ticks meanwhile.
        QList<int> begun;
        QList<int> finished;
        bool resizeAsked = false;
        bool pressed = false;
        bool takenAtOnce = false;
        int ticksUnderWay = 0;
        int pressedDuring = -1;  // the entry under way at the press
        const auto underWay = [&] { return begun.size() > finished.size(); };
        const auto press = [&] {
            if (pressed) return;
            pressed = true;
            pressedDuring = begun.last();
            QTest::mouseClick(w.btnCancel(), Qt::LeftButton);
            takenAtOnce = w.CancelRequested() && !w.btnCancel()->isEnabled();
        };
        connect(&w, &frmMain::archiveFinished, this, [&](int entry) { finished << entry; });
        connect(&w, &frmMain::archiveBegun, this, [&](int entry) {
            begun << entry;
            if (!resizeAsked) {
                w.resize(wanted);
                resizeAsked = true;
            } else if (w.size() != before && !pressed) {
                // As a user's press: taken when the window next serves its events.
                QMetaObject::invokeMethod(this, press, Qt::QueuedConnection);
            }
        });
        // Where the size stays is the placement's business; here it must only arrive.
        ResizeWatch resized(&w, [&] {
            if (resizeAsked && w.size() != before && underWay()) press();
        });
        QTimer tick;
        tick.setInterval(5);
        connect(&tick, &QTimer::timeout, this, [&] { ticksUnderWay += underWay() ? 1 : 0; });
        tick.start();
        QTest::mouseClick(w.btnUnall(2), Qt::LeftButton);  // detailed: each archive is read twice
        tick.stop();

        QVERIFY(resizeAsked);
        QVERIFY2(pressed, "the new size never came while an archive was under way");
        QVERIFY(takenAtOnce);
        QVERIFY(ticksUnderWay > 0);
        // The archive under way was finished, and nothing after it was begun.
        QCOMPARE(begun.last(), pressedDuring);
        QCOMPARE(finished, begun);
        const QStringList log = w.lstExec()->lines();
        QCOMPARE(log.last(), U(u"中断しました"));
        QCOMPARE(log.at(log.size() - 2), U(u"　この圧縮ファイルは正常です"));
        QCOMPARE(log.filter(QRegularExpression("^\\[ ")).last(), "[ " + paths.at(pressedDuring) + " ]");
        QStringList left;
        for (int k = 0; k < w.ltbKaitouIn()->count(); ++k) left << w.ltbKaitouIn()->item(k)->text();
        QCOMPARE(left, paths.mid(pressedDuring + 1));
        QVERIFY(messages.shown.isEmpty());
        w.close();
    }
};

QTEST_MAIN(LargeArchiveTest)
#include "large_archive_test.moc"
