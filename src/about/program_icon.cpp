#include "about/program_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace tessel::about {

QPixmap ProgramIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);

    // Three archive boxes, one on the other.
    const QColor fills[] = {QColor(0x4a, 0x7e, 0xc9), QColor(0xd9, 0x8b, 0x2b), QColor(0x5a, 0xa6, 0x4e)};
    for (int i = 0; i < 3; ++i) {
        QRectF box(3, 19 - i * 7, 20, 7);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(fills[i]);
        p.drawRect(box);
        p.drawLine(QPointF(box.left() + 8, box.top()), QPointF(box.left() + 8, box.bottom()));  // the band
    }
    // The check mark of a passed test.
    QPainterPath tick;
    tick.moveTo(17, 15);
    tick.lineTo(22, 22);
    tick.lineTo(30, 5);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xd0, 0x10, 0x10), 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(tick);
    return pixmap;
}

}  // namespace tessel::about
