// Starts the program: the main window's load runs with the command line, and
// the program ends when the window closes.
#include <QApplication>
#include <QIcon>

#include <cstdlib>

#include "about/program_icon.h"

#include "check/archiver.h"
#include "check/settings_record.h"
#include "mainwindow/command_line.h"
#include "mainwindow/frm_main.h"
#include "platform/font_dialog.h"
#include "platform/file_lookup.h"
#include "platform/fonts.h"
#include "platform/heap_reuse.h"
#include "platform/japanese_texts.h"
#include "platform/qt_dialogs.h"
#include "platform/quit_signals.h"
#include "platform/working_directory.h"
#include "settings/settings_store.h"

namespace {

// The window whose state is written when the program must end without its
// close sequence.
tessel::frmMain* g_window = nullptr;

void SaveOnForcedExit() {
    // Qt ends the process with exit() when the display connection breaks: the
    // settings and the window's keys as they are at that moment are kept.
    if (g_window != nullptr && g_window->isLoaded()) g_window->SaveState();
}

}  // namespace

int main(int argc, char** argv) {
    tessel::platform::KeepHeapForReuse();
    QApplication app(argc, argv);
    // The program speaks Japanese only, so Qt's own texts are Japanese whatever the locale.
    tessel::platform::UseJapaneseQtTexts();
    QApplication::setWindowIcon(QIcon(tessel::about::ProgramIcon(64)));
    tessel::platform::InstallFaceSubstitutes();

    // The defaults name the working directory; one without a name is used as ".", never as "/".
    tessel::Settings settings = tessel::DefaultSettings(tessel::platform::WorkingDirectoryOrDot());
    tessel::ArchiverSet archivers;
    tessel::settings::SettingsStore store;
    tessel::platform::QtMessageBoxes messages;
    tessel::platform::QtSaveFileDialog saveDialog;
    tessel::platform::QtClipboard clipboard;
    tessel::platform::QtFontDialog fontDialog;
    tessel::frmMain window(settings, archivers, store, {messages, saveDialog, clipboard, fontDialog});
    messages.setParent(&window);
    saveDialog.setParent(&window);
    fontDialog.setParent(&window);

    // The arguments by their bytes (Qt has taken its own options out of argv).
    QStringList notes;
    const QStringList arguments = tessel::ArgumentsFromArgv(argc, argv, &notes);
    // A logout, Ctrl-C or a closed terminal closes the window as its close box
    // would, so the settings are saved as at any other exit.
    tessel::platform::QuitSignals quitSignals([&window] { window.QuitRequested(); });
    if (!window.StartUp(tessel::CommandLineText(arguments), notes)) return 0;
    g_window = &window;
    std::atexit(SaveOnForcedExit);
    const int status = QApplication::exec();
    g_window = nullptr;
    return status;
}
