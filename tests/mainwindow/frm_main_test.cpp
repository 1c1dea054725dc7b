// The main window driven by objectName: building the check list, the check
// run over it and the log commands. Every dialog and message is answered by a fake.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <QHelpEvent>
#include <QToolTip>
#include <QScrollBar>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <semaphore>
#include <thread>

#include "check/archiver.h"
#include "mainwindow/frm_main.h"
#include "mainwindow/log_list.h"
#include "platform/directory_list.h"
#include "platform/file_list.h"
#include "platform/panel3d.h"
#include "platform/text_codec.h"
#include "platform/twips.h"
#include "mainwindow/font_dialog_fake.h"
#include "support/fakes.h"
#include "support/window_thread.h"

using namespace tessel;

using SettingsSetup = std::function<void(tessel::Settings&)>;
// Lets SettingsSetup be a column type in the data-driven tests below.
Q_DECLARE_METATYPE(SettingsSetup)

namespace {

// Answers by file name: a name starting with "bad" is damaged, every other passes.
class KeyedArchiver : public Archiver {
public:
    // Runs inside each Main call after the name is recorded, so a test can block, wait or act
    // while the module call is still under way.
    std::function<void(const QString&)> onMain;  // called with the file name, inside the module call
    QStringList checked;

    // The archive path is taken from between the first two double quotes of the command, decoded
    // from ANSI, and reduced to its file name. A command naming /r/bad2.lzh is recorded as
    // bad2.lzh and answered with 32790; every other name gets 0. Output, when given, becomes an
    // empty string.
    std::optional<int32_t> Main(int32_t, const QByteArray& command, char* output, int32_t size) override {
        const QString name = QFileInfo(platform::FromAnsi(command).section(u'"', 1, 1)).fileName();
        checked << name;
        if (onMain) onMain(name);
        if (output && size > 0) output[0] = '\0';
        return name.startsWith(QStringLiteral("bad")) ? 32790 : 0;
    }
    // Test, Background and Version give fixed answers; Busy reports 1 while busy is set and 0
    // otherwise.
    std::optional<int32_t> Test(const QByteArray&, int32_t) override { return 1; }
    std::optional<int32_t> Busy() override { return busy ? 1 : 0; }
    std::optional<int16_t> Version() override { return 100; }
    std::optional<int32_t> Background(int32_t) override { return 1; }
    bool busy = false;
};

// Records where and when each message box comes up.
class WindowMessages : public fakes::RecordingMessages {
public:
    // Called before the text is recorded, so a hook sees the window as it was when the box came
    // up.
    std::function<void()> onShow;
    void showOk(const QString& text) override {
        if (onShow) onShow();
        RecordingMessages::showOk(text);
    }
};

class FakeSaveDialog : public platform::SaveFileDialog {
public:
    // Each request is recorded; an empty answer acts as a cancelled dialog.
    std::optional<QString> answer;
    QList<platform::SaveRequest> requests;
    std::optional<QString> showSave(const platform::SaveRequest& request) override {
        requests << request;
        return answer;
    }
};

class FakeClipboard : public platform::Clipboard {
public:
    // Counts clears. A clear also drops text, so a clear with no setText after it leaves the
    // clipboard with no text.
    int clears = 0;
    std::optional<QString> text;
    void clear() override {
        ++clears;
        text.reset();
    }
    void setText(const QString& t) override { text = t; }
};

// Builds a QString from a UTF-16 literal, for the Japanese captions and messages compared below.
QString U(const char16_t* s) { return QString::fromUtf16(s); }

}  // namespace

// QtTest runs every slot on this one instance, so tmp, storeDir and the fakes outlive each test
// function; init resets them before each one.
class FrmMainTest : public QObject {
    Q_OBJECT

private:
    // Lives as long as the object; init empties and recreates root inside it.
    QTemporaryDir tmp;
    QTemporaryDir storeDir;
    QString root;
    Settings settings;
    ArchiverSet archivers;
    KeyedArchiver* lzh = nullptr;
    WindowMessages messages;
    FakeSaveDialog saveDialog;
    FakeClipboard clipboard;
    fakes::ScriptedFontDialog fontDialog;
    std::unique_ptr<settings::SettingsStore> store;
    // The window, built anew by init and destroyed by cleanup.
    std::unique_ptr<frmMain> w;

