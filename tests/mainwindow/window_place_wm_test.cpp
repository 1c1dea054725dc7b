// The windows' places as the user meets them: on a real X server under a
// window manager that draws the frames (run by with-window-manager). Stored
// places are outer frames; a start puts the frame there and an exit stores it
// back unchanged, whatever the frame's own size.
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <functional>
#include <memory>

#include "mainwindow/silent_seams.h"
#include "check/archiver.h"
#include "mainwindow/font_dialog_fake.h"
#include "mainwindow/frm_main.h"
#include "platform/twips.h"
#include "settings/settings_store.h"
#include "support/fakes.h"

using namespace tessel;

namespace {

int Px(int twips) { return platform::TwipsToPixels(twips); }

// A user's action through the window manager, as xdotool sends it.
void Xdotool(const QStringList& arguments) {
    if (QProcess::execute(QStringLiteral("xdotool"), arguments) != 0) qFatal("xdotool failed");
}

QString IdOf(const QWidget* w) { return QString::number(w->winId()); }

// The state the window manager gives the window (ICCCM WM_STATE: "Normal",
// "Iconic"), as xprop reads it; empty until the window manager has set one.
QString WmState(const QWidget* w) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), IdOf(w), QStringLiteral("WM_STATE")});
    if (!xprop.waitForFinished(10000)) qFatal("xprop failed");
    const QString out = QString::fromLocal8Bit(xprop.readAllStandardOutput());
    const qsizetype at = out.indexOf(QStringLiteral("window state: "));
    return at < 0 ? QString() : out.mid(at + 14).section(u'\n', 0, 0).trimmed();
}

// Whether the program's own fitting of the window to its stored frame is done
// (it waits for the window manager to frame the window; see platform/window_frame).
bool PlacementSettled(const QWidget* w) {
    return w->findChild<QObject*>(QStringLiteral("pendingFramePlacement"), Qt::FindDirectChildrenOnly) == nullptr;
}

}  // namespace

class WindowPlaceTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir storeDir;
    std::unique_ptr<settings::SettingsStore> store;
    Settings settings;
    ArchiverSet archivers;
    fakes::RecordingMessages messages;
    fakes::NoSaveDialog saveDialog;
    fakes::NoClipboard clipboard;
    fakes::ScriptedFontDialog fontDialog;
    std::unique_ptr<frmMain> w;

    frmMain* start() {
        w.reset();
        settings = Settings{};
        archivers = ArchiverSet();
        MainWindowSeams seams{messages, saveDialog, clipboard, fontDialog};
        seams.probeArchivers = [](Settings&, ArchiverSet&) {};
        w = std::make_unique<frmMain>(settings, archivers, *store, seams);
        if (!w->StartUp(QString())) qFatal("start-up ended the program");
        return w.get();
    }
    // Start, wait until the window manager shows the window, exit.
    void cycle() {
        start();
        if (!QTest::qWaitForWindowExposed(w.get())) qFatal("the window was not shown");
        if (!QTest::qWaitFor([this] { return PlacementSettled(w.get()); })) qFatal("the window was not placed");
        w->close();
    }
    QString stored(const char* key) { return store->Read(QString::fromLatin1(key), QStringLiteral("<none>")); }
    QStringList storedPlace() {
        return {stored("Main_WindowState"), stored("Main_Left"), stored("Main_Top"), stored("Main_Width"),
                stored("Main_Height")};
    }
    void storePlace(const QStringList& values) {
        const char* keys[] = {"Main_WindowState", "Main_Left", "Main_Top", "Main_Width", "Main_Height"};
        for (int k = 0; k < values.size(); ++k) store->Write(QString::fromLatin1(keys[k]), values.at(k));
    }
    QRect screen() { return QGuiApplication::primaryScreen()->availableGeometry(); }

