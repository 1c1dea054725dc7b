// Starts the program: the settings record, the archiver modules and the main window.
#include <QApplication>
#include <QDir>

#include "check/archiver.h"
#include "check/settings_record.h"
#include "mainwindow/frm_main.h"
#include "platform/module_library.h"
#include "platform/qt_dialogs.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    tessel::Settings settings = tessel::DefaultSettings(QDir::currentPath());
    tessel::ArchiverSet archivers;
    tessel::ProbeArchivers(settings, archivers, tessel::platform::SystemDirectory());

    tessel::platform::QtMessageBoxes messages;
    tessel::platform::QtSaveFileDialog saveDialog;
    tessel::platform::QtClipboard clipboard;
    tessel::frmMain window(settings, archivers, {messages, saveDialog, clipboard});
    messages.setParent(&window);
    saveDialog.setParent(&window);

    window.OpenBrowser(settings.Dir_In);
    window.ApplyFileFilter();
    window.show();
    return app.exec();
}
