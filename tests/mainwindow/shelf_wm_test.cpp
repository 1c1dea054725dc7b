// The window on a shelf of archives from Windows machines, as a user meets it
// on a real X server under a window manager: folder and file names in CP932
// bytes, paths on the command line, a folder that changes while it is shown,
// files dropped from a file manager, and the settings kept through a signal
// or a lost display. Some cases start the real program.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <memory>

#include "mainwindow/silent_seams.h"
#include "check/archiver.h"
#include "mainwindow/command_line.h"
#include "mainwindow/font_dialog_fake.h"
#include "mainwindow/frm_main.h"
#include "mainwindow/list_rows.h"
#include "mainwindow/log_list.h"
#include "platform/directory_list.h"
#include "platform/file_list.h"
#include "platform/quit_signals.h"
#include "platform/text_codec.h"
#include "settings/settings_store.h"
#include "support/fakes.h"

using namespace tessel;

namespace {

QString U(const char16_t* s) { return QString::fromUtf16(s); }

// Names as Windows machines wrote them: 日本 and テスト in CP932, not UTF-8.
const QByteArray kFolderCp932("\x93\xfa\x96\x7b");
const QByteArray kNameCp932("\x83\x65\x83\x58\x83\x67.zip");

QString Raw(const QByteArray& bytes) { return platform::FromAnsi(bytes); }
QByteArray Native(const QString& path) { return platform::ToAnsi(path); }

bool ExistsRaw(const QString& path) {
    struct stat st {};
    return ::stat(Native(path).constData(), &st) == 0;
}

bool CopyRaw(const QString& from, const QString& to) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) return false;
    const QByteArray data = in.readAll();
    const int fd = ::open(Native(to).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return false;
    const bool ok = ::write(fd, data.constData(), static_cast<size_t>(data.size())) == data.size();
    ::close(fd);
    return ok;
}

// Passes every archive; onCall runs inside each module call (on the run's thread).
class CallbackArchiver : public Archiver {
public:
    std::function<void()> onCall;
    std::optional<int32_t> Main(int32_t, const QByteArray&, char* output, int32_t size) override {
        if (onCall) onCall();
        if (output && size > 0) output[0] = '\0';
        return 0;
    }
    std::optional<int32_t> Test(const QByteArray&, int32_t) override { return 1; }
    std::optional<int32_t> Busy() override { return 0; }
    std::optional<int16_t> Version() override { return 100; }
    std::optional<int32_t> Background(int32_t) override { return 1; }
};

// The stored file's bytes for a key, as the user's editor sees them.
QByteArray StoredBytes(const QString& iniFile, const QByteArray& key) {
    QFile f(iniFile);
    if (!f.open(QIODevice::ReadOnly)) return "<no file>";
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key + '=')) return line.mid(key.size() + 1).trimmed();
    return "<no key>";
}

// The real program, started as a user starts it: from a directory, on a
// display, with its settings under configHome. The current directory is
// given by its bytes, which QProcess cannot pass.
struct Program {
    QProcess process;
    bool start(const QByteArray& directory, const QString& configHome, const QString& display) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process.setProcessEnvironment(env);
        const QByteArray here = QDir::currentPath().toLocal8Bit();
        if (::chdir(directory.constData()) != 0) return false;
        process.start(QStringLiteral(TESSEL_PROGRAM), {});
        const bool started = process.waitForStarted(10000);
        if (::chdir(here.constData()) != 0) return false;
        if (!started) return false;
        // Up once its window is on the display.
        QProcess search;
        search.setProcessEnvironment(env);
        search.start(QStringLiteral("xdotool"),
                     {"search", "--sync", "--onlyvisible", "--pid", QString::number(process.processId())});
        return search.waitForFinished(20000) && search.exitCode() == 0;
    }
    bool signal(int sig) { return ::kill(static_cast<pid_t>(process.processId()), sig) == 0; }
};

}  // namespace

class ShelfTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp;
    QString root;
    QString startDir;
    std::unique_ptr<settings::SettingsStore> store;
    Settings settings;
    ArchiverSet archivers;
    CallbackArchiver* lzh = nullptr;
    fakes::RecordingMessages messages;
    fakes::NoSaveDialog saveDialog;
    fakes::NoClipboard clipboard;
    fakes::ScriptedFontDialog fontDialog;
    std::unique_ptr<frmMain> w;

    // realModules: the modules of the module directory; otherwise a passing LZH fake.
    frmMain* start(const QString& commandLine = QString(), bool realModules = false) {
        w.reset();
        settings = Settings{};
        archivers = ArchiverSet();
        MainWindowSeams seams{messages, saveDialog, clipboard, fontDialog};
        if (!realModules) {
            seams.probeArchivers = [this](Settings& s, ArchiverSet& a) {
                auto module = std::make_unique<CallbackArchiver>();
                lzh = module.get();
                a.set(Format::Lzh, std::move(module));
                s.Lzh.Available = true;
                s.Lzh.Version = 100;
            };
        }
        w = std::make_unique<frmMain>(settings, archivers, *store, seams);
        if (!w->StartUp(commandLine)) qFatal("start-up ended the program");
        if (!QTest::qWaitForWindowExposed(w.get())) qFatal("the window was not shown");
        return w.get();
    }
    QString makeFile(const QString& path, const QByteArray& content = "x") {
        const int fd = ::open(Native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) qFatal("cannot write fixture");
        [[maybe_unused]] ssize_t n = ::write(fd, content.constData(), static_cast<size_t>(content.size()));
        ::close(fd);
        return path;
    }
    QString makeDir(const QString& path) {
        ::mkdir(Native(path).constData(), 0755);
        return path;
    }
    QStringList entries() {
        QStringList out;
        for (int k = 0; k < w->ltbKaitouIn()->count(); ++k) out << EntryPath(w->ltbKaitouIn(), k);
        return out;
    }
    QStringList fileNames() {
        QStringList out;
        for (int k = 0; k < w->flbFileIn()->fileCount(); ++k) out << w->flbFileIn()->fileName(k);
        return out;
    }
    void drop(QWidget* view, const QStringList& paths) {
        QMimeData data;
        QByteArray uris;
        for (const QString& p : paths) uris += "file://" + Native(p).toPercentEncoding("/") + "\r\n";
        data.setData(QStringLiteral("text/uri-list"), uris);
        QWidget* target = static_cast<QAbstractItemView*>(view)->viewport();
        const QPointF at(target->width() / 2, target->height() / 2);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent dropped(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        QVERIFY(dropped.isAccepted());
        QCOMPARE(dropped.dropAction(), Qt::CopyAction);
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp.isValid());
        root = QDir(tmp.path()).canonicalPath();
        startDir = QDir::currentPath();
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }
    void init() {
        // A fresh folder for each case: Qt cannot remove names that are not UTF-8.
        QProcess::execute(QStringLiteral("rm"), {"-rf", root});
        QDir().mkpath(root + "/store");
        QDir().mkpath(root + "/files");
        store = std::make_unique<settings::SettingsStore>(root + "/store");
        messages.shown.clear();
        QDir::setCurrent(root + "/files");
    }
    void cleanup() {
        w.reset();
        QDir::setCurrent(startDir);
        QProcess::execute(QStringLiteral("rm"), {"-rf", root});
    }

    // A folder named in CP932 is listed readably, opens, and its damaged
    // archive (also named in CP932) is checked by the real module and moved.
    void aCp932FolderIsListedOpenedCheckedAndMoved() {
        const QString in = makeDir(root + "/files/" + Raw(kFolderCp932));
        const QString out = makeDir(root + "/files/" + Raw("\x88\xda\x93\xae"));  // 移動
        QVERIFY(CopyRaw(TESSEL_TEST_DATA "/zip/bad-crc-stored.zip", in + "/" + Raw(kNameCp932)));
        Settings stored = DefaultSettings(root + "/files");
        stored.Zip.Check = true;
        stored.Dir_Out = out;
        stored.Dir_Out_Yuko = true;
        stored.Move = {true, true, true};
        QVERIFY(settings::SaveSettings(stored, *store));
        start(QString(), true);
        platform::DirectoryList* dirs = w->dlbDirIn();
        int row = -1;
        for (int k = 0; k < dirs->count(); ++k)
            if (dirs->item(k)->text().trimmed() == U(u"日本")) row = k;
        QVERIFY2(row >= 0, "the CP932 folder is not in the directory list");
        dirs->setCurrentRow(row);
        dirs->setFocus();
        QTest::keyClick(dirs, Qt::Key_Return);
        QCOMPARE(Native(dirs->path()), Native(in));
        QCOMPARE(fileNames(), QStringList{Raw(kNameCp932)});
        QCOMPARE(w->flbFileIn()->item(0)->text(), U(u"テスト.zip"));
        QTest::mouseClick(w->btnAllAdd(), Qt::LeftButton);
        QCOMPARE(entries(), QStringList{in + "/" + Raw(kNameCp932)});
        QCOMPARE(w->ltbKaitouIn()->item(0)->text(), root + U(u"/files/日本/テスト.zip"));
        QTest::mouseClick(w->btnUnall(2), Qt::LeftButton);
        QVERIFY(!ExistsRaw(in + "/" + Raw(kNameCp932)));
        QVERIFY(ExistsRaw(out + "/" + Raw(kNameCp932)));
        QCOMPARE(w->ltbKaitouIn()->count(), 0);
    }

    // argv's bytes: a CP932 name and a relative name both reach the check list.
    void cp932AndRelativeCommandLinePathsReachTheList() {
        const QString cp932 = makeFile(root + "/files/" + Raw(kNameCp932).replace(".zip", ".lzh"));
        makeDir(root + "/files/sub");
        const QString relative = makeFile(root + "/files/sub/a.lzh");
        const QByteArray cp932Arg = Native(cp932);
        QCOMPARE(::mkfifo("fifo.lzh", 0644), 0);
        const char* argv[] = {"tesselvar", cp932Arg.constData(), "sub/a.lzh", "./sub/../sub/a.lzh", "sub", "fifo.lzh"};
        QStringList notes;
        const QStringList arguments = ArgumentsFromArgv(6, argv, &notes);
        QVERIFY(notes.isEmpty());
        start(CommandLineText(arguments));
        QCOMPARE(entries(), (QStringList{cp932, relative, relative}));
        QCOMPARE(w->ltbKaitouIn()->item(0)->text(), root + U(u"/files/テスト.lzh"));
        // A FIFO is there but is no file to check: the log says so, without waiting on it.
        QCOMPARE(w->lstExec()->lines(), QStringList{NotRegularFileNote(root + "/files/fifo.lzh")});
        QVERIFY(w->btnUnall(0)->isEnabled());
    }

    void aFileCopiedIntoTheOpenFolderAppears() {
        const QString dir = root + "/files";
        for (int k = 0; k < 40; ++k) makeFile(dir + QStringLiteral("/a%1.lzh").arg(k, 2, 10, QLatin1Char('0')));
        start();
        QCOMPARE(w->flbFileIn()->fileCount(), 40);
        // A selection and a scroll the user made are kept.
        w->flbFileIn()->item(30)->setSelected(true);
        w->flbFileIn()->scrollToItem(w->flbFileIn()->item(39));
        const int scroll = w->flbFileIn()->verticalScrollBar()->value();
        QVERIFY(scroll > 0);
        QVERIFY(CopyRaw(dir + "/a00.lzh", dir + "/b.lzh"));
        makeDir(dir + "/new folder");
        QTRY_COMPARE(w->flbFileIn()->fileCount(), 41);
        QTRY_VERIFY(w->dlbDirIn()->entryPath(0) == dir + "/new folder");
        QCOMPARE(fileNames().last(), QStringLiteral("b.lzh"));
        QVERIFY(w->flbFileIn()->isFileSelected(30));
        QCOMPARE(w->flbFileIn()->verticalScrollBar()->value(), scroll);
        QFile::remove(dir + "/a05.lzh");
        QTRY_COMPARE(w->flbFileIn()->fileCount(), 40);
        QVERIFY(w->flbFileIn()->isFileSelected(29));  // the same file, one row up
    }

    // Drops follow the add buttons' rules; Delete removes as btnOneDel does;
    // Enter and a double-click add the file under them.
    void dropsEnterAndDelete() {
        const QString dir = root + "/files";
        const QString a = makeFile(dir + "/a.lzh");
        const QString b = makeFile(dir + "/b.lzh");
        makeFile(dir + "/notes.txt");
        makeDir(dir + "/more");
        const QString c = makeFile(dir + "/more/c.lzh");
        start();
        drop(w->ltbKaitouIn(), {a, b, dir + "/notes.txt"});
        QCOMPARE(entries(), (QStringList{a, b}));
        QVERIFY(w->btnUnall(1)->isEnabled());
        drop(w->flbFileIn(), {a, dir + "/more"});  // a is there already; a folder gives its archives
        QCOMPARE(entries(), (QStringList{a, b, c}));

        w->ltbKaitouIn()->setCurrentRow(1);
        w->ltbKaitouIn()->setFocus();
        QTest::keyClick(w->ltbKaitouIn(), Qt::Key_Delete);
        QCOMPARE(entries(), (QStringList{a, c}));

        w->flbFileIn()->setFocus();
        w->flbFileIn()->setCurrentRow(1);  // b.lzh
        QTest::keyClick(w->flbFileIn(), Qt::Key_Return);
        QCOMPARE(entries(), (QStringList{a, c, b}));
        QTest::mouseDClick(w->flbFileIn()->viewport(), Qt::LeftButton, {},
                           w->flbFileIn()->visualItemRect(w->flbFileIn()->item(1)).center());
        QCOMPARE(entries(), (QStringList{a, c, b}));  // no second entry
        QVERIFY(messages.shown.isEmpty());
    }

    void aDropPastTheLimitShowsTheMessage() {
        const QString dir = root + "/files";
        QStringList many;
        for (int k = 0; k < 1000; ++k) many << dir + QStringLiteral("/f%1.lzh").arg(k, 4, 10, QLatin1Char('0'));
        for (const QString& p : many) makeFile(p);
        const QString more = makeFile(dir + "/zz.lzh");
        start(CommandLineText(many));
        QCOMPARE(w->ltbKaitouIn()->count(), 1000);
        drop(w->ltbKaitouIn(), {more});
        QCOMPARE(w->ltbKaitouIn()->count(), 1000);
        QCOMPARE(messages.shown, QStringList{U(u"検査で実行できるファイル数は最大１０００までです。")});
    }

    // A logout during a long archive: the settings and the window's keys are
    // in the file before the archive ends; the run then stops after it.
    void aSignalDuringAnArchiveSavesAtOnce_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void aSignalDuringAnArchiveSavesAtOnce() {
        QFETCH(int, signal);
        const QString a = makeFile(root + "/files/a.lzh");
        const QString b = makeFile(root + "/files/b.lzh");
        start(CommandLineText({a, b}));
        platform::QuitSignals quit([this] { w->QuitRequested(); });
        const QString ini = store->FileName(QString::fromUtf16(settings::kApplication));
        int calls = 0;
        QByteArray seenDuringArchive;
        lzh->onCall = [&] {
            if (++calls > 1) return;
            ::raise(signal);
            // Until the window's thread has taken the signal and written the store.
            if (!QTest::qWaitFor([&] { return StoredBytes(ini, "Main_WindowState") == "0"; })) return;
            seenDuringArchive = StoredBytes(ini, "Main_WindowState") + ' ' + StoredBytes(ini, "Lzh") + ' ' +
                                StoredBytes(ini, "OldDir_In");
        };
        QTest::mouseClick(w->btnUnall(1), Qt::LeftButton);
        QCOMPARE(seenDuringArchive, "0 True " + Native(root + "/files"));
        QCOMPARE(calls, 1);  // the archive under way ended the run
        QCOMPARE(w->lstExec()->lines().last(), U(u"中断しました"));
        QTRY_VERIFY(!w->isVisible());
    }
    // Started from a folder named in CP932, the program stores that folder's
    // own bytes as Dir_In, Dir_Out and OldDir_In; SIGHUP (the terminal closed)
    // saves as the close box does.
    void aStartFromACp932FolderStoresItsBytesAndSighupSaves() {
        const QString dir = makeDir(root + "/files/" + Raw(kFolderCp932));
        Program program;
        QVERIFY(program.start(Native(dir), root + "/config", qEnvironmentVariable("DISPLAY")));
        QVERIFY(program.signal(SIGHUP));
        QVERIFY(program.process.waitForFinished(20000));
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        const QString ini = root + "/config/TESSEL/TESSEL.ini";
        for (const char* key : {"Dir_In", "Dir_Out", "OldDir_In"}) QCOMPARE(StoredBytes(ini, key), Native(dir));
        QCOMPARE(StoredBytes(ini, "Main_WindowState"), QByteArray("0"));
        // Read back, the stored bytes open the same folder.
        program.process.close();
        QVERIFY(program.start(Native(root), root + "/config", qEnvironmentVariable("DISPLAY")));
        QVERIFY(program.signal(SIGTERM));
        QVERIFY(program.process.waitForFinished(20000));
        QCOMPARE(StoredBytes(ini, "OldDir_In"), Native(dir));
    }

    // The display goes away under the program: what it knows is written first.
    void aLostDisplayStillWritesTheSettings() {
        QProcess xvfb;
        xvfb.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        QVERIFY(xvfb.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(xvfb.canReadLine() || xvfb.waitForReadyRead(100), 10000);
        const QString display = u':' + QString::fromLatin1(xvfb.readLine().trimmed());
        Program program;
        QVERIFY(program.start(Native(root + "/files"), root + "/config", display));
        xvfb.kill();
        xvfb.waitForFinished(10000);
        QVERIFY(program.process.waitForFinished(20000));
        const QString ini = root + "/config/TESSEL/TESSEL.ini";
        QCOMPARE(StoredBytes(ini, "Lzh"), QByteArray("True"));
        QCOMPARE(StoredBytes(ini, "Main_WindowState"), QByteArray("0"));
        QCOMPARE(StoredBytes(ini, "OldDir_In"), Native(root + "/files"));
    }
};

QTEST_MAIN(ShelfTest)
#include "shelf_wm_test.moc"
