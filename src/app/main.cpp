// Placeholder until the main window lands: shows that the program starts and
// which archiver modules it found.
#include <QApplication>
#include <QDir>
#include <QLabel>

#include "check/archiver.h"
#include "platform/module_library.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    tessel::Settings settings = tessel::DefaultSettings(QDir::currentPath());
    tessel::ArchiverSet archivers;
    tessel::ProbeArchivers(settings, archivers, tessel::platform::SystemDirectory());
    QString text = QStringLiteral("Tesselvar\n");
    for (tessel::Format f : tessel::kAllFormats) {
        const auto& info = tessel::InfoOf(f);
        text += QString::fromLatin1(info.moduleFile) + QStringLiteral(": ") +
                (tessel::OptionOf(settings, f).Available ? QString::number(tessel::OptionOf(settings, f).Version)
                                                         : QStringLiteral("-")) +
                QLatin1Char('\n');
    }
    QLabel label(text);
    label.setWindowTitle(QStringLiteral("Tesselvar"));
    label.show();
    return app.exec();
}