private slots:
    void initTestCase() {
        QVERIFY(storeDir.isValid());
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }
    void init() {
        QDir(storeDir.path()).removeRecursively();
        QDir().mkpath(storeDir.path());
        store = std::make_unique<settings::SettingsStore>(storeDir.path());
    }
    void cleanup() { w.reset(); }

    void firstStartShowsTheTitleBar() {
        start();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // 100, 100, 5000, 5000 twips: the frame's corner, not the inner area's.
        QTRY_COMPARE(w->frameGeometry(), QRect(Px(100), Px(100), Px(5000), Px(5000)));
        QVERIFY(w->frameGeometry().top() >= screen().top());
        QVERIFY(w->geometry().top() > w->frameGeometry().top());  // the window manager's title bar is there
    }

    void tenCyclesKeepThePlace_data() {
        QTest::addColumn<QStringList>("place");
        QTest::newRow("stored") << QStringList{"0", "1500", "1200", "6000", "5100"};
        QTest::newRow("at_the_top_edge") << QStringList{"0", "3000", "0", "7500", "4500"};
    }
    void tenCyclesKeepThePlace() {
        QFETCH(QStringList, place);
        storePlace(place);
        for (int k = 0; k < 10; ++k) {
            start();
            QVERIFY(QTest::qWaitForWindowExposed(w.get()));
            QTRY_COMPARE(w->frameGeometry(),
                         QRect(Px(place[1].toInt()), Px(place[2].toInt()), Px(place[3].toInt()), Px(place[4].toInt())));
            w->close();
            QCOMPARE(storedPlace(), place);
        }
    }

    // A place partly above or beside the screen: the title bar comes up on the
    // screen, and the exit stores the place the window then has.
    void aPlaceOffTheEdgeShowsTheTitleBar_data() {
        QTest::addColumn<QStringList>("place");
        QTest::addColumn<QPoint>("frame");  // pixels
        QTest::newRow("1500 twips above") << QStringList{"0", "3000", "-1500", "7500", "4500"} << QPoint(Px(3000), 0);
        QTest::newRow("a little above") << QStringList{"0", "3000", "-150", "7500", "4500"} << QPoint(Px(3000), 0);
        QTest::newRow("mostly left") << QStringList{"0", "-7000", "1200", "7500", "4500"}
                                     << QPoint(120 - Px(7500), Px(1200));
    }
    void aPlaceOffTheEdgeShowsTheTitleBar() {
        QFETCH(QStringList, place);
        QFETCH(QPoint, frame);
        storePlace(place);
        start();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QTRY_COMPARE(w->frameGeometry().topLeft(), frame);
        QVERIFY(w->geometry().top() > screen().top());  // the title bar above the inner area is on screen
        QCOMPARE(w->frameGeometry().size(), QSize(Px(place[3].toInt()), Px(place[4].toInt())));
        w->close();
        QCOMPARE(stored("Main_Top"), QString::number(platform::PixelsToTwips(frame.y())));
        QCOMPARE(stored("Main_Left"), QString::number(platform::PixelsToTwips(frame.x())));
        QCOMPARE(stored("Main_Width"), place[3]);
    }

    void anEmptyStoreSettlesAfterTheFirstExit() {
        cycle();
        const QStringList first = storedPlace();
        // The defaults, to the nearest pixel.
        QCOMPARE(first, (QStringList{"0", "105", "105", "4995", "4995"}));
        for (int k = 0; k < 3; ++k) {
            cycle();
            QCOMPARE(storedPlace(), first);
        }
    }

    // The user's first move or resize after the start is the user's: nothing
    // undoes it, and the exit stores it.
    void theFirstChangeStays_data() {
        QTest::addColumn<bool>("resize");
        QTest::newRow("resize") << true;
        QTest::newRow("move") << false;
    }
    void theFirstChangeStays() {
        QFETCH(bool, resize);
        storePlace({"0", "1500", "1200", "6000", "5100"});
        start();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const QRect before(Px(1500), Px(1200), Px(6000), Px(5100));
        QTRY_COMPARE(w->frameGeometry(), before);
        // The program's one fitting is done before the user acts: what could undo the change is past.
        QTRY_VERIFY(PlacementSettled(w.get()));
        QRect after;
        if (resize) {
            Xdotool({"windowsize", IdOf(w.get()), "500", "400"});
            QTRY_COMPARE(w->size(), QSize(500, 400));
            after = QRect(before.topLeft(), w->frameGeometry().size());
        } else {
            Xdotool({"windowmove", IdOf(w.get()), "300", "200"});
            QTRY_VERIFY(w->frameGeometry().topLeft() != before.topLeft());
            after = QRect(w->frameGeometry().topLeft(), before.size());
        }
        QCOMPARE(w->frameGeometry(), after);
        w->close();
        QCOMPARE(storedPlace(), (QStringList{"0", QString::number(platform::PixelsToTwips(after.x())),
                                             QString::number(platform::PixelsToTwips(after.y())),
                                             QString::number(platform::PixelsToTwips(after.width())),
                                             QString::number(platform::PixelsToTwips(after.height()))}));
    }

    void aMinimisedStoreStartsMinimised() {
        const QStringList place{"1", "1500", "1200", "6000", "5100"};
        storePlace(place);
        for (int k = 0; k < 3; ++k) {
            start();
            // The window manager's own word: it keeps the window iconified.
            QTRY_COMPARE(WmState(w.get()), QStringLiteral("Iconic"));
            QVERIFY(w->isMinimized());
            QVERIFY(!w->windowHandle()->isExposed());
            w->close();
            QCOMPARE(storedPlace(), place);
        }
        // Restored by the user, it comes up at the stored place.
        start();
        QTRY_VERIFY(w->isMinimized());
        w->showNormal();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QTRY_COMPARE(w->frameGeometry(), QRect(Px(1500), Px(1200), Px(6000), Px(5100)));
    }

    void aMaximisedStoreComesBackMaximised() {
        storePlace({"2", "1500", "1200", "6000", "5100"});
        start();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QTRY_VERIFY(w->isMaximized());
        QTRY_COMPARE(w->frameGeometry(), screen());
        w->close();
        const QStringList maximised = storedPlace();
        QCOMPARE(maximised.at(0), QStringLiteral("2"));
        for (int k = 0; k < 3; ++k) {
            start();
            QVERIFY(QTest::qWaitForWindowExposed(w.get()));
            QTRY_VERIFY(w->isMaximized());
            QTRY_COMPARE(w->frameGeometry(), screen());
            w->close();
            QCOMPARE(storedPlace(), maximised);
        }
    }

    void helpOpensWithItsTitleBarOnScreen() {
        QTemporaryDir dir;
        QFile help(dir.filePath(QStringLiteral("TESSEL.HLP")));
        QVERIFY(help.open(QIODevice::WriteOnly));
        help.write("<html><body><h1 id=\"contents\">contents</h1></body></html>");
        help.close();
        storePlace({"0", "0", "0", "6000", "5100"});
        start();
        w->setHelpFile(help.fileName());
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->mnuHelp()->trigger();
        auto* frmHelp = w->findChild<QTextBrowser*>(QStringLiteral("frmHelp"));
        QVERIFY(frmHelp);
        QVERIFY(QTest::qWaitForWindowExposed(frmHelp));
        QTRY_VERIFY(frmHelp->geometry().top() > frmHelp->frameGeometry().top());  // framed
        QVERIFY2(
            screen().contains(frmHelp->frameGeometry().topLeft()),
            qPrintable(QStringLiteral("%1,%2").arg(frmHelp->frameGeometry().x()).arg(frmHelp->frameGeometry().y())));
    }

    // The dialogs put their frame at their stored place, and closing them by
    // the frame stores the same place again.
    void dialogsKeepTheirPlace_data() {
        QTest::addColumn<int>("slot");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("option") << int(DialogSlots::Option) << QStringList{"Option_Left", "Option_Top"}
                                << QStringList{"2400", "1800"};
        QTest::newRow("about") << int(DialogSlots::About) << QStringList{"About_Left", "About_Top"}
                               << QStringList{"3000", "2100"};
        QTest::newRow("default") << int(DialogSlots::Default)
                                 << QStringList{"Default_Left", "Default_Top", "Default_Width", "Default_Height"}
                                 << QStringList{"1800", "1500", "7500", "6000"};
        QTest::newRow("default_at_first")
            << int(DialogSlots::Default)
            << QStringList{"Default_Left", "Default_Top", "Default_Width", "Default_Height"}
            << QStringList{"100", "100", "5000", "5000"};
    }
    void dialogsKeepTheirPlace() {
        QFETCH(int, slot);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, values);
        for (int k = 0; k < keys.size(); ++k) store->Write(keys[k], values[k]);
        start();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        for (int round = 0; round < 3; ++round) {
            QRect frame;
            QTimer::singleShot(0, this, [&frame] {
                QWidget* d = QApplication::activeModalWidget();
                if (d == nullptr || !QTest::qWaitForWindowExposed(d)) qFatal("no dialog");
                if (!QTest::qWaitFor([d] { return PlacementSettled(d); })) qFatal("the dialog was not placed");
                frame = d->frameGeometry();
                d->close();
            });
            w->dialogs().Show(static_cast<DialogSlots::Slot>(slot));
            QCOMPARE(frame.x(), Px(values[0].toInt()));
            QCOMPARE(frame.y(), Px(values[1].toInt()));
            QVERIFY(frame.y() >= screen().top());
            if (keys.size() == 4) QCOMPARE(frame.size(), QSize(Px(values[2].toInt()), Px(values[3].toInt())));
            for (int k = 0; k < keys.size(); ++k) {
                // The first store rounds the place to whole pixels; then it stays.
                QCOMPARE(store->Read(keys[k], QString()),
                         QString::number(platform::PixelsToTwips(Px(values[k].toInt()))));
            }
        }
    }
};

QTEST_MAIN(WindowPlaceTest)
#include "window_place_wm_test.moc"
