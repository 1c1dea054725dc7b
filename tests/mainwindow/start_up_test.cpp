// The main window as a whole: its load from the settings store and the command
// line, its layout, its shut-down back into the store, and the menus that open
// the help page, the dialogs and the font dialog. The store lives in a
// temporary directory; message boxes and the font dialog are answered by fakes.
#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>

#include "about/frm_about.h"
#include "mainwindow/silent_seams.h"
#include "check/archiver.h"
#include "mainwindow/command_line.h"
#include "mainwindow/font_dialog_fake.h"
#include "mainwindow/frm_main.h"
#include "platform/quit_signals.h"
#include "mainwindow/log_list.h"
#include "platform/directory_list.h"
#include "platform/drive_list.h"
#include "platform/file_list.h"
#include "platform/panel3d.h"
#include "platform/text_codec.h"
#include "platform/twips.h"
#include "settings/frm_default.h"
#include "settings/frm_option.h"
#include "settings/settings_store.h"
#include "support/fakes.h"
#include "support/window_thread.h"

using namespace tessel;
using settings::WindowKey;

namespace {

// Builds a QString from a UTF-16 literal, so the Japanese texts the window shows can be written as
// u"..." literals and compared directly.
QString U(const char16_t* s) { return QString::fromUtf16(s); }

// Passes every archive; onCall runs inside each module call.
class CallbackArchiver : public Archiver {
public:
    // Test hook, run at the start of both Main and Test. When it is empty, the calls only return
    // their fixed results.
    std::function<void()> onCall;
    // Runs the hook first. It then writes an empty C string into the output buffer, but only when
    // a buffer of positive size is given, and returns 0.
    std::optional<int32_t> Main(int32_t, const QByteArray&, char* output, int32_t size) override {
        if (onCall) onCall();
        if (output && size > 0) output[0] = '\0';
        return 0;
    }
    // Test runs the hook too. A case that counts hook calls therefore counts calls to Test and
    // Main together.
    std::optional<int32_t> Test(const QByteArray&, int32_t) override {
        if (onCall) onCall();
        return 1;
    }
    std::optional<int32_t> Busy() override { return 0; }
    // 100 is the same version the probe writes into Settings.Lzh.Version in newWindow.
    std::optional<int16_t> Version() override { return 100; }
    std::optional<int32_t> Background(int32_t) override { return 1; }
};

// Every stored field away from its default.
Settings Unusual(const QString& dir) {
    // Each field set below differs from what DefaultSettings gives. A round trip through the store
    // that dropped or defaulted any of these fields would show up in saveThenLoadKeepsEveryField.
    Settings s;
    s.Dir_In = dir + "/in dir";
    s.Dir_In_Yuko = false;
    s.Dir_Out = dir + "/out";
    s.Dir_Out_Yuko = true;
    // Move is compared as a whole, so all three flags must survive the store.
    s.Move = {false, true, true};
    s.OldDir_In = dir;
    s.Lzh = {false, false, false, true, true, "-t -r", 0};
    s.Zip = {true, false, true, false, false, "-t -v", 0};
    s.Arj = {false, false, true, false, false, "t -y", 0};
    s.Cab = {true, false, true, false, false, "-t -q", 0};
    // Font values differ from the start-up font that emptyStoreGivesTheDefaults expects: ＭＳ 明朝 at
    // 10 points.
    s.Font_Name = QStringLiteral("IPAGothic");
    s.Font_Size = 8;
    s.Font_Bold = true;
    s.Font_Italic = true;
    return s;
}

// Available and Version come from the probe, never from the store.
Settings StoredPart(Settings s) {
    // s is taken by value, so the caller's Settings is left alone. All four options are cleared
    // because the probe sets Available and Version at start, and a comparison with DefaultSettings
    // or Unusual would otherwise fail whenever modules are present.
    for (ArcOption* o : {&s.Lzh, &s.Zip, &s.Arj, &s.Cab}) {
        o->Available = false;
        o->Version = 0;
    }
    return s;
}

// At 15 twips a pixel, whole-pixel geometry can be off from a twip figure by up to one pixel. For
// example, a window at 6 px is at 90 twips, and |90 - 100| = 10 still counts as near 100.
bool Near(int got, int want) { return qAbs(got - want) <= 15; }  // a pixel is 15 twips at 96 DPI

}  // namespace

// Each case builds a frmMain over a SettingsStore in its own temporary directory. init empties
// that store, and the message box and font dialog are fakes whose answers each case scripts.
class StartUpTest : public QObject {
    Q_OBJECT

private:
    // Holds the settings file. init removes and recreates it before each case, so every case
    // starts from an empty store.
    QTemporaryDir storeDir;
    // Fixture tree, and the current directory during each case.
    QTemporaryDir filesDir;
    // Canonical form of filesDir's path. Paths the window reports are compared against it, so a
    // symlink in the temporary path cannot make them differ.
    QString files;
    QString startDir;
    std::unique_ptr<settings::SettingsStore> store;
    Settings settings;
    ArchiverSet archivers;
    // Points into archivers, which owns the module. It is set only when the probe runs with
    // withModules true, and it is meaningful only until the next newWindow replaces archivers.
    CallbackArchiver* lzh = nullptr;
    // Read by the probe when the window calls it, so it must be set before start. init clears it.
    bool withModules = false;
    fakes::RecordingMessages messages;
    fakes::NoSaveDialog saveDialog;
    fakes::NoClipboard clipboard;
    fakes::ScriptedFontDialog fontDialog;
    std::unique_ptr<frmMain> w;

