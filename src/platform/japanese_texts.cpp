#include "platform/japanese_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tessel::platform {

bool UseJapaneseQtTexts() {
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    // Loaded by its name, not by the system's language, which may be anything.
    static QTranslator qtbase;
    static const bool loaded =
        qtbase.load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(&qtbase);
    return loaded;
}

}  // namespace tessel::platform
