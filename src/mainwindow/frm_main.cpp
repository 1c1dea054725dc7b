/*
 * Builds the main window and carries it from start-up to exit. The constructor places the controls
 * at their design places in twips, wires the menus and buttons, and registers a factory for each
 * of the three dialogs. StartUp then loads the settings, probes the archivers, restores the
 * window's place, shows it through ApplyFont, points the browser at a directory and fills the
 * check list from the command line, unless the line is "/U", which only offers to delete the
 * settings. A close or logout during a run is deferred until the run ends. Shutdown stores the
 * window's place and the settings in one batched write.
 */
#include "mainwindow/frm_main.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <QToolButton>

#include "check/file_filter.h"
#include "about/frm_about.h"
#include "mainwindow/button_pictures.h"
#include "mainwindow/command_line.h"
#include "mainwindow/list_rows.h"
#include "mainwindow/log_list.h"
#include "mainwindow/main_layout.h"
#include "platform/directory_list.h"
#include "platform/drive_list.h"
#include "platform/file_list.h"
#include "platform/file_lookup.h"
#include "platform/working_directory.h"
#include "platform/fonts.h"
#include "platform/module_library.h"
#include "platform/panel3d.h"
#include "platform/path_kind.h"
#include "platform/replace_file.h"
#include "platform/text_codec.h"
#include "platform/make_widget.h"
#include "platform/twips.h"
#include "settings/font_menu.h"
#include "settings/frm_default.h"
#include "settings/frm_option.h"
#include "settings/window_place.h"
#include "util/paths.h"

namespace tessel {

namespace {

// Shown when the check list already holds kCheckListLimit entries and one more is asked for.
const QString kLimitMessage = QStringLiteral(u"検査で実行できるファイル数は最大１０００までです。");
const QString kOverwriteQuestion = QStringLiteral(u"ファイルが存在しています。上書きしてよろしいですか。");
const QString kSaveFailed = QStringLiteral(u"セーブできませんでした");
// Alternating description and pattern, separated by "|", handed to the save dialog seam with the
// default extension below.
const QString kLogFilter = QStringLiteral(u"LogFile(*.LOG)|*.LOG|全てのファイル(*.*)|*.*");
const QString kLogDefaultExt = QStringLiteral(".LOG");
const QString kDeleteQuestion = QStringLiteral(u"Tesselvarで使用したレジストリを削除します");
const QString kCaption = QString::fromUtf16(platform::kProgramCaption);
const QString kHelpFileName = QStringLiteral("TESSEL.HLP");
// Beside the modules' lib/tesselvar: share/tesselvar of the same tree, built or installed.
const QString kHelpFolder = QStringLiteral("/../share/tesselvar/");

// Field for field, with no conversion: the rectangle stays in twips until the platform helpers
// place the control.
QRect TwipsOf(const mainwindow::TwipRect& r) { return QRect(r.left, r.top, r.width, r.height); }

// A named control at its design place.
template <typename W>
W* MakeAt(QWidget* parent, const char* name, const mainwindow::TwipRect& design) {
    return platform::MakeAtTwips<W>(parent, name, TwipsOf(design));
}

QAction* MakeAction(QObject* parent, const char* name, const QString& caption) {
    auto* a = new QAction(caption, parent);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

}  // namespace

// The help path is fixed here. For example, an application directory of /opt/t/bin gives
// cleanPath("/opt/t/bin/../share/tesselvar/TESSEL.HLP") = "/opt/t/share/tesselvar/TESSEL.HLP", and
// ShowHelp tests whether that file exists each time.
frmMain::frmMain(Settings& settings, ArchiverSet& archivers, settings::SettingsStore& store,
                 const MainWindowSeams& seams, QWidget* parent)
    : QMainWindow(parent), settings_(settings), archivers_(archivers), store_(store), seams_(seams),
      helpFile_(QDir::cleanPath(QCoreApplication::applicationDirPath() + kHelpFolder + kHelpFileName)) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QString::fromUtf16(platform::kProgramTitle));
    QFont design(QStringLiteral(u"ＭＳ 明朝"));
    design.setPointSizeF(9.75);
    setFont(design);
    buildMenus();
    buildControls();
    // The check list starts empty, so this disables the three level buttons until something is
    // added.
    UpdateCheckButtons();