    // A fresh window over the same store, as a new run of the program would have.
    frmMain* newWindow() {
        // The old window goes first, before the members it was built with are replaced.
        w.reset();
        settings = Settings{};
        archivers = ArchiverSet();
        MainWindowSeams seams{messages, saveDialog, clipboard, fontDialog};
        // With withModules false, the probe sets nothing, so no archiver is registered. With it
        // true, an LZH CallbackArchiver is installed and marked available at version 100.
        seams.probeArchivers = [this](Settings& s, ArchiverSet& a) {
            if (!withModules) return;
            auto module = std::make_unique<CallbackArchiver>();
            lzh = module.get();
            a.set(Format::Lzh, std::move(module));
            s.Lzh.Available = true;
            s.Lzh.Version = 100;
        };
        // The window is built but not started. Cases that need their own StartUp arguments (notes,
        // or a /U that returns false) call newWindow and then StartUp themselves.
        w = std::make_unique<frmMain>(settings, archivers, *store, seams);
        return w.get();
    }
    frmMain* start(const QString& commandLine = QString()) {
        newWindow();
        // A false StartUp means the program would end, as with /U. start treats that as fatal, so
        // the /U cases go through newWindow instead.
        if (!w->StartUp(commandLine)) qFatal("start-up ended the program");
        return w.get();
    }
    QString stored(const char* key) { return store->Read(QString::fromLatin1(key), QStringLiteral("<none>")); }
    // Creates the missing parent folders and writes one byte "x". Returns the absolute path under
    // files, so names may contain spaces and subfolders.
    QString makeFile(const QString& relative) {
        const QString path = files + u'/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write fixture");
        f.write("x");
        return path;
    }
    QStringList entries() {
        QStringList out;
        // Reads the displayed item texts. The fixtures here have ASCII paths, so these equal the
        // paths.
        for (int k = 0; k < w->ltbKaitouIn()->count(); ++k) out << w->ltbKaitouIn()->item(k)->text();
        return out;
    }
    // The client area set to a size in twips.
    void resizeClient(int widthTwips, int heightTwips) {
        // The frame is the outer size minus the central widget's size. Adding it to the wanted
        // client size sets the client exactly. Example: outer 420×400 px with client 400×340 px
        // gives a frame of 20×60, so a client of 6000×5100 twips (400×340 px) means resize(420,
        // 400).
        QWidget* client = w->centralWidget();
        const QSize frame = w->size() - client->size();
        w->resize(QSize(platform::TwipsToPixels(widthTwips), platform::TwipsToPixels(heightTwips)) + frame);
        // Lets the resize and the relayout happen before the caller measures anything.
        QCoreApplication::processEvents();
    }
    // Geometry in twips, so checks can use the layout's twip figures with Near.
    QRect twips(QWidget* c) { return platform::GeometryTwips(c); }
    // Runs action once the modal dialog that the next call opens is up.
    void whenModal(std::function<void(QWidget*)> action) {
        // The zero timer fires inside the event loop of the modal dialog that the next call opens,
        // so action finds that dialog. If no dialog is up, the test aborts rather than leaving
        // exec blocked.
        QTimer::singleShot(0, this, [action] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) qFatal("no modal dialog");
            action(modal);
        });
    }

