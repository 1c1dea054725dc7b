#include "platform/twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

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

void SetGeometryTwips(QWidget* widget, const QRect& twips) {
    const double dx = widget->logicalDpiX();
    const double dy = widget->logicalDpiY();
    widget->setGeometry(TwipsToPixels(twips.x(), dx), TwipsToPixels(twips.y(), dy), TwipsToPixels(twips.width(), dx),
                        TwipsToPixels(twips.height(), dy));
}

QRect GeometryTwips(const QWidget* widget) {
    const double dx = widget->logicalDpiX();
    const double dy = widget->logicalDpiY();
    const QRect g = widget->geometry();
    return QRect(PixelsToTwips(g.x(), dx), PixelsToTwips(g.y(), dy), PixelsToTwips(g.width(), dx),
                 PixelsToTwips(g.height(), dy));
}

}  // namespace tessel::platform