    dialogs_.SetFactory<settings::frmDefault>(DialogSlots::Default,
                                              [this] { return new settings::frmDefault(settings_, store_, this); });
    // The option dialog gets two callbacks: one re-applies the file pattern after a filter change,
    // and the other empties the check list and the log before the settings are saved.
    dialogs_.SetFactory<settings::frmOption>(DialogSlots::Option, [this] {
        return new settings::frmOption(
            settings_, store_, [this] { ApplyFileFilter(); },
            [this] {
                ResetCheckList();
                // A confirmed change reaches the store at once, so a crash before the exit cannot lose it.
                settings::SaveSettings(settings_, store_);
            },
            this);
    });
    dialogs_.SetFactory<about::frmAbout>(DialogSlots::About,
                                         [this] { return new about::frmAbout(settings_, store_, this); });
}

frmMain::~frmMain() = default;

void frmMain::buildControls() {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("frmMainClient"));
    setCentralWidget(client);
    client_ = client;
    const mainwindow::MainGeometry design = mainwindow::DesignMainGeometry();
    platform::SetGeometryTwips(this, TwipsOf(mainwindow::kMainWindowDesign));

    pnlDown_ = MakeAt<platform::Panel3D>(client, "pnlDown", design.pnlDown);
    const char16_t* levels[] = {u"簡易検査", u"通常検査", u"詳細検査"};
    // The index k is also the InspectLevel each button starts: 0, 1 and 2 in button order.
    for (int k = 0; k < 3; ++k) {
        const QByteArray name = "btnUnall_" + QByteArray::number(k);
        QPushButton* b = MakeAt<QPushButton>(pnlDown_, name.constData(), design.btnUnall.at(static_cast<size_t>(k)));
        b->setText(QString::fromUtf16(levels[k]));
        connect(b, &QPushButton::clicked, this, [this, k] { RunCheck(static_cast<InspectLevel>(k)); });
        btnUnall_.at(static_cast<size_t>(k)) = b;
    }
    btnCancel_ = MakeAt<QPushButton>(pnlDown_, "btnCancel", design.btnCancel);
    btnCancel_->setText(QStringLiteral(u"検査中断"));
    btnCancel_->setEnabled(false);
    connect(btnCancel_, &QPushButton::clicked, this, &frmMain::RequestCancel);

    pnlLeft_ = MakeAt<platform::Panel3D>(client, "pnlLeft", design.pnlLeft);
    lblDriveIn_ = MakeAt<QLabel>(pnlLeft_, "lblDriveIn", design.lblDriveIn);
    lblDriveIn_->setText(QStringLiteral(u"圧縮ファイル名"));
    dlbDriveIn_ = MakeAt<platform::DriveList>(pnlLeft_, "dlbDriveIn", design.dlbDriveIn);
    dlbDirIn_ = MakeAt<platform::DirectoryList>(pnlLeft_, "dlbDirIn", design.dlbDirIn);
    flbFileIn_ = MakeAt<platform::FileList>(pnlLeft_, "flbFileIn", design.flbFileIn);
    flbFileIn_->setPattern(QStringLiteral("*.LZH"));

    struct Picture {
        QToolButton** slot;
        const char* name;
        mainwindow::TwipRect place;
        ButtonPicture picture;
        const char16_t* tip;
    };
    // One table drives all four buttons, so each gets its place, picture and tip, and its member
    // pointer is filled through slot.
    const Picture pictures[] = {
        {&btnOneAdd_, "btnOneAdd", design.btnOneAdd, ButtonPicture::AddOne,
         u"選択したファイルを検査リストに追加します"},
        {&btnAllAdd_, "btnAllAdd", design.btnAllAdd, ButtonPicture::AddAll, u"全てのファイルを検査リストに追加します"},
        {&btnOneDel_, "btnOneDel", design.btnOneDel, ButtonPicture::RemoveOne,
         u"選択した項目を検査リストから削除します"},
        {&btnAllDel_, "btnAllDel", design.btnAllDel, ButtonPicture::RemoveAll, u"検査リストを空にします"},
    };
    for (const Picture& p : pictures) {
        QToolButton* b = MakeAt<QToolButton>(pnlLeft_, p.name, p.place);
        b->setIcon(PictureOf(p.picture));
        b->setToolTip(QString::fromUtf16(p.tip));
        *p.slot = b;
    }
    btnDirCopy_ = MakeAt<QToolButton>(pnlLeft_, "btnDirCopy", design.btnDirCopy);
    btnDirCopy_->setIcon(PictureOf(ButtonPicture::GoToFolder));
    btnDirCopy_->setToolTip(QStringLiteral(u"選択した項目のフォルダを表示します"));
    for (QToolButton* b : {btnOneAdd_, btnAllAdd_, btnOneDel_, btnAllDel_, btnDirCopy_}) {
        // This runs after MakeAt has sized the button, so each icon is 6 pixels narrower and
        // shorter than its button.
        b->setIconSize(b->size() - QSize(6, 6));
    }

    ltbKaitouIn_ = MakeAt<QListWidget>(pnlLeft_, "ltbKaitouIn", design.ltbKaitouIn);
    ltbKaitouIn_->setSelectionMode(QAbstractItemView::ExtendedSelection);

    pnlRight_ = MakeAt<platform::Panel3D>(client, "pnlRight", design.pnlRight);
    lblDriveOut_ = MakeAt<QLabel>(pnlRight_, "lblDriveOut", design.lblDriveOut);
    lblDriveOut_->setText(QStringLiteral(u"検査情報"));
    lstExec_ = MakeAt<LogList>(pnlRight_, "lstExec", design.lstExec);

    connect(btnOneAdd_, &QToolButton::clicked, this, &frmMain::AddSelectedFiles);
    connect(btnAllAdd_, &QToolButton::clicked, this, &frmMain::AddAllFiles);
    connect(btnOneDel_, &QToolButton::clicked, this, &frmMain::RemoveSelectedEntries);
    connect(btnAllDel_, &QToolButton::clicked, this, &frmMain::RemoveAllEntries);
    connect(btnDirCopy_, &QToolButton::clicked, this, &frmMain::ShowEntryDirectory);
    connect(dlbDriveIn_, &platform::DriveList::driveChanged, this, &frmMain::OnDriveChanged);
    connect(dlbDriveIn_, &platform::DriveList::enterPressed, this, [this] { dlbDirIn_->setFocus(); });
    connect(dlbDirIn_, &platform::DirectoryList::pathChanged, this, &frmMain::OnDirectoryChanged);
    // The Resize handler, once every control it places exists.
    client->installEventFilter(this);
    // This follows the installEventFilter above, so that both the resize handling and the list
    // input pass through eventFilter.
    AcceptListInput();
}