private slots:
    void initTestCase() {
        QVERIFY(storeDir.isValid() && filesDir.isValid());
        files = QDir(filesDir.path()).canonicalPath();
        // Saved so cleanup can return to it; the cases change the current directory.
        startDir = QDir::currentPath();
    }
    void init() {
        // Removes the file the last case wrote.
        QDir(storeDir.path()).removeRecursively();
        QDir().mkpath(storeDir.path());
        store = std::make_unique<settings::SettingsStore>(storeDir.path());
        messages.shown.clear();
        messages.answers.clear();
        // An unanswered ScriptedFontDialog, so the Font menu cancels unless a case sets answer.
        fontDialog = fakes::ScriptedFontDialog();
        withModules = false;
        // DefaultSettings(files) and the browser's starting folder both rest on this current
        // directory.
        QDir::setCurrent(files);
    }
    void cleanup() {
        w.reset();
        // Needed because aRemovedCurrentDirectoryIsToldOnce leaves the current directory on a
        // folder that no longer exists.
        QDir::setCurrent(startDir);
    }

    // --- start from an empty store --------------------------------------------

    void emptyStoreGivesTheDefaults() {
        start();
        // StoredPart drops what the probe sets. The rest must equal the defaults for the current
        // directory.
        QCOMPARE(StoredPart(settings), DefaultSettings(files));
        QCOMPARE(w->windowTitle(), QStringLiteral("Tesselvar for Win32"));
        QVERIFY(w->isVisible());
        // Position and outer frame size. Near allows one pixel either way around the 100- and
        // 5000-twip figures.
        const QRect place(w->pos(), w->frameGeometry().size());
        QVERIFY2(Near(platform::PixelsToTwips(place.x()), 100) && Near(platform::PixelsToTwips(place.y()), 100),
                 qPrintable(QStringLiteral("at %1,%2").arg(place.x()).arg(place.y())));
        QVERIFY(Near(platform::PixelsToTwips(place.width()), 5000));
        QVERIFY(Near(platform::PixelsToTwips(place.height()), 5000));
        QCOMPARE(w->windowState(), Qt::WindowNoState);
        // The browser at Dir_In, an empty list and log, nothing to check, nothing to cancel.
        QCOMPARE(w->dlbDirIn()->path(), files);
        QCOMPARE(w->ltbKaitouIn()->count(), 0);
        QCOMPARE(w->lstExec()->count(), 0);
        // With the list empty, none of the three check buttons is enabled.
        for (int k = 0; k < 3; ++k) QVERIFY(!w->btnUnall(k)->isEnabled());
        QVERIFY(!w->btnCancel()->isEnabled());
        QVERIFY(!w->CancelRequested());
        // The main window takes the font at start.
        QCOMPARE(w->lstExec()->font().pointSize(), 10);
        QCOMPARE(w->font().family(), U(u"ＭＳ 明朝"));
    }

    void closeWritesTheStore() {
        start();
        QDir().mkpath(files + "/sub");
        w->OpenBrowser(files + "/sub");
        w->close();
        QVERIFY(!w->isVisible());
        QCOMPARE(stored("Lzh"), QStringLiteral("True"));
        QCOMPARE(stored("Zip"), QStringLiteral("False"));
        QCOMPARE(stored("Font_Size"), QStringLiteral("10"));
        // The key name contains a space. Its value is compared with the default's text form rather
        // than a fixed word.
        QCOMPARE(stored("Move 0"), settings::BooleanText(DefaultSettings(files).Move[0]));
        QCOMPARE(stored("Main_WindowState"), QStringLiteral("0"));
        QCOMPARE(stored("OldDir_In"), files + "/sub");
        // Only checks that the geometry keys parse as numbers, not their values.
        for (const char* k : {"Main_Left", "Main_Top", "Main_Width", "Main_Height"}) {
            bool number = false;
            stored(k).toDouble(&number);
            QVERIFY2(number, k);
        }
        // The file holds the key with its space.
        QFile ini(store->FileName(QStringLiteral("TESSEL")));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        // The leading newline shows that the key starts a line and keeps its literal space.
        QVERIFY(ini.readAll().contains("\nMove 0="));
    }

    // A hand-edited file (comments, a key of another program version, another
    // section, a path in CP932) keeps all of it through a start and an exit.
    void aHandEditedFileKeepsWhatTheProgramDoesNotUse() {
        // A path in CP932 bytes. A value read and written back as text would change these bytes.
        const QByteArray cp932Path = "/mnt/\x83\x65\x83\x58\x83\x67";  // テスト in CP932, not UTF-8
        const QByteArray kept[] = {
            "; written by hand", "Future_Key=some value", "Dir_Out=" + cp932Path,
            "[Other Section]",   "# another comment",     "Keep=1",
        };
        // CRLF line ends throughout, a blank line before the second section, and Dir_Out given as
        // raw bytes. After start and close, each kept line must be present with its CRLF, so
        // Dir_Out's bytes round-trip even though it is one of the program's own keys.
        QByteArray file = "[Tesselvar Win32]\r\n" + kept[0] + "\r\nLzh=True\r\n" + kept[1] + "\r\n" + kept[2] +
                          "\r\n\r\n" + kept[3] + "\r\n" + kept[4] + "\r\n" + kept[5] + "\r\n";
        const QString name = store->FileName(QStringLiteral("TESSEL"));
        QDir().mkpath(QFileInfo(name).path());
        {
            QFile f(name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file);
        }
        start();
        w->close();
        QFile f(name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray after = f.readAll();
        for (const QByteArray& line : kept) QVERIFY2(after.contains(line + "\r\n"), line.constData());
        // The program's own keys were added to its section, not to the other one.
        QVERIFY(after.indexOf("Main_Left=") < after.indexOf("[Other Section]"));
        // Greater than 0 means present and not at the very start of the file, with a CRLF end.
        QVERIFY(after.indexOf("Font_Size=10\r\n") > 0);
    }

    void saveThenLoadKeepsEveryField() {
        start();
        const Settings chosen = Unusual(files);
        // Assigned straight into the object the window was built with. The comparison after the
        // second start shows that the close writes these values.
        settings = chosen;
        // The close stores the browser's folder as OldDir_In, replacing Unusual's value, so the
        // expectation takes it from here.
        const QString browsed = w->dlbDirIn()->path();
        w->close();

        start();
        Settings expected = chosen;
        expected.OldDir_In = browsed;
        QCOMPARE(StoredPart(settings), expected);
    }

    void endToEndTheBrowserAndThePlace_data() {
        QTest::addColumn<bool>("dirInValid");
        QTest::newRow("Dir_In_in_use_opens_there") << true;
        QTest::newRow("otherwise_where_it_was_left") << false;
    }
    void endToEndTheBrowserAndThePlace() {
        QFETCH(bool, dirInValid);
        QDir().mkpath(files + "/first");
        QDir().mkpath(files + "/left here");
        start();
        settings.Dir_In = files + "/first";
        // Dir_In_Yuko alone decides whether the next start opens Dir_In or OldDir_In.
        settings.Dir_In_Yuko = dirInValid;
        w->OpenBrowser(files + "/left here");
        // 1500 and 900 twips are 100 and 60 px at 15 twips a pixel.
        w->move(platform::TwipsToPixels(1500), platform::TwipsToPixels(900));
        w->resize(platform::TwipsToPixels(7200), platform::TwipsToPixels(6000));
        const QPoint place = w->pos();
        const QSize size = w->frameGeometry().size();
        w->close();

        start();
        QCOMPARE(w->dlbDirIn()->path(), dirInValid ? files + "/first" : files + "/left here");
        // Compared exactly in pixels: the stored place must bring back the same position and frame
        // size.
        QCOMPARE(w->pos(), place);
        QCOMPARE(w->frameGeometry().size(), size);
    }

    void aMissingFirstDirectoryOpensTheCurrentOne() {
        // A Dir_In that does not exist makes the browser open the current directory, which init
        // set to files.
        store->Write("Dir_In", files + "/gone");
        start();
        QCOMPARE(w->dlbDirIn()->path(), files);
    }

    // A current directory removed under the program: the command line's
    // relative names and the browser both meet it, and the log says it once,
    // in Japanese, with what each could not do.
    void aRemovedCurrentDirectoryIsToldOnce() {
        const QString gone = files + "/gone here";
        QVERIFY(QDir().mkpath(gone));
        QVERIFY(QDir::setCurrent(gone));
        // Removing the folder while it is the current directory leaves the process without a
        // readable current directory.
        QVERIFY(QDir().rmdir(gone));
        store->Write("Dir_In", gone);
        const char* argv[] = {"tesselvar", "rel.lzh"};
        QStringList notes;
        // Notes collects what the argument reading could not do. Here that is one relative name
        // against a removed directory.
        const QStringList arguments = ArgumentsFromArgv(2, argv, &notes);
        newWindow();
        // StartUp takes the notes as a second argument and puts them into the log.
        QVERIFY(w->StartUp(CommandLineText(arguments), notes));
        // Exactly two lines. The removed directory is told once, even though both the command line
        // and the browser met it, and rel.lzh gets its own line.
        QCOMPARE(w->lstExec()->lines(), (QStringList{U(u"　現在のディレクトリを読めません（削除されています）"),
                                                     U(u"　相対パスのため追加できません：rel.lzh")}));
    }

    void damagedValuesGiveDefaults_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        // Each row damages one key only. Every other key is absent, so any field that ends up away
        // from its default points at that key's handling.
        QTest::newRow("Font_Size_not_a_number") << "Font_Size"
                                                << "big";
        QTest::newRow("Font_Size_out_of_range") << "Font_Size"
                                                << "70000";
        QTest::newRow("Lzh_not_a_boolean") << "Lzh"
                                           << "maybe";
        // An empty value counts as damaged for a boolean key.
        QTest::newRow("Move_0_not_a_boolean") << "Move 0"
                                              << "";
        QTest::newRow("Main_Left_not_a_number") << "Main_Left"
                                                << "left";
        QTest::newRow("Main_Width_not_a_number") << "Main_Width"
                                                 << "5000x";
        QTest::newRow("Main_WindowState_not_a_number") << "Main_WindowState"
                                                       << "max";
        // 7 is a number but no window state, so it is rejected like text.
        QTest::newRow("Main_WindowState_no_state") << "Main_WindowState"
                                                   << "7";
    }
    void damagedValuesGiveDefaults() {
        QFETCH(QString, key);
        QFETCH(QString, text);
        store->Write(key, text);
        start();
        // The damaged value must fall back as if the key were absent, and the place and state must
        // stay at their defaults.
        QCOMPARE(StoredPart(settings), DefaultSettings(files));
        QVERIFY(Near(platform::PixelsToTwips(w->pos().x()), 100));
        QVERIFY(Near(platform::PixelsToTwips(w->frameGeometry().width()), 5000));
        QCOMPARE(w->windowState(), Qt::WindowNoState);
    }

    void aPlaceOffEveryScreenComesBack() {
        // Far off any screen on both axes. The start has to bring the frame back onto the primary
        // screen's available area.
        store->Write("Main_Left", "-900000");
        store->Write("Main_Top", "900000");
        start();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(screen.intersects(w->frameGeometry()));
    }

    void storedStateMaximised() {
        store->Write("Main_WindowState", "2");
        start();
        // A bit test, so other state flags set next to the maximised one do not fail the case.
        QVERIFY(w->windowState() & Qt::WindowMaximized);
    }

    // --- "/U" -------------------------------------------------------------------

    void uninstallSwitch_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("yes");
        // The answer given to the confirmation decides whether the settings file is deleted or
        // kept.
        QTest::newRow("yes_deletes") << "/U" << true;
        QTest::newRow("no_keeps") << "/U" << false;
        // The switch is matched without regard to case.
        QTest::newRow("lower_case_yes") << "/u" << true;
    }
    void uninstallSwitch() {
        QFETCH(QString, text);
        QFETCH(bool, yes);
        // Two keys are written so that a file exists, and its bytes are kept to compare after a
        // "no".
        store->Write("Lzh", "False");
        store->Write("Main_Left", "777");
        QFile ini(store->FileName(QStringLiteral("TESSEL")));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray before = ini.readAll();
        ini.close();

        messages.answers = {yes};
        newWindow();
        // StartUp returns false with /U whatever the answer, so the program ends either way.
        QVERIFY(!w->StartUp(text));
        QCOMPARE(messages.shown, QStringList{U(u"Tesselvarで使用したレジストリを削除します")});
        QVERIFY(!w->isVisible());
        // A close after the refused start must write nothing: a deleted file stays deleted and a
        // kept one keeps the same bytes.
        w->close();  // whatever happens to the window now, nothing is written
        w.reset();
        if (yes) {
            QVERIFY(!QFile::exists(ini.fileName()));
        } else {
            QVERIFY(ini.open(QIODevice::ReadOnly));
            QCOMPARE(ini.readAll(), before);
        }
    }

    void uninstallSwitchWithAPathIsNoSwitch() {
        const QString a = makeFile("a.lzh");
        // A path after /U makes it an ordinary argument. No confirmation appears and the file is
        // added.
        start("/U " + a);
        QVERIFY(messages.shown.isEmpty());
        QCOMPARE(entries(), QStringList{a});
    }

    // --- the command line -------------------------------------------------------

    void addCommandLineFiles_data() {
        // %A, %B and %S (with a space) name existing files, %D a directory, %M a missing file.
        QTest::addColumn<QString>("text");
        // The names are placeholders that fill replaces with real paths, so the rows can be
        // written before the fixtures exist.
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("result");
        QTest::newRow("one_path") << "%A" << QStringList{"%A"} << true;
        QTest::newRow("two_paths_one_quoted_with_a_space") << "%A \"%S\"" << QStringList{"%A", "%S"} << true;
        // An unmatched quote makes AddCommandLineFiles return false and empties the list,
        // including the entry that was there before.
        QTest::newRow("unmatched_quote_empties_the_list") << "%A \"%S" << QStringList{} << false;
        QTest::newRow("runs_of_spaces") << "  %A   %B  " << QStringList{"%A", "%B"} << true;
        QTest::newRow("same_file_twice") << "%A %A" << QStringList{"%A", "%A"} << true;
        // Relative names and directories are not added.
        QTest::newRow("relative_path") << "a.lzh" << QStringList{} << true;
        QTest::newRow("directory") << "%D" << QStringList{} << true;
        QTest::newRow("missing_file") << "%M %B" << QStringList{"%B"} << true;
        // Unquoted, the space splits the path into two names, neither of which exists, so nothing
        // is added.
        QTest::newRow("unquoted_path_with_a_space_splits") << "%S" << QStringList{} << true;
        // A closing quote ends a token, so %B right after it is a token of its own.
        QTest::newRow("token_right_after_a_closing_quote") << "\"%A\"%B" << QStringList{"%A", "%B"} << true;
        QTest::newRow("empty_quotes") << "\"\" %A" << QStringList{"%A"} << true;
        // A quote inside an unquoted token does not start quoting. "%A\"x" is one token naming no
        // file, and %B is still added.
        QTest::newRow("quote_inside_an_unquoted_token") << "%A\"x %B" << QStringList{"%B"} << true;
    }
    void addCommandLineFiles() {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QFETCH(bool, result);
        const QMap<QString, QString> names{{"%A", makeFile("a.lzh")},
                                           {"%B", makeFile("b.zip")},
                                           {"%S", makeFile("with space/s p.lzh")},
                                           {"%D", files + "/with space"},
                                           {"%M", files + "/missing.lzh"}};
        // Replaces each placeholder in a row's text with its path.
        auto fill = [&names](QString t) {
            for (auto it = names.begin(); it != names.end(); ++it) t.replace(it.key(), it.value());
            return t;
        };
        QListWidget list;
        // A prior entry shows whether the call appends to the list or clears it: it is kept only
        // when the result is true.
        list.addItem(QStringLiteral("/kept/before.lzh"));
        QCOMPARE(AddCommandLineFiles(fill(text), &list), result);
        QStringList got;
        for (int k = 0; k < list.count(); ++k) got << list.item(k)->text();
        QStringList want;
        if (result) want << QStringLiteral("/kept/before.lzh");
        for (const QString& e : expected) want << fill(e);
        QCOMPARE(got, want);
    }

    void commandLineText_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("text");
        // No arguments give an empty text. Each argument with a space is quoted, and arguments are
        // joined by single spaces.
        QTest::newRow("none") << QStringList{} << "";
        QTest::newRow("plain") << QStringList{"/a/x.lzh", "/b/y.zip"} << "/a/x.lzh /b/y.zip";
        QTest::newRow("with_a_space") << QStringList{"/a/my file.lzh", "/b.zip"} << "\"/a/my file.lzh\" /b.zip";
        QTest::newRow("switch") << QStringList{"/u"} << "/u";
    }
    void commandLineText() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, text);
        QCOMPARE(CommandLineText(arguments), text);
    }

    void startUpPutsTheCommandLineOnTheList() {
        const QString a = makeFile("a.lzh");
        const QString s = makeFile("with space/s p.lzh");
        start(CommandLineText({a, s}));
        QCOMPARE(entries(), (QStringList{a, s}));
        // With entries on the list, all three check buttons are enabled and nothing is logged.
        for (int k = 0; k < 3; ++k) QVERIFY(w->btnUnall(k)->isEnabled());
        QCOMPARE(w->lstExec()->count(), 0);
    }

    void startUpWithAnUnmatchedQuote() {
        // The lone leading quote is unmatched, so no file is added and the check buttons stay
        // disabled.
        start("\"" + makeFile("a.lzh"));
        QVERIFY(entries().isEmpty());
        QVERIFY(!w->btnUnall(0)->isEnabled());
    }

    // --- layout -------------------------------------------------------------------

    void layoutAtTheWorkedExample() {
        start();
        // A client of 6000×5100 twips, which is 400×340 px.
        resizeClient(6000, 5100);
        const int Lh = twips(w->lblDriveIn()).height();
        const int Dh = twips(w->dlbDriveIn()).height();
        const int Bh = twips(w->btnAllDel()).height();
        const int Oh = twips(w->lblDriveOut()).height();
        // The labels and the drive list report the heights their font gives them.
        QCOMPARE(w->lblDriveIn()->height(), w->lblDriveIn()->sizeHint().height());
        QCOMPARE(w->dlbDriveIn()->height(), w->dlbDriveIn()->sizeHint().height());
        // P is the client height above the bottom panel. Near 4470 means pnlDown takes about 630
        // twips.
        const int P = 5100 - twips(w->pnlDown()).height();
        QVERIFY(Near(P, 4470));
        // The three list bands share what is left of P after the fixed rows and 350 twips of gaps,
        // rounded half to even. For example, if Lh, Dh and Bh were 240, 300 and 360: (4470 - 350 -
        // 900) / 3 = 1073.33, so B = 1073.
        const int B = static_cast<int>(platform::RoundHalfEven((P - 350 - Lh - Dh - Bh) / 3.0));

        // Each side panel takes half of the 6000-twip width.
        QVERIFY(Near(twips(w->pnlLeft()).width(), 3000));
        QVERIFY(Near(twips(w->pnlRight()).width(), 3000));
        // Each list is 240 twips narrower than its 3000-twip panel.
        for (QWidget* list : {static_cast<QWidget*>(w->dlbDriveIn()), static_cast<QWidget*>(w->dlbDirIn()),
                              static_cast<QWidget*>(w->ltbKaitouIn()), static_cast<QWidget*>(w->lstExec())})
            QVERIFY2(Near(twips(list).width(), 2760), qPrintable(list->objectName()));
        QVERIFY(Near(twips(w->btnDirCopy()).x(), 2505));
        QVERIFY(Near(twips(w->btnCancel()).x(), 4680));

        const struct {
            QWidget* control;
            int top;
            // Tops step down by 50-twip gaps past each earlier control's height. Rows marked -1
            // have only their top checked.
            int height;  // -1: not laid out
        } rows[] = {
            {w->lblDriveIn(), 50, -1},
            {w->dlbDriveIn(), 100 + Lh, -1},
            {w->dlbDirIn(), 150 + Lh + Dh, B},
            {w->flbFileIn(), 200 + Lh + Dh + B, B},
            {w->btnOneAdd(), 250 + Lh + Dh + 2 * B, -1},
            {w->btnDirCopy(), 250 + Lh + Dh + 2 * B, -1},
            {w->ltbKaitouIn(), 300 + Lh + Dh + 2 * B + Bh, B},
            {w->lblDriveOut(), 50, -1},
            {w->lstExec(), 100 + Oh, P - 150 - Oh},
        };
        for (const auto& r : rows) {
            const QRect g = twips(r.control);
            QVERIFY2(Near(g.y(), r.top), qPrintable(r.control->objectName()));
            if (r.height >= 0) QVERIFY2(Near(g.height(), r.height), qPrintable(r.control->objectName()));
        }
    }

    void narrowWindowKeepsTheListWidths() {
        start();
        resizeClient(6000, 5100);
        const QRect list = twips(w->ltbKaitouIn());
        const QRect dirCopy = twips(w->btnDirCopy());
        // Half of 450 is 225 twips. The panel shrinks to that, while the list and the btnDirCopy
        // position keep their earlier values.
        resizeClient(450, 5100);  // half width 225: no more than 240
        QVERIFY(Near(twips(w->pnlLeft()).width(), 225));
        QCOMPARE(twips(w->ltbKaitouIn()).width(), list.width());
        QCOMPARE(twips(w->btnDirCopy()).x(), dirCopy.x());
    }

    void lowWindowKeepsTheLeftPanel() {
        start();
        resizeClient(6000, 5100);
        const QRect dirList = twips(w->dlbDirIn());
        const QRect checkList = twips(w->ltbKaitouIn());
        // At 1500 twips the bands would get a height below zero, so the left panel's controls keep
        // their geometry. The log still follows the new P.
        resizeClient(6000, 1500);  // band height below zero, the log still fits
        QCOMPARE(twips(w->dlbDirIn()), dirList);
        QCOMPARE(twips(w->ltbKaitouIn()), checkList);
        const int P = 1500 - twips(w->pnlDown()).height();
        QVERIFY(Near(twips(w->lstExec()).height(), P - 150 - twips(w->lblDriveOut()).height()));
    }

    // --- closing during a run, Exit, Help ---------------------------------------

    void closeDuringARunEndsTheArchiveThenCloses() {
        withModules = true;
        const QString a = makeFile("a.lzh");
        const QString b = makeFile("b.lzh");
        start(CommandLineText({a, b}));
        int calls = 0;
        bool answered = false;
        bool openAfterClose = false;
        // Counts calls to Test and Main together, so one call means a single module call happened
        // in the whole run.
        lzh->onCall = [&] {
            ++calls;
            // The close reaches the window while the first archive is under way.
            answered = fakes::AnsweredDuringCall(w.get(), [&] {
                w->close();  // refused: the run is asked to stop
                openAfterClose = w->isVisible();
            });
        };
        QTest::mouseClick(w->btnUnall(1), Qt::LeftButton);
        QVERIFY(answered);
        // The close is refused while the run is busy, so the window is still shown when it
        // returns.
        QVERIFY(openAfterClose);
        QCOMPARE(calls, 1);  // the archive under way is finished, the next is not begun
        QCOMPARE(w->lstExec()->lines().last(), U(u"中断しました"));
        QTRY_VERIFY(!w->isVisible());
        // Once the run has stopped, the pending close goes through and writes the store.
        QCOMPARE(stored("Main_WindowState"), QStringLiteral("0"));
        QCOMPARE(stored("Lzh"), QStringLiteral("True"));
    }

    // SIGTERM (a logout) and SIGINT end the program as its close box does: the
    // settings are saved, also with a dialog open.
    void aQuitSignalSavesAsAnExitDoes_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("dialogOpen");
        QTest::newRow("SIGTERM") << int(SIGTERM) << false;
        QTest::newRow("SIGINT") << int(SIGINT) << false;
        QTest::newRow("SIGTERM with the option dialog open") << int(SIGTERM) << true;
    }
    void aQuitSignalSavesAsAnExitDoes() {
        QFETCH(int, signal);
        QFETCH(bool, dialogOpen);
        start();
        // The handler only asks the window to quit. The QTRY below lets the event loop carry that
        // out.
        platform::QuitSignals quit([this] { w->QuitRequested(); });
        QVERIFY(quit.installed());
        if (dialogOpen) {
            // Raised from inside the modal option dialog's loop, so the quit has to close that
            // dialog as well as the window.
            whenModal([signal](QWidget*) { ::raise(signal); });
            w->findChild<QAction*>(QStringLiteral("mnuOption"))->trigger();
        } else {
            ::raise(signal);
        }
        QTRY_VERIFY(!w->isVisible());
        QCOMPARE(stored("Lzh"), QStringLiteral("True"));
        QCOMPARE(stored("Main_WindowState"), QStringLiteral("0"));
    }

    void exitDiscardsTheDialogsAndCloses() {
        start();
        // Rejecting returns from the modal call, while the option dialog stays loaded and hidden.
        whenModal([](QWidget* d) { static_cast<QDialog*>(d)->reject(); });
        w->mnuOption()->trigger();
        auto* option = qobject_cast<settings::frmOption*>(w->dialogs().Loaded(DialogSlots::Option));
        QVERIFY(option);
        QPointer<QDialog> watch(option);
        option->move(platform::TwipsToPixels(2400), platform::TwipsToPixels(1200));
        // Exit destroys the loaded dialog and stores its place in twips as Option_Left and
        // Option_Top.
        w->mnuExit()->trigger();
        QVERIFY(watch.isNull());
        QVERIFY(!w->isVisible());
        QVERIFY(Near(stored("Option_Left").toInt(), 2400));
        QVERIFY(Near(stored("Option_Top").toInt(), 1200));
        QVERIFY(stored("Main_Left") != QStringLiteral("<none>"));
    }

    void helpOpensAtTheContents() {
        start();
        w->mnuHelp()->trigger();
        auto* help = w->findChild<QTextBrowser*>(QStringLiteral("frmHelp"));
        QVERIFY(help);
        QVERIFY(help->isVisible());
        // The help file opens at its contents anchor.
        QCOMPARE(help->source().fragment(), QStringLiteral("contents"));
        QCOMPARE(help->source().fileName(), QStringLiteral("TESSEL.HLP"));
        QVERIFY(help->toPlainText().contains(U(u"目次")));
        w->close();
        QVERIFY(!help->isVisible());
    }

    void helpWithoutItsFileDoesNothing() {
        start();
        // Points at a help file that does not exist. The menu must then create no browser and
        // leave the window open.
        w->setHelpFile(files + "/TESSEL.HLP");
        w->mnuHelp()->trigger();
        QVERIFY(!w->findChild<QTextBrowser*>(QStringLiteral("frmHelp")));
        QVERIFY(w->isVisible());
    }

    // --- the dialogs ---------------------------------------------------------------

    void optionDialogCallsBackIntoTheWindow() {
        withModules = true;
        start(CommandLineText({makeFile("a.lzh")}));
        AddLogLine(*w->lstExec(), QStringLiteral("old line"));
        // The value before the toggle, so the case works whatever the default for LZH X is.
        const bool before = settings.Lzh.X;
        whenModal([](QWidget* d) {
            d->findChild<QCheckBox*>(QStringLiteral("ckbLZH_X"))->click();
            d->findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
        });
        w->mnuOption()->trigger();
        // A confirmed change rebuilds the filter and empties the list and the log,
        // and is in the store before any exit.
        QCOMPARE(settings.Lzh.X, !before);
        // A second store over the same directory reads what is on disk, which shows the change was
        // written before any exit.
        QCOMPARE(settings::SettingsStore(storeDir.path()).Read(QStringLiteral("Lzh_X"), QString()),
                 before ? QStringLiteral("False") : QStringLiteral("True"));
        QCOMPARE(w->ltbKaitouIn()->count(), 0);
        QCOMPARE(w->lstExec()->count(), 0);
        QVERIFY(!w->btnUnall(0)->isEnabled());
        // OK hides the dialog but keeps it loaded.
        QVERIFY(w->dialogs().Loaded(DialogSlots::Option));  // hidden, still loaded
    }

    void aDialogClosedByItsFrameIsBuiltAnew() {
        start();
        // Closing by the frame, not by a button, unloads the dialog and stores its place.
        whenModal([](QWidget* d) { d->close(); });
        w->mnuAbout()->trigger();
        QVERIFY(!w->dialogs().Loaded(DialogSlots::About));
        QVERIFY(stored("About_Left") != QStringLiteral("<none>"));

        // Accepting instead keeps the newly built dialog loaded.
        whenModal([](QWidget* d) { static_cast<QDialog*>(d)->accept(); });
        w->mnuAbout()->trigger();
        QVERIFY(qobject_cast<about::frmAbout*>(w->dialogs().Loaded(DialogSlots::About)));
    }

    void directoryDialogSetsTheDirectoriesAndIsDiscardedAtExit() {
        start();
        whenModal([](QWidget* d) {
            // 設定 is enabled only after a change: untick and tick the start box.
            auto* box = d->findChild<QCheckBox*>(QStringLiteral("cbxDriveIn"));
            box->click();
            box->click();
            d->findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
        });
        w->mnuDefault()->trigger();
        QPointer<QDialog> dlg = w->dialogs().Loaded(DialogSlots::Default);
        QVERIFY(qobject_cast<settings::frmDefault*>(dlg.data()));
        // The dialog stores each directory with a trailing slash.
        QVERIFY(settings.Dir_In.endsWith(QLatin1Char('/')));  // as the dialog stores a directory
        QVERIFY(settings.Dir_Out.endsWith(QLatin1Char('/')));
        // Nothing is written for the dialog while it stays loaded. Its place is stored at Exit,
        // when it is discarded.
        QCOMPARE(stored("Default_Left"), QStringLiteral("<none>"));
        w->mnuExit()->trigger();
        QVERIFY(dlg.isNull());
        QVERIFY(stored("Default_Width") != QStringLiteral("<none>"));
    }

    // --- the Font menu -----------------------------------------------------------

    void fontMenu_data() {
        QTest::addColumn<bool>("answered");
        QTest::addColumn<double>("size");
        QTest::addColumn<bool>("changes");
        // A cancelled dialog and an answer equal to the current font both leave everything as it
        // was.
        QTest::newRow("cancelled") << false << 0.0 << false;
        QTest::newRow("same_font") << true << 10.0 << false;
        QTest::newRow("smaller") << true << 8.0 << true;
        // 9.5 rounds half to even to 10, the current size, yet it still counts as a change and
        // shows the message.
        QTest::newRow("fraction_rounding_to_the_same_size") << true << 9.5 << true;
    }
    void fontMenu() {
        QFETCH(bool, answered);
        QFETCH(double, size);
        QFETCH(bool, changes);
        start();
        // Loads the About dialog and leaves it loaded, so the case can see whether a font change
        // discards it.
        whenModal([](QWidget* d) { static_cast<QDialog*>(d)->accept(); });
        w->mnuAbout()->trigger();
        QPointer<QDialog> about = w->dialogs().Loaded(DialogSlots::About);
        QVERIFY(about);
        about->move(platform::TwipsToPixels(3000), platform::TwipsToPixels(1500));
        // Without an answer, the scripted dialog is cancelled. init resets it before each case.
        if (answered) fontDialog.answer = platform::FontChoice{U(u"ＭＳ 明朝"), size, false, false};

        w->mnuFont()->trigger();
        QCOMPARE(fontDialog.requests.size(), 1);
        // The dialog is preset with the current font: ＭＳ 明朝 at 10 points, not bold or italic.
        QCOMPARE(fontDialog.requests.front().preset, (platform::FontChoice{U(u"ＭＳ 明朝"), 10, false, false}));
        if (!changes) {
            QVERIFY(messages.shown.isEmpty());
            QCOMPARE(w->dialogs().Loaded(DialogSlots::About), about.data());
            QCOMPARE(stored("About_Left"), QStringLiteral("<none>"));
            return;
        }
        QCOMPARE(messages.shown, QStringList{U(u"メインフォームのフォントは次回より変更します。")});
        // A change discards loaded dialogs and writes their place: 3000 twips, within one pixel.
        QVERIFY(about.isNull());
        QVERIFY(!w->dialogs().Loaded(DialogSlots::About));
        QVERIFY(Near(stored("About_Left").toInt(), 3000));
        QCOMPARE(w->lstExec()->font().pointSize(), 10);  // the main window waits for the next start

        // A new About dialog takes the chosen size rounded half to even: 8 for 8.0, and 10 for
        // 9.5.
        const int expected = static_cast<int>(platform::RoundHalfEven(size));
        whenModal([](QWidget* d) { static_cast<QDialog*>(d)->accept(); });
        w->mnuAbout()->trigger();
        QDialog* fresh = w->dialogs().Loaded(DialogSlots::About);
        QVERIFY(fresh);
        QCOMPARE(fresh->font().pointSize(), expected);
    }
};

// Runs each private slot as a case, with init before and cleanup after each one.
QTEST_MAIN(StartUpTest)
#include "start_up_test.moc"
