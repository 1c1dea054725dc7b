#include "platform/twips.h"

#include <QWidget>

namespace tessel::platform {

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