void frmMain::buildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));
    mnuExit_ = MakeAction(this, "mnuExit", QStringLiteral("E(&x)it"));
    mnuFont_ = MakeAction(this, "mnuFont", QStringLiteral("Fon(&t)"));
    mnuLog_ = new QMenu(QStringLiteral("(&L)og"), this);
    mnuLog_->setObjectName(QStringLiteral("mnuLog"));
    mnuLog_->menuAction()->setObjectName(QStringLiteral("mnuLogAction"));
    mnuLogCopy_ = MakeAction(this, "mnuLogCopy", QStringLiteral("Log(&C)opy"));
    mnuLogSave_ = MakeAction(this, "mnuLogSave", QStringLiteral("Log(&S)ave"));
    mnuLog_->addAction(mnuLogCopy_);
    mnuLog_->addAction(mnuLogSave_);
    mnuDefault_ = MakeAction(this, "mnuDefault", QStringLiteral("(&D)efault"));
    mnuOption_ = MakeAction(this, "mnuOption", QStringLiteral("(&O)ption"));
    mnuHelp_ = MakeAction(this, "mnuHelp", QStringLiteral("(&H)elp"));
    mnuAbout_ = MakeAction(this, "mnuAbout", QStringLiteral("(&A)bout"));
    bar->addAction(mnuExit_);
    bar->addAction(mnuFont_);
    bar->addMenu(mnuLog_);
    bar->addAction(mnuDefault_);
    bar->addAction(mnuOption_);
    bar->addAction(mnuHelp_);
    bar->addAction(mnuAbout_);
    connect(mnuLogCopy_, &QAction::triggered, this, &frmMain::CopyLog);
    connect(mnuLogSave_, &QAction::triggered, this, &frmMain::SaveLog);
    connect(mnuExit_, &QAction::triggered, this, &frmMain::Exit);
    connect(mnuHelp_, &QAction::triggered, this, &frmMain::ShowHelp);
    // The callback discards every loaded dialog, so the next opening of each builds a new one.
    connect(mnuFont_, &QAction::triggered, this, [this] {
        settings::RunFontMenu(settings_, seams_.fontDialog, seams_.messages, [this] { dialogs_.DiscardAll(); });
    });
    connect(mnuDefault_, &QAction::triggered, this, [this] { dialogs_.Show(DialogSlots::Default); });
    connect(mnuOption_, &QAction::triggered, this, [this] { dialogs_.Show(DialogSlots::Option); });
    connect(mnuAbout_, &QAction::triggered, this, [this] { dialogs_.Show(DialogSlots::About); });
}