    template <typename T>
    T* find(const char* name) {
        // Controls are found by objectName. A missing one stops the whole run with qFatal rather
        // than failing a single check.
        T* child = w->findChild<T*>(QString::fromLatin1(name));
        if (!child) qFatal("no control %s", name);
        return child;
    }
    QListWidget* checkList() { return find<QListWidget>("ltbKaitouIn"); }
    platform::FileList* fileList() { return find<platform::FileList>("flbFileIn"); }
    // The check list's texts in row order.
    QStringList entries() {
        QStringList out;
        for (int k = 0; k < checkList()->count(); ++k) out << checkList()->item(k)->text();
        return out;
    }
    QStringList selectedEntries() {
        QStringList out;
        for (int k = 0; k < checkList()->count(); ++k) {
            if (checkList()->item(k)->isSelected()) out << checkList()->item(k)->text();
        }
        return out;
    }
    // Creates any missing parent folders and returns the absolute path under root.
    QString makeFile(const QString& relative, const QByteArray& content = "x") {
        const QString path = root + u'/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write fixture");
        f.write(content);
        return path;
    }
    // Selects exactly the named files of the file list and deselects every other one.
    void selectFiles(const QStringList& names) {
        for (int k = 0; k < fileList()->count(); ++k) {
            fileList()->item(k)->setSelected(names.contains(fileList()->item(k)->text()));
        }
    }
    // Fills the check list directly with paths that do not exist, then asks the window to update
    // the buttons, since adding items this way does not.
    void fillCheckList(int count) {
        for (int k = 0; k < count; ++k) checkList()->addItem(QStringLiteral("/nowhere/%1.lzh").arg(k));
        w->UpdateCheckButtons();
    }
    // The three check buttons must agree. Differing states end the run; otherwise their common
    // state is returned.
    bool checkButtonsEnabled() {
        const bool first = find<QPushButton>("btnUnall_0")->isEnabled();
        for (const char* n : {"btnUnall_1", "btnUnall_2"}) {
            if (find<QPushButton>(n)->isEnabled() != first) qFatal("check buttons disagree");
        }
        return first;
    }
    void click(const char* name) { QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton); }
    void writeLog(const QStringList& lines) {
        for (const QString& l : lines) AddLogLine(*w->lstExec(), l);
    }

