#include "platform/twips.h"

#include <QGuiApplication>
#include <QScreen>

namespace tessel::platform {

double ScreenLogicalDpi() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            double dpi = screen->logicalDotsPerInchY();
            if (dpi > 0) return dpi;
        }
    }
    return 96.0;
}

}  // namespace tessel::platform