// --- Start-up and shut-down ----------------------------------------------------

bool frmMain::StartUp(const QString& commandLineText, const QStringList& notes) {
    // Only a command line that is exactly "/U", in either case, takes this path. A path that
    // merely begins with "/U" does not.
    if (commandLineText.toUpper() == u"/U") {
        // Whatever the answer, the program ends here: nothing shown, nothing written.
        if (seams_.messages.askYesNo(kDeleteQuestion)) settings::DeleteAllSettings(store_);
        // False tells the caller not to go on, so loaded_ stays false and closeEvent stores
        // nothing.
        return false;
    }
    setWindowTitle(kCaption);
    settings::LoadSettings(settings_, store_);
    // A probe given through the seams replaces the probe against the system directory.
    if (seams_.probeArchivers) {
        seams_.probeArchivers(settings_, archivers_);
    } else {
        ProbeArchivers(settings_, archivers_, platform::SystemDirectory());
    }
    // The place is given before ApplyFont first shows the window, so that the
    // window manager frames the window at its stored place and in its stored
    // state, instead of being asked to move a window it has not framed yet.
    RestorePlace();
    ApplyFont();
    cancelRequested_ = false;
    btnCancel_->setEnabled(false);
    UpdateCheckButtons();
    // startNotes_ gathers the lines from OpenBrowser and from the command line, so that all of
    // them reach the log after it is cleared, in that order.
    startNotes_ = notes;
    OpenBrowser(settings_.Dir_In_Yuko ? settings_.Dir_In : settings_.OldDir_In);
    ApplyFileFilter();
    lstExec_->clear();
    if (!commandLineText.isEmpty()) {
        AddCommandLineFiles(commandLineText, ltbKaitouIn_, &startNotes_);
        UpdateCheckButtons();
    }
    AddLogLines(*lstExec_, startNotes_);
    startNotes_.clear();
    // loaded_ tells closeEvent and QuitRequested that there is a state worth storing.
    loaded_ = true;
    return true;
}

void frmMain::RestorePlace() {
    using settings::WindowKey;
    settings::RestoreWindowGeometry(this, store_, WindowKey::Main_Left, WindowKey::Main_Top, WindowKey::Main_Width,
                                    WindowKey::Main_Height);
    // The present state is the default when the store has no key, so a missing key leaves the
    // window as it is.
    const int present = isMinimized() ? 1 : isMaximized() ? 2 : 0;
    // The stored value is rounded to an integer before it is compared, so a non-integral value can
    // still name a state.
    const auto state = platform::RoundHalfEven(settings::ReadWindowKey(store_, WindowKey::Main_WindowState, present));
    // Any other number names no state: the window stays as it is.
    if (state == 1) {
        setWindowState(windowState() | Qt::WindowMinimized);
    } else if (state == 2) {
        // Maximizing also clears the minimized flag, so the window never carries both states.
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    }
}

void frmMain::ShutDown() {
    // Everything the exit stores reaches the file in one write.
    settings::SettingsStore::Batch batch(store_);
    // Destroying a dialog writes its place, so the dialogs go first and their writes join the same
    // batch.
    dialogs_.DiscardAll();
    if (help_ != nullptr) help_->close();
    SaveState();
}

void frmMain::SaveState() {
    using settings::WindowKey;
    // This batch nests inside ShutDown's, or stands alone when QuitRequested stores the state
    // during a run.
    settings::SettingsStore::Batch batch(store_);
    // The values are 0 for normal, 1 for minimized and 2 for maximized, the same numbers
    // RestorePlace reads back.
    const int state = isMinimized() ? 1 : isMaximized() ? 2 : 0;
    settings::WriteWindowKey(store_, WindowKey::Main_WindowState, state);
    settings::StoreWindowGeometry(this, store_, WindowKey::Main_Left, WindowKey::Main_Top, WindowKey::Main_Width,
                                  WindowKey::Main_Height);
    // A browser that never found a directory to show keeps the stored one.
    if (!dlbDirIn_->path().isEmpty()) settings_.OldDir_In = dlbDirIn_->path();
    settings::SaveSettings(settings_, store_);
}