private slots:
    // Runs before every test function.
    void init() {
        QVERIFY(tmp.isValid());
        // The canonical path is used so that root matches the paths the window lists and adds.
        root = QDir(tmp.path()).canonicalPath();
        // The directory outlives earlier test functions, so root is emptied and rebuilt with the
        // same five files.
        QDir(root).removeRecursively();
        QVERIFY(QDir().mkpath(root));
        for (const char* n : {"a.lzh", "b.lzh", "c.lzh", "bad.lzh", "note.txt"}) makeFile(QString::fromLatin1(n));
        settings = DefaultSettings(root);
        settings.Dir_Out_Yuko = false;
        archivers = ArchiverSet();
        // Each format gets a KeyedArchiver and is marked checked and available; only the LZH one
        // is kept in lzh for the tests to script.
        for (Format f : kAllFormats) {
            auto a = std::make_unique<KeyedArchiver>();
            if (f == Format::Lzh) lzh = a.get();
            archivers.set(f, std::move(a));
            OptionOf(settings, f).Check = true;
            OptionOf(settings, f).Available = true;
        }
        // The fakes are reset by hand, because this object lives on across test functions.
        messages.shown.clear();
        messages.onShow = nullptr;
        messages.answers.clear();
        saveDialog = FakeSaveDialog();
        clipboard = FakeClipboard();
        store = std::make_unique<settings::SettingsStore>(storeDir.path());
        // The window gets the fixture's settings, archivers and store, with the four fakes serving
        // as its messages, save dialog, clipboard and font dialog.
        w = std::make_unique<frmMain>(settings, archivers, *store,
                                      MainWindowSeams{messages, saveDialog, clipboard, fontDialog});
        // Points the browser at root and applies the filter before showing, so the file list
        // already holds the fixture's archives.
        w->OpenBrowser(root);
        w->ApplyFileFilter();
        w->show();
    }
    // Destroys the window after every test function.
    void cleanup() { w.reset(); }

    // Checks the top menu captions in order, the Log menu holding exactly copy and save, one
    // caption of each kind, cancel disabled at the start, and pnlDown being a Panel3D.
    void menuBarCaptions() {
        const QList<QAction*> top = w->menuBar()->actions();
        QStringList captions;
        for (QAction* a : top) captions << a->text();
        QCOMPARE(captions,
                 (QStringList{"E(&x)it", "Fon(&t)", "(&L)og", "(&D)efault", "(&O)ption", "(&H)elp", "(&A)bout"}));
        QCOMPARE(find<QMenu>("mnuLog")->actions(),
                 (QList<QAction*>{find<QAction>("mnuLogCopy"), find<QAction>("mnuLogSave")}));
        QCOMPARE(find<QAction>("mnuLogCopy")->text(), QStringLiteral("Log(&C)opy"));
        QCOMPARE(find<QAction>("mnuLogSave")->text(), QStringLiteral("Log(&S)ave"));
        for (const char* n : {"mnuExit", "mnuFont", "mnuDefault", "mnuOption", "mnuHelp", "mnuAbout"}) {
            QVERIFY(top.contains(find<QAction>(n)));
        }
        QCOMPARE(find<QPushButton>("btnUnall_1")->text(), U(u"通常検査"));
        QCOMPARE(find<QLabel>("lblDriveIn")->text(), U(u"圧縮ファイル名"));
        QVERIFY(!find<QPushButton>("btnCancel")->isEnabled());
        QVERIFY(qobject_cast<platform::Panel3D*>(find<QWidget>("pnlDown")));
    }

    // The second add brings only c.lzh, since a.lzh is already listed; each add clears the file
    // list's selection.
    void addSelectedFilesSkipsDuplicates() {
        selectFiles({"a.lzh", "b.lzh"});
        click("btnOneAdd");
        selectFiles({"c.lzh", "a.lzh"});
        click("btnOneAdd");
        QCOMPARE(entries(), (QStringList{root + "/a.lzh", root + "/b.lzh", root + "/c.lzh"}));
        QVERIFY(fileList()->selectedItems().isEmpty());
        QVERIFY(checkButtonsEnabled());
        QVERIFY(messages.shown.isEmpty());
    }

    // b.lzh, added first, stays first. Add-all appends the rest in the file list's order and skips
    // b.lzh; note.txt is not offered by the filter, so it is never added.
    void addAllFilesSkipsDuplicates() {
        w->AddCheckListEntry(root + "/b.lzh");
        click("btnAllAdd");
        QCOMPARE(entries(), (QStringList{root + "/b.lzh", root + "/a.lzh", root + "/bad.lzh", root + "/c.lzh"}));
    }

    // 999 entries plus three selected files: only a.lzh fits, bringing the list to 1000, and the
    // limit message is shown once.
    void addSelectedStopsAtTheLimit() {
        fillCheckList(999);
        selectFiles({"a.lzh", "b.lzh", "c.lzh"});
        click("btnOneAdd");
        QCOMPARE(checkList()->count(), 1000);
        QCOMPARE(entries().last(), root + "/a.lzh");
        QCOMPARE(messages.shown, QStringList{U(u"検査で実行できるファイル数は最大１０００までです。")});
        QVERIFY(fileList()->selectedItems().isEmpty());
    }

    void fullListAndAVanishedFile() {
        fillCheckList(1000);
        selectFiles({"a.lzh"});
        QVERIFY(QFile::remove(root + "/a.lzh"));
        click("btnOneAdd");  // the limit is tested before the look-up
        // The limit message appears although a.lzh no longer exists.
        QCOMPARE(messages.shown.size(), 1);

        // Add-all tests the limit only for a file that exists: none does any more.
        messages.shown.clear();
        messages.onShow = nullptr;
        // With all four archives gone, add-all finds no file to add and so never reaches the
        // limit.
        for (const char* n : {"b.lzh", "c.lzh", "bad.lzh"}) QVERIFY(QFile::remove(root + u'/' + QLatin1String(n)));
        click("btnAllAdd");
        QVERIFY(messages.shown.isEmpty());
        QCOMPARE(checkList()->count(), 1000);
    }

    // Rows 1 and 2 are adjacent; removing both leaves the first and the last.
    void removeAdjacentSelectedEntries() {
        for (const char* n : {"/1.lzh", "/2.lzh", "/3.lzh", "/4.lzh"}) w->AddCheckListEntry(root + n);
        checkList()->item(1)->setSelected(true);
        checkList()->item(2)->setSelected(true);
        click("btnOneDel");
        QCOMPARE(entries(), (QStringList{root + "/1.lzh", root + "/4.lzh"}));
        click("btnAllDel");
        QVERIFY(entries().isEmpty());
        QVERIFY(!checkButtonsEnabled());
    }

    // A relative entry is created below root and expected to show its folder under root. The
    // absolute entry is never created, and its folder is shown as /.
    void dirCopyShowsTheEntrysDirectory_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("shown");
        QTest::newRow("subdirectory") << "SUB/inner.lzh"
                                      << "SUB";
        QTest::newRow("root_of_the_file_system") << "/data.lzh"
                                                 << "/";
    }
    void dirCopyShowsTheEntrysDirectory() {
        QFETCH(QString, entry);
        QFETCH(QString, shown);
        // An entry starting with / is used as it stands; any other is created under root.
        // Likewise, a shown folder without a leading / is expected under root.
        const QString path = entry.startsWith(u'/') ? entry : makeFile(entry);
        const QString expected = shown.startsWith(u'/') ? shown : root + u'/' + shown;
        w->AddCheckListEntry(root + "/a.lzh");
        w->AddCheckListEntry(path);
        // Row 1 is the entry under test; row 0 keeps another entry before it.
        checkList()->setCurrentRow(1);
        click("btnDirCopy");
        QCOMPARE(find<platform::DirectoryList>("dlbDirIn")->path(), expected);
        QCOMPARE(fileList()->path(), expected);
    }

    // With no current row, the button changes nothing and the browser stays at root.
    void dirCopyWithoutCurrentEntryStays() {
        w->AddCheckListEntry(root + "/SUB/inner.lzh");
        checkList()->setCurrentItem(nullptr);
        click("btnDirCopy");
        QCOMPARE(find<platform::DirectoryList>("dlbDirIn")->path(), root);
    }

    // Each row changes the settings, then names the exact filter pattern and the files the list
    // must show.
    void filterPattern_data() {
        QTest::addColumn<SettingsSetup>("setup");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("shown");
        // Resets every format's options to a default ArcOption.
        auto allOff = [](Settings& s) {
            for (Format f : kAllFormats) OptionOf(s, f) = ArcOption{};
        };
        // With no format on, the pattern is the given text and no file matches it.
        QTest::newRow("no_format_on") << SettingsSetup(allOff) << "abcdzyxw.___" << QStringList{};
        // Zip with its exe flag gives both patterns. The match ignores case, so both p.exe and
        // q.ZIP show.
        QTest::newRow("zip_with_exe") << SettingsSetup([=](Settings& s) {
            allOff(s);
            s.Zip.Check = s.Zip.Available = s.Zip.Exe = true;
        }) << "*.ZIP;*.EXE" << QStringList{"p.exe", "q.ZIP"};
        // LZH is checked with its X and LHA flags but not available, so there is no LZH pattern at
        // all, only CAB's, and no .cab file exists.
        QTest::newRow("lzh_without_its_module") << SettingsSetup([=](Settings& s) {
            allOff(s);
            s.Lzh.Check = s.Lzh.X = s.Lzh.Lha = true;
            s.Cab.Check = s.Cab.Available = true;
        }) << "*.CAB" << QStringList{};
        // All formats from init, each with Exe, plus LZH's X and LHA, so r.x shows too; note.txt
        // never does.
        QTest::newRow("every_flag") << SettingsSetup([](Settings& s) {
            for (Format f : kAllFormats) OptionOf(s, f).Exe = true;
            s.Lzh.X = s.Lzh.Lha = true;
        }) << "*.LZH;*.ZIP;*.ARJ;*.CAB;...;*.EXE;*.X;*.LHA"
                                    << QStringList{"a.lzh", "b.lzh", "bad.lzh", "c.lzh", "p.exe", "q.ZIP", "r.x"};
    }
    void filterPattern() {
        QFETCH(SettingsSetup, setup);
        QFETCH(QString, pattern);
        QFETCH(QStringList, shown);
        for (const char* n : {"p.exe", "q.ZIP", "r.x"}) makeFile(QString::fromLatin1(n));
        // The setup changes the fixture's settings after the window was built; the test expects
        // ApplyFileFilter to pick those changes up.
        setup(settings);
        w->ApplyFileFilter();
        // "..." stands for the patterns of the formats beyond the designed four,
        // each from its own row of the format table.
        const QString actual = fileList()->pattern();
        // The part before "..." must start the pattern, and the part after it must end it.
        if (pattern.contains(QStringLiteral("..."))) {
            QVERIFY2(actual.startsWith(pattern.section(QStringLiteral("..."), 0, 0)) &&
                         actual.endsWith(pattern.section(QStringLiteral("..."), 1)),
                     qPrintable(actual));
        } else {
            QCOMPARE(actual, pattern);
        }
        QStringList names;
        for (int k = 0; k < fileList()->count(); ++k) names << fileList()->item(k)->text();
        QCOMPARE(names, shown);
    }

    // Three entries; only bad.lzh fails.
    void checkRunKeepsTheAbnormalEntry() {
        for (const char* n : {"/a.lzh", "/bad.lzh", "/c.lzh"}) w->AddCheckListEntry(root + n);
        w->UpdateCheckButtons();
        bool answered = false;
        bool lockedDuringRun = false;
        QStringList logDuringCall;
        // The window checks are taken only during bad.lzh's module call.
        lzh->onMain = [&](const QString& name) {
            if (name != u"bad.lzh") return;
            // The window answers while the module is at work, locked, and already
            // shows what was logged of the archive under way.
            answered = fakes::AnsweredDuringCall(w.get(), [&] {
                lockedDuringRun = !find<QWidget>("pnlLeft")->isEnabled() && !find<QWidget>("pnlRight")->isEnabled() &&
                                  find<QPushButton>("btnCancel")->isEnabled() && !checkButtonsEnabled() &&
                                  !find<QAction>("mnuExit")->isEnabled() &&
                                  !find<QMenu>("mnuLog")->menuAction()->isEnabled();
                logDuringCall = w->lstExec()->lines();
            });
        };
        // A line from before the run, which the run must clear.
        writeLog({"old line"});
        click("btnUnall_1");
        QVERIFY(answered);
        QVERIFY(lockedDuringRun);
        // At that moment, the last two log lines are bad.lzh's header and the LZH progress line.
        QCOMPARE(logDuringCall.mid(logDuringCall.size() - 2),
                 (QStringList{"[ " + root + "/bad.lzh ]", U(u"　ＬＺＨ検査中です")}));
        QCOMPARE(lzh->checked, (QStringList{"a.lzh", "bad.lzh", "c.lzh"}));
        const QStringList log = w->lstExec()->lines();
        // One header line per archive.
        QCOMPARE(log.filter(QRegularExpression("^\\[ ")).size(), 3);
        QVERIFY(!log.contains("old line"));
        QCOMPARE(log.last(), U(u"全て終了しました"));
        // Passing archives leave the list; only the failing bad.lzh stays, and it is not selected.
        QCOMPARE(entries(), QStringList{root + "/bad.lzh"});
        QVERIFY(selectedEntries().isEmpty());
        QVERIFY(!find<QPushButton>("btnCancel")->isEnabled());
        QVERIFY(find<QWidget>("pnlLeft")->isEnabled());
        QVERIFY(find<QAction>("mnuAbout")->isEnabled());
        QVERIFY(checkButtonsEnabled());
        // The cancel flag is off again after a run that was never cancelled.
        QVERIFY(!w->CancelRequested());
    }

    void cancelDuringTheSecondOfFive() {
        const QStringList names{"a.lzh", "bad2.lzh", "c3.lzh", "d4.lzh", "e5.lzh"};
        for (const QString& n : names) w->AddCheckListEntry(root + u'/' + n);
        w->UpdateCheckButtons();
        QPushButton* cancel = find<QPushButton>("btnCancel");
        bool takenAtOnce = false;
        lzh->onMain = [&](const QString& name) {
            // A press that reaches the window while the second archive is under way
            // is taken then, and the button shows it.
            if (name != names.at(1)) return;
            // The press counts as taken at once only if the window handled it during the call, set
            // the cancel flag and disabled the button.
            takenAtOnce = fakes::AnsweredDuringCall(w.get(), [&] { QTest::mouseClick(cancel, Qt::LeftButton); }) &&
                          w->CancelRequested() && !cancel->isEnabled();
        };
        QSignalSpy begun(w.get(), &frmMain::archiveBegun);
        QSignalSpy finished(w.get(), &frmMain::archiveFinished);
        click("btnUnall_2");
        QVERIFY(takenAtOnce);
        // Only the first two archives reached the module.
        QCOMPARE(lzh->checked, (QStringList{"a.lzh", "bad2.lzh"}));
        // archiveBegun carried 0, then 1; archiveFinished carried two values each time, (0, 0) and
        // then (1, 1).
        QCOMPARE(begun, (QList<QList<QVariant>>{{0}, {1}}));
        QCOMPARE(finished, (QList<QList<QVariant>>{{0, 0}, {1, 1}}));
        QCOMPARE(w->lstExec()->lines().last(), U(u"中断しました"));
        // a.lzh passed and left the list. bad2.lzh failed and stays, and the three never checked
        // stay too.
        QCOMPARE(entries(), (QStringList{root + "/bad2.lzh", root + "/c3.lzh", root + "/d4.lzh", root + "/e5.lzh"}));
        QVERIFY(selectedEntries().isEmpty());
        QVERIFY(!w->CancelRequested());
        QVERIFY(!cancel->isEnabled());
    }

    // Archives that go by faster than the window serves its events are handed
    // over ahead; still, a press taken after the window has shown entry n begun
    // ends the run once what it showed begun is finished, and begins nothing more.
    void pressAfterABegunEntryOfQuickArchives_data() {
        QTest::addColumn<int>("pressAfter");
        QTest::newRow("first") << 0;
        QTest::newRow("later") << 10;
    }
    void pressAfterABegunEntryOfQuickArchives() {
        QFETCH(int, pressAfter);
        QStringList names;
        // 40 archives, q0.lzh to q39.lzh, all passing.
        for (int k = 0; k < 40; ++k) names << QStringLiteral("q%1.lzh").arg(k);
        for (const QString& n : names) w->AddCheckListEntry(root + u'/' + n);
        w->UpdateCheckButtons();
        // Each a few milliseconds, so several go by between two serves; from a
        // little past the entry pressed after, each waits for the press, so the
        // run cannot end before it however the threads are scheduled.
        lzh->onMain = [&](const QString& name) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Entries below pressAfter + 2 return after the sleep. Each later one waits until
            // cancel is requested, for at most 20 seconds.
            if (names.indexOf(name) < pressAfter + 2) return;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!w->CancelRequested() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        QList<int> begun;
        QList<int> finished;
        int begunAtPress = -1;
        QStringList logAtPress;
        // Only the entry index of each signal is kept.
        connect(w.get(), &frmMain::archiveFinished, this, [&](int entry) { finished << entry; });
        connect(w.get(), &frmMain::archiveBegun, this, [&](int entry) {
            begun << entry;
            // Only the begun signal for entry pressAfter queues the press.
            if (entry != pressAfter) return;
            // As a user's press: an event that the window takes when it next serves its loop.
            QMetaObject::invokeMethod(
                w.get(),
                [&] {
                    // The last entry the window had shown begun when it served the queued press.
                    // It can exceed pressAfter, because quick archives are handed over ahead.
                    begunAtPress = begun.last();
                    logAtPress = w->lstExec()->lines();
                    // A slow hand: the engine's thread has time to go on meanwhile.
                    std::this_thread::sleep_for(std::chrono::milliseconds(15));
                    QTest::mouseClick(find<QPushButton>("btnCancel"), Qt::LeftButton);
                },
                Qt::QueuedConnection);
        });
        // Example: with pressAfter 0, suppose entries 0 to 2 had been shown begun when the press
        // was served. Then q0 to q2 were checked and finished, and 40 − 3 = 37 entries stay, since
        // every checked archive passed.
        click("btnUnall_1");
        QVERIFY(begunAtPress >= pressAfter);
        // Exactly what was shown begun at the press was checked and finished.
        QCOMPARE(begun.last(), begunAtPress);
        QCOMPARE(lzh->checked, names.mid(0, begunAtPress + 1));
        QCOMPARE(finished.size(), begunAtPress + 1);
        // At the press the log already named the archive being finished.
        QCOMPARE(logAtPress.filter(QRegularExpression("^\\[ ")).last(),
                 "[ " + root + u'/' + names.at(begunAtPress) + " ]");
        QCOMPARE(w->lstExec()->lines().last(), U(u"中断しました"));
        // Each finished archive passed and left the list; the rest stay.
        QCOMPARE(entries().size(), names.size() - begunAtPress - 1);
    }

    // A module call that reads nothing for the stall time: the log says so once,
    // in its place among the archive's lines, and the run goes on when it returns.
    void aStalledArchiveIsLoggedOnce() {
        for (const char* n : {"/a.lzh", "/c.lzh"}) w->AddCheckListEntry(root + n);
        w->UpdateCheckButtons();
        // With a 50 ms stall time, a.lzh's blocked call soon counts as stalled.
        w->setStallTime(std::chrono::milliseconds(50));
        std::binary_semaphore release(0);
        bool released = true;
        // a.lzh's module call blocks until the stall signal releases it or 20 seconds pass;
        // released records whether the release came.
        lzh->onMain = [&](const QString& name) {
            if (name == u"a.lzh") released = release.try_acquire_for(std::chrono::seconds(20));
        };
        QList<int> stalled;
        // Each stall signal records its entry and releases the waiting call.
        connect(w.get(), &frmMain::archiveTakingLong, this, [&](int entry) {
            stalled << entry;
            release.release();
        });
        click("btnUnall_1");
        QVERIFY(released);
        // Only entry 0 stalled, and it was reported only once.
        QCOMPARE(stalled, QList<int>{0});
        const QString progress = U(u"　ＬＺＨ検査中です");
        // The stall line sits between a.lzh's progress line and its verdict; c.lzh has none.
        QCOMPARE(w->lstExec()->lines(),
                 (QStringList{"[ " + root + "/a.lzh ]", progress, U(u"　この圧縮ファイルの検査に時間がかかっています"),
                              U(u"　この圧縮ファイルは正常です"), "[ " + root + "/c.lzh ]", progress,
                              U(u"　この圧縮ファイルは正常です"), U(u"全て終了しました")}));
    }

    // With busy set, every archive is answered with the busy message, and the module's Main is
    // never called.
    void busyModuleAsksFromTheWindow() {
        for (const char* n : {"/a.lzh", "/b.lzh"}) w->AddCheckListEntry(root + n);
        w->UpdateCheckButtons();
        lzh->busy = true;
        bool fromWindowThread = true;
        QStringList logAtMessage;
        // Checks that each box comes up on the window's thread and takes the log at that moment;
        // the second box's snapshot replaces the first's.
        messages.onShow = [&] {
            fromWindowThread = fromWindowThread && QThread::currentThread() == w->thread();
            logAtMessage = w->lstExec()->lines();
        };
        click("btnUnall_1");
        QVERIFY(fromWindowThread);
        const QString busy = U(u"現在UNLHA32.DLLは使用中です");
        // One busy message per archive.
        QCOMPARE(messages.shown, (QStringList{busy, busy}));
        // The box comes after the lines logged before it, as on one thread.
        const QString verdict = U(u"　既にDLLが動作中です");
        const QString progress = U(u"　ＬＺＨ検査中です");
        QCOMPARE(logAtMessage,
                 (QStringList{"[ " + root + "/a.lzh ]", progress, verdict, "[ " + root + "/b.lzh ]", progress}));
        // After the second box, only b.lzh's verdict and the closing line follow.
        QCOMPARE(w->lstExec()->lines().mid(5), (QStringList{verdict, U(u"全て終了しました")}));
        QVERIFY(lzh->checked.isEmpty());
        // Both archives stay in the list, since neither passed.
        QCOMPARE(entries(), (QStringList{root + "/a.lzh", root + "/b.lzh"}));
    }

    void checkButtonsFollowTheList() {
        QVERIFY(!checkButtonsEnabled());
        w->AddCheckListEntry(root + "/a.lzh");
        QVERIFY(!checkButtonsEnabled());  // AddCheckListEntry leaves the buttons to its callers
        w->UpdateCheckButtons();
        QVERIFY(checkButtonsEnabled());
        click("btnUnall_0");  // everything passes: the list ends empty
        QVERIFY(entries().isEmpty());
        QVERIFY(!checkButtonsEnabled());
        selectFiles({"c.lzh"});
        click("btnOneAdd");
        QVERIFY(checkButtonsEnabled());
        // ResetCheckList also empties the log.
        w->ResetCheckList();
        QVERIFY(!checkButtonsEnabled());
        QCOMPARE(w->lstExec()->count(), 0);
    }

    // Copying an empty log leaves the clipboard with no text, so the earlier text is gone. Two
    // lines become one text, with each line ended by CRLF.
    void logCopy_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<std::optional<QString>>("clipboardText");
        QTest::newRow("empty_log") << QStringList{} << std::optional<QString>();
        QTest::newRow("two_lines") << QStringList{"[ x ]", U(u"　正常")}
                                   << std::optional<QString>(U(u"[ x ]\r\n　正常\r\n"));
    }
    void logCopy() {
        QFETCH(QStringList, lines);
        QFETCH(std::optional<QString>, clipboardText);
        clipboard.text = QStringLiteral("earlier");
        writeLog(lines);
        find<QAction>("mnuLogCopy")->trigger();
        // The clipboard is cleared exactly once, even when nothing is copied.
        QCOMPARE(clipboard.clears, 1);
        QCOMPARE(clipboard.text, clipboardText);
    }

    // A long verdict above a short closing line can still be read to its end:
    // the scroll range follows the widest line, and the line is its own tool tip.
    void theLogScrollsToTheEndOfItsWidestLine() {
        // A line of more than 200 characters, far wider than the log.
        const QString longLine = QStringLiteral(u"　格納ファイルのチェックサムが合っていません ") + QString(200, u'x');
        writeLog({QStringLiteral("[ a ]"), longLine, U(u"全て終了しました")});
        LogList* log = w->lstExec();
        // Lets the log lay out; QTRY_VERIFY retries until the scroll range appears.
        QCoreApplication::processEvents();
        QTRY_VERIFY(log->horizontalScrollBar()->maximum() > 0);
        const int textWidth = log->fontMetrics().horizontalAdvance(longLine);
        // The scroll range plus the visible width must reach the line's full width, so scrolling
        // to the end shows its last character.
        QVERIFY2(log->horizontalScrollBar()->maximum() + log->viewport()->width() >= textWidth,
                 qPrintable(QStringLiteral("range %1 + %2 < %3")
                                .arg(log->horizontalScrollBar()->maximum())
                                .arg(log->viewport()->width())
                                .arg(textWidth)));
        // A tool tip event at the centre of row 1, the long line.
        const QRect second = log->visualItemRect(log->item(1));
        QHelpEvent tip(QEvent::ToolTip, second.center(), log->viewport()->mapToGlobal(second.center()));
        QCoreApplication::sendEvent(log->viewport(), &tip);
        QTRY_COMPARE(QToolTip::text(), longLine);
        // Clearing the log brings the range back to 0.
        log->clear();
        QTRY_COMPARE(log->horizontalScrollBar()->maximum(), 0);
    }

    void logSaveOverAnExistingFile_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes_replaces") << true;
        QTest::newRow("no_keeps") << false;
    }
    void logSaveOverAnExistingFile() {
        QFETCH(bool, yes);
        // An existing file with CRLF content.
        const QString target = makeFile("old.LOG", "previous\r\n");
        writeLog({"[ a ]", U(u"　この圧縮ファイルは正常です")});
        saveDialog.answer = target;
        // The single overwrite question is answered from answers, with yes or no.
        messages.answers = {yes};
        find<QAction>("mnuLogSave")->trigger();
        QCOMPARE(saveDialog.requests.size(), 1);
        // The dialog is asked with an empty name, the LOG filter, the default extension .LOG and
        // root as its folder.
        QCOMPARE(saveDialog.requests.first().fileName, QString());
        QCOMPARE(saveDialog.requests.first().filter, U(u"LogFile(*.LOG)|*.LOG|全てのファイル(*.*)|*.*"));
        QCOMPARE(saveDialog.requests.first().defaultExt, QStringLiteral(".LOG"));
        QCOMPARE(saveDialog.requests.first().folder, root);  // where the browser is
        QCOMPARE(messages.shown, QStringList{U(u"ファイルが存在しています。上書きしてよろしいですか。")});
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Yes gives the log's lines in ANSI, each ended by CRLF; No leaves the earlier content
        // untouched.
        const QByteArray expected = yes ? "[ a ]\r\n" + platform::ToAnsi(U(u"　この圧縮ファイルは正常です")) + "\r\n"
                                        : QByteArray("previous\r\n");
        QCOMPARE(f.readAll(), expected);
        // No temporary or backup file is left beside it: only old.LOG matches *.LOG*.
        QCOMPARE(QDir(root).entryList({"*.LOG*"}, QDir::Files | QDir::Hidden), QStringList{"old.LOG"});
    }

    // Two targets that cannot be created: a folder that does not exist, and a path under a.lzh,
    // which is a file.
    void logSaveWhereNothingCanBeWritten_data() {
        QTest::addColumn<QString>("relative");
        QTest::newRow("missing_directory") << "missing/dir/x.LOG";
        QTest::newRow("parent_is_a_file") << "a.lzh/x.LOG";
    }
    void logSaveWhereNothingCanBeWritten() {
        QFETCH(QString, relative);
        writeLog({"line"});
        saveDialog.answer = root + u'/' + relative;
        find<QAction>("mnuLogSave")->trigger();
        QCOMPARE(messages.shown, QStringList{U(u"セーブできませんでした")});
        // Nothing is created, and the log keeps its line.
        QVERIFY(!QFileInfo::exists(root + u'/' + relative));
        QCOMPARE(w->lstExec()->lines(), QStringList{"line"});
    }

    // A folder whose name is CP932 bytes: the dialog is asked to open there, and
    // the log is written there by the name's bytes, asking first over a file.
    void logSaveInACp932Folder() {
        // The folder is created with POSIX mkdir on its byte name, and its QString form comes from
        // FromAnsi, as the window would see it.
        const QByteArray folderBytes = platform::ToAnsi(root) + "/\x83\x65\x83\x58\x83\x67";  // テスト
        QCOMPARE(::mkdir(folderBytes.constData(), 0755), 0);
        const QString folder = platform::FromAnsi(folderBytes);
        QVERIFY(w->dlbDirIn()->setPath(folder));
        writeLog({U(u"ログ")});
        saveDialog.answer = folder + "/x.LOG";
        // The same save twice: the first writes x.LOG, and the second finds it and asks; init left
        // messages.answers empty.
        for (int round = 0; round < 2; ++round) find<QAction>("mnuLogSave")->trigger();
        QCOMPARE(saveDialog.requests.first().folder, folder);
        QFile written;
        // The written file is opened through a POSIX descriptor by its bytes, and QFile then owns
        // the descriptor through AutoCloseHandle.
        const int fd = ::open((folderBytes + "/x.LOG").constData(), O_RDONLY);
        QVERIFY(fd >= 0);
        QVERIFY(written.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
        QCOMPARE(written.readAll(), platform::ToAnsi(U(u"ログ")) + "\r\n");
        // The second save asked before replacing (and was told No).
        QCOMPARE(messages.shown, QStringList{U(u"ファイルが存在しています。上書きしてよろしいですか。")});
        // Qt's own removal cannot name these bytes.
        QVERIFY(w->dlbDirIn()->setPath(root));
        // The file and the folder are removed by their bytes; rmdir succeeds only once the folder
        // is empty.
        QCOMPARE(::unlink((folderBytes + "/x.LOG").constData()), 0);
        QCOMPARE(::rmdir(folderBytes.constData()), 0);
    }

    void logSaveOfNothing() {
        // An empty log writes no file and shows nothing; a cancelled dialog does nothing.
        saveDialog.answer = root + "/empty.LOG";
        // The first save comes while the log is empty.
        find<QAction>("mnuLogSave")->trigger();
        writeLog({"line"});
        saveDialog.answer.reset();
        // The second save, with a line in the log, gets no answer from the dialog, as when it is
        // cancelled.
        find<QAction>("mnuLogSave")->trigger();
        QVERIFY(messages.shown.isEmpty());
        // Neither save wrote empty.LOG.
        QVERIFY(!QFileInfo::exists(root + "/empty.LOG"));
    }
};

// Builds the application and runs every private slot of FrmMainTest, with init before and cleanup
// after each.
QTEST_MAIN(FrmMainTest)
#include "frm_main_test.moc"
