// The main window: a file browser that builds the check list, the check run
// over it, and the check log with its copy and save commands.
#pragma once

#include <QMainWindow>
#include <QString>

#include <array>
#include <atomic>
#include <chrono>

#include "check/archiver.h"
#include "check/engine.h"
#include "check/settings_record.h"
#include "mainwindow/dialog_slots.h"
#include "platform/font_dialog.h"
#include "platform/message_boxes.h"
#include "platform/save_file_dialog.h"
#include "settings/settings_store.h"

#include <functional>

class QAction;
class QListWidget;
class QMenu;
class QLabel;
class QPushButton;
class QTextBrowser;
class QToolButton;

namespace tessel {

namespace platform {
class StoredNameLookup;
class DriveList;
class DirectoryList;
class FileList;
class Panel3D;
}  // namespace platform

class LogList;

// The outside world the window talks to: real in the program, answered by fakes in tests.
struct MainWindowSeams {
    platform::MessageBoxes& messages;
    platform::SaveFileDialog& saveDialog;
    platform::Clipboard& clipboard;
    platform::FontDialog& fontDialog;
    // Binds the archiver modules at start; empty means the modules of the
    // module directory.
    std::function<void(Settings&, ArchiverSet&)> probeArchivers = {};
};

inline constexpr int kCheckListLimit = 1000;

// How long an archive's check may read nothing before the log says it is
// taking long: far beyond any pause of a real check (a slow disk still reads,
// and the most a member can expand leaves its decoder busy for seconds).
inline constexpr std::chrono::seconds kStallTime{60};

enum class LogSaveOutcome {
    NothingToSave,  // empty log: no file, no message
    Declined,       // the user kept the existing file
    Saved,
    Failed,  // the message was shown; the old file, if any, is untouched
};

class frmMain : public QMainWindow {
    Q_OBJECT

public:
    // settings, archivers and store are the program's one record, module set
    // and settings store; they outlive the window.
    frmMain(Settings& settings, ArchiverSet& archivers, settings::SettingsStore& store, const MainWindowSeams& seams,
            QWidget* parent = nullptr);
    ~frmMain() override;

    // The window's load, with the command-line argument text. False when the
    // program is to end at once ("/U"): the window was never shown and nothing
    // was written. Closing a loaded window runs its shut-down.
    // notes are lines for the log that start-up could not tell otherwise
    // (arguments that could not be made absolute).
    bool StartUp(const QString& commandLineText, const QStringList& notes = {});
    // A request to end the program from outside (SIGTERM at logout, Ctrl-C,
    // SIGHUP): closes an open modal dialog first, then the window, as its close
    // box would. During a check run the settings and the window's keys are
    // written at once, and the window closes once the archive under way ends.
    void QuitRequested();
    // Writes the main window's keys, OldDir_In and the settings record: what
    // the exit stores, without unloading the dialogs. Also called when the
    // program must end without its close sequence (the display went away).
    void SaveState();
    bool isLoaded() const { return loaded_; }

    // The font settings to the window and its text controls, then the layout;
    // the window is hidden meanwhile and shown afterwards.
    void ApplyFont();
    // The Resize handler: lays the panels and controls out for the client area.
    void LayoutControls();

    // The help page opened by the Help menu; beside the program by default.
    void setHelpFile(const QString& path) { helpFile_ = path; }
    void ShowHelp();

    DialogSlots& dialogs() { return dialogs_; }
    settings::SettingsStore& store() { return store_; }

    // Opens the file browser at a directory, or at the process's current
    // directory when that directory cannot be shown. False when neither could
    // be shown; the browser then stays where it was, and startNotes_ says why.
    bool OpenBrowser(const QString& directory);

    // Check list building.
    void ApplyFileFilter();
    void ResetCheckList();
    void AddCheckListEntry(const QString& path);
    void UpdateCheckButtons();

    // The check run at a level (the index of the pressed check button).
    void RunCheck(InspectLevel level);
    bool isRunning() const { return running_; }
    // Read also from a module call under way, so tests can wait for a press to arrive.
    bool CancelRequested() const { return cancelRequested_; }
    void setStallTime(std::chrono::milliseconds time) { stallTime_ = time; }

    // The log.
    void CopyLog();
    void SaveLog();
    LogSaveOutcome SaveLogFile(const QString& path);

    Settings& settings() { return settings_; }
    ArchiverSet& archivers() { return archivers_; }
    const MainWindowSeams& seams() const { return seams_; }