void frmMain::Exit() {
    dialogs_.DiscardAll();
    // The close goes through closeEvent, which defers it while a run is under way.
    close();
}

void frmMain::ShowHelp() {
    // No help file: nothing happens.
    if (!QFileInfo(helpFile_).isFile()) return;
    // The help window is made once, as a child of this window, and reused by later calls.
    if (help_ == nullptr) {
        help_ = new QTextBrowser(this);
        help_->setObjectName(QStringLiteral("frmHelp"));
        help_->setWindowFlag(Qt::Window);
        help_->setWindowTitle(QStringLiteral(u"Tesselvar ヘルプ"));
        help_->setOpenExternalLinks(true);
        // The window manager picks its place, on screen.
        help_->resize(platform::TwipsToPixels(9000), platform::TwipsToPixels(8000));
    }
    QUrl url = QUrl::fromLocalFile(helpFile_);
    url.setFragment(QStringLiteral("contents"));
    // The file is loaded again on each call, with the "contents" fragment, so the help reopens at
    // that anchor every time.
    help_->setSource(url, QTextDocument::HtmlResource);
    help_->show();
    help_->raise();
    help_->activateWindow();
}

// --- Fonts and layout ------------------------------------------------------------

void frmMain::ApplyFont() {
    // The window is hidden while the fonts change and the controls move, and shown after. StartUp
    // relies on this show for the window's first appearance.
    hide();
    platform::ApplyFontRule(this,
                            {pnlLeft_, lblDriveIn_, dlbDriveIn_, dlbDirIn_, flbFileIn_, ltbKaitouIn_, pnlRight_,
                             lstExec_, lblDriveOut_, pnlDown_, btnCancel_, btnUnall_[0], btnUnall_[1], btnUnall_[2]},
                            FontOf(settings_));
    LayoutControls();
    show();
}

void frmMain::LayoutControls() {
    using mainwindow::MainGeometry;
    using mainwindow::TwipRect;
    // The labels size themselves to their text and the drive list to its font,
    // before the layout reads their heights.
    for (QLabel* label : {lblDriveIn_, lblDriveOut_}) label->resize(label->sizeHint());
    dlbDriveIn_->resize(dlbDriveIn_->width(), dlbDriveIn_->sizeHint().height());

    // The table pairs each geometry field with its control through a pointer to member, so the
    // reading and the writing walk the same list.
    const std::pair<TwipRect MainGeometry::*, QWidget*> controls[] = {
        {&MainGeometry::pnlDown, pnlDown_},         {&MainGeometry::pnlLeft, pnlLeft_},
        {&MainGeometry::pnlRight, pnlRight_},       {&MainGeometry::lblDriveIn, lblDriveIn_},
        {&MainGeometry::dlbDriveIn, dlbDriveIn_},   {&MainGeometry::dlbDirIn, dlbDirIn_},
        {&MainGeometry::flbFileIn, flbFileIn_},     {&MainGeometry::btnOneAdd, btnOneAdd_},
        {&MainGeometry::btnAllAdd, btnAllAdd_},     {&MainGeometry::btnOneDel, btnOneDel_},
        {&MainGeometry::btnAllDel, btnAllDel_},     {&MainGeometry::btnDirCopy, btnDirCopy_},
        {&MainGeometry::ltbKaitouIn, ltbKaitouIn_}, {&MainGeometry::lblDriveOut, lblDriveOut_},
        {&MainGeometry::lstExec, lstExec_},         {&MainGeometry::btnCancel, btnCancel_},
    };
    MainGeometry current;
    for (const auto& [member, widget] : controls) {
        const QRect r = platform::GeometryTwips(widget);
        current.*member = TwipRect{r.x(), r.y(), r.width(), r.height()};
    }
    const QRect client = platform::GeometryTwips(client_);
    // The new places are worked out from the client area's size in twips together with the current
    // places.
    const MainGeometry next = mainwindow::LayoutMain(client.width(), client.height(), current);
    // Only what the layout changed is written back, so a control that keeps
    // its place is not moved by a rounding.
    for (const auto& [member, widget] : controls) {
        const TwipRect& r = next.*member;
        if (r != current.*member) platform::SetGeometryTwips(widget, TwipsOf(r));
    }
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == client_ && event->type() == QEvent::Resize) LayoutControls();
    // When HandleListInput takes an event it is consumed. A resize of the client is laid out
    // first, and still passes on to the base filter.
    if (HandleListInput(watched, event)) return true;
    return QMainWindow::eventFilter(watched, event);
}

// --- Check list building ---------------------------------------------------

bool frmMain::OpenBrowser(const QString& directory) {
    // The drive list is set first, so that it agrees with the directory list when setPath
    // succeeds.
    dlbDriveIn_->setDrive(directory);
    if (dlbDirIn_->setPath(directory)) return true;
    int error = 0;
    const std::optional<QString> current = platform::WorkingDirectory(&error);
    if (current) {
        dlbDriveIn_->setDrive(*current);
        if (dlbDirIn_->setPath(*current)) return true;
    }
    // Never "/" in its place: the browser stays, and the log says why, once
    // (the command line may have said it already).
    const QString why = CurrentDirectoryNote(current ? ENOTDIR : error);
    if (!startNotes_.contains(why)) startNotes_ << why;
    // If the directory list still shows an earlier path, the drive list is brought back to match
    // it.
    if (!dlbDirIn_->path().isEmpty()) dlbDriveIn_->setDrive(dlbDirIn_->path());
    return false;
}

void frmMain::ApplyFileFilter() { flbFileIn_->setPattern(FileFilterPattern(settings_)); }

void frmMain::ResetCheckList() {
    flbFileIn_->clearSelection();
    ltbKaitouIn_->clear();
    lstExec_->clear();
    UpdateCheckButtons();
}

void frmMain::AddCheckListEntry(const QString& path) {
    // Duplicates are judged by PathKey on both sides, not by the raw text, with one pass over the
    // list for each addition.
    const QString key = PathKey(path, kNativeStyle);
    for (int k = 0; k < ltbKaitouIn_->count(); ++k) {
        if (PathKey(EntryPath(ltbKaitouIn_, k), kNativeStyle) == key) return;
    }
    AppendEntries(ltbKaitouIn_, {path});
}

void frmMain::UpdateCheckButtons() {
    const bool any = ltbKaitouIn_->count() > 0;
    for (QPushButton* b : btnUnall_) b->setEnabled(any);
}

void frmMain::AddSelectedFiles() { AddFiles(true); }
void frmMain::AddAllFiles() { AddFiles(false); }

void frmMain::AddFiles(bool selectedOnly) {
    // Every path out of the loop, the limit's break included, reaches restoreOverrideCursor below.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QString dir = dlbDirIn_->path();
    // For example, "/data" becomes "/data/", while "/" stays as it is.
    if (!dir.endsWith(u'/')) dir += u'/';
    platform::StoredNameLookup lookup;
    for (int i = 0; i < flbFileIn_->fileCount(); ++i) {
        if (selectedOnly) {
            if (!flbFileIn_->isFileSelected(i)) continue;
            // Counted before the look-up: a full list refuses even a vanished file.
            if (ltbKaitouIn_->count() >= kCheckListLimit) {
                seams_.messages.showOk(kLimitMessage);
                break;
            }
        }
        // The found name, which may differ from the listed one, is joined to the directory before
        // the long form is taken.
        const std::optional<QString> found = platform::FindOrdinaryFile(dir + flbFileIn_->fileName(i), lookup);
        if (!found) continue;
        const QString longForm = LongFormPath(dir + *found, kNativeStyle, std::ref(lookup));
        if (longForm.isEmpty()) continue;
        // When adding all files, the limit is tested only for files that resolve, so vanished
        // files never raise the message. A full list stops even when the next file is already on
        // it.
        if (!selectedOnly && ltbKaitouIn_->count() >= kCheckListLimit) {
            seams_.messages.showOk(kLimitMessage);
            break;
        }
        AddCheckListEntry(longForm);
    }
    flbFileIn_->clearSelection();
    UpdateCheckButtons();
    QGuiApplication::restoreOverrideCursor();
}

void frmMain::RemoveSelectedEntries() {
    // SelectedRows gathers the selection, and RemoveRows takes those rows out.
    RemoveRows(ltbKaitouIn_, SelectedRows(ltbKaitouIn_));
    UpdateCheckButtons();
}