    // Controls, for the layout, the fonts and the start-up sequence.
    platform::Panel3D* pnlDown() const { return pnlDown_; }
    platform::Panel3D* pnlLeft() const { return pnlLeft_; }
    platform::Panel3D* pnlRight() const { return pnlRight_; }
    QPushButton* btnUnall(int index) const { return btnUnall_.at(static_cast<size_t>(index)); }
    QPushButton* btnCancel() const { return btnCancel_; }
    QLabel* lblDriveIn() const { return lblDriveIn_; }
    platform::DriveList* dlbDriveIn() const { return dlbDriveIn_; }
    platform::DirectoryList* dlbDirIn() const { return dlbDirIn_; }
    platform::FileList* flbFileIn() const { return flbFileIn_; }
    QToolButton* btnOneAdd() const { return btnOneAdd_; }
    QToolButton* btnAllAdd() const { return btnAllAdd_; }
    QToolButton* btnOneDel() const { return btnOneDel_; }
    QToolButton* btnAllDel() const { return btnAllDel_; }
    QToolButton* btnDirCopy() const { return btnDirCopy_; }
    QListWidget* ltbKaitouIn() const { return ltbKaitouIn_; }
    QLabel* lblDriveOut() const { return lblDriveOut_; }
    LogList* lstExec() const { return lstExec_; }

    // Menu items. (&D)efault, (&O)ption and (&A)bout open the dialog of their
    // slot in dialogs().
    QAction* mnuExit() const { return mnuExit_; }
    QAction* mnuFont() const { return mnuFont_; }
    QMenu* mnuLog() const { return mnuLog_; }
    QAction* mnuLogCopy() const { return mnuLogCopy_; }
    QAction* mnuLogSave() const { return mnuLogSave_; }
    QAction* mnuDefault() const { return mnuDefault_; }
    QAction* mnuOption() const { return mnuOption_; }
    QAction* mnuHelp() const { return mnuHelp_; }
    QAction* mnuAbout() const { return mnuAbout_; }

signals:
    // A check run's events, raised in their order on the window's thread once
    // the window shows what they tell. entry is the check list's index at the
    // start of the run. A cancel taken after archiveBegun(n) ends the run once
    // entry n is finished: nothing after it is begun.
    void archiveBegun(int entry);
    void archiveFinished(int entry, int value);  // value: InspectArchive's 0 or 1
    // The archive under way has read nothing for the stall time (the log says so).
    void archiveTakingLong(int entry);
    // Raised when a check run has ended, after the window is unlocked.
    void checkRunFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildMenus();
    void setLocked(bool locked);
    void RequestCancel();
    void RestorePlace();
    void ShutDown();
    void Exit();

    void AddSelectedFiles();
    void AddAllFiles();
    void AddFiles(bool selectedOnly);
    void RemoveSelectedEntries();
    void RemoveAllEntries();
    void ShowEntryDirectory();

    // Beyond the buttons (check_list_input.cpp): drops, Enter and double-click
    // on a file, Delete on the check list.
    void AcceptListInput();
    bool HandleListInput(QObject* watched, QEvent* event);
    void AddDroppedPaths(const QStringList& paths);
    void AddFileOfList(int index);
    // Adds one file by the add buttons' rules; false when the limit stopped it
    // (the message was shown).
    bool AddFileByAddRules(const QString& path, platform::StoredNameLookup& lookup);
    void OnDriveChanged(const QString& drive);
    void OnDirectoryChanged(const QString& path);

    Settings& settings_;
    ArchiverSet& archivers_;
    settings::SettingsStore& store_;
    MainWindowSeams seams_;
    DialogSlots dialogs_;
    QString helpFile_;
    QStringList startNotes_;  // for the log, once start-up has emptied it
    QTextBrowser* help_ = nullptr;
    bool loaded_ = false;  // between a start-up and its shut-down
    std::atomic<bool> cancelRequested_ = false;
    bool running_ = false;
    std::function<void()> showRun_;  // during a run: shows what the engine has done
    std::chrono::milliseconds stallTime_ = kStallTime;
    bool closeAfterRun_ = false;

    QWidget* client_ = nullptr;
    platform::Panel3D* pnlDown_ = nullptr;
    platform::Panel3D* pnlLeft_ = nullptr;
    platform::Panel3D* pnlRight_ = nullptr;
    std::array<QPushButton*, 3> btnUnall_{};
    QPushButton* btnCancel_ = nullptr;
    QLabel* lblDriveIn_ = nullptr;
    platform::DriveList* dlbDriveIn_ = nullptr;
    platform::DirectoryList* dlbDirIn_ = nullptr;
    platform::FileList* flbFileIn_ = nullptr;
    QToolButton* btnOneAdd_ = nullptr;
    QToolButton* btnAllAdd_ = nullptr;
    QToolButton* btnOneDel_ = nullptr;
    QToolButton* btnAllDel_ = nullptr;
    QToolButton* btnDirCopy_ = nullptr;
    QListWidget* ltbKaitouIn_ = nullptr;
    QLabel* lblDriveOut_ = nullptr;
    LogList* lstExec_ = nullptr;

    QAction* mnuExit_ = nullptr;
    QAction* mnuFont_ = nullptr;
    QMenu* mnuLog_ = nullptr;
    QAction* mnuLogCopy_ = nullptr;
    QAction* mnuLogSave_ = nullptr;
    QAction* mnuDefault_ = nullptr;
    QAction* mnuOption_ = nullptr;
    QAction* mnuHelp_ = nullptr;
    QAction* mnuAbout_ = nullptr;
};

}  // namespace tessel