void frmMain::RemoveAllEntries() {
    ltbKaitouIn_->clear();
    UpdateCheckButtons();
}

void frmMain::ShowEntryDirectory() {
    if (ltbKaitouIn_->count() == 0) return;
    const QListWidgetItem* current = ltbKaitouIn_->currentItem();
    // No current entry: nothing to show, the browser stays.
    if (current == nullptr) return;
    // An entry with no directory part leaves the browser where it is.
    const QString dir = DirectoryPart(EntryPath(current), kNativeStyle);
    if (dir.isEmpty()) return;
    dlbDriveIn_->setDrive(dir);
    dlbDirIn_->setPath(dir);
}

// The directory list either opens the drive or refuses it; on a refusal the drive list is set back
// to match it.
void frmMain::OnDriveChanged(const QString& drive) {
    // An unreadable drive: back to the directory list's drive, which keeps its directory.
    if (!dlbDirIn_->openDrive(drive)) dlbDriveIn_->setDrive(dlbDirIn_->path());
}

void frmMain::OnDirectoryChanged(const QString& path) {
    flbFileIn_->setPath(path);
    UpdateCheckButtons();
}

void frmMain::QuitRequested() {
    // The same flags that closeEvent sets: the run stops after its current archive, and RunCheck
    // closes the window once it returns.
    if (running_) {
        // A logout kills the program a few seconds after asking: what the exit
        // would store is written now, then the run ends as the close box ends it.
        if (loaded_) SaveState();
        cancelRequested_ = true;
        closeAfterRun_ = true;
        btnCancel_->setEnabled(false);
        return;
    }
    // Shutting down under a dialog's own event loop would unload the dialog
    // while it runs; close it first and come back once its loop has ended.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->close();
        QTimer::singleShot(10, this, &frmMain::QuitRequested);
        return;
    }
    close();
}

void frmMain::closeEvent(QCloseEvent* event) {
    // A close during a run cancels it and closes once it has ended: the run's
    // frame must not be torn down under it.
    if (running_) {
        cancelRequested_ = true;
        closeAfterRun_ = true;
        event->ignore();
        return;
    }
    // loaded_ is cleared first, so a second close stores nothing more, and a window whose StartUp
    // did not finish stores nothing at all.
    if (loaded_) {
        loaded_ = false;
        ShutDown();
    }
    QMainWindow::closeEvent(event);
}

// --- Log ---------------------------------------------------------------------

void frmMain::CopyLog() {
    // The clipboard is cleared even when the log is empty, so an empty log leaves nothing behind.
    seams_.clipboard.clear();
    if (lstExec_->count() == 0) return;
    QString text;
    // Each line, the last one included, ends in CR LF.
    for (const QString& line : lstExec_->lines()) text += line + QStringLiteral("\r\n");
    seams_.clipboard.setText(text);
}

void frmMain::SaveLog() {
    // Opens where the browser is, whatever the folder's name is made of.
    const std::optional<QString> name =
        seams_.saveDialog.showSave({QString(), kLogFilter, kLogDefaultExt, dlbDirIn_->path()});
    // A cancelled dialog or an empty name writes nothing.
    if (!name || name->isEmpty()) return;
    SaveLogFile(*name);
}

LogSaveOutcome frmMain::SaveLogFile(const QString& path) {
    // An empty log writes no file and asks no question.
    if (lstExec_->count() == 0) return LogSaveOutcome::NothingToSave;
    // By the path's bytes: the folder's name may not be UTF-8.
    if (platform::KindOfPath(path, false) != platform::PathKind::Missing &&
        !seams_.messages.askYesNo(kOverwriteQuestion)) {
        return LogSaveOutcome::Declined;
    }
    // Written beside the target and put in its place only when complete, so a
    // failure never leaves half a log nor loses the file it was to replace.
    QByteArray bytes;
    // Each line is converted to bytes with ToAnsi and ended with CR LF, so the file's lines match
    // the text CopyLog puts on the clipboard.
    for (const QString& line : lstExec_->lines()) bytes += platform::ToAnsi(line) + "\r\n";
    if (!platform::WriteFileReplacing(path, bytes)) {
        seams_.messages.showOk(kSaveFailed);
        return LogSaveOutcome::Failed;
    }
    return LogSaveOutcome::Saved;
}

}  // namespace tessel
