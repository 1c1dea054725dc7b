#include "mainwindow/button_pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

namespace tessel {

namespace {

constexpr int kWidth = 32;
constexpr int kHeight = 24;

// A downward arrow (from the file list to the check list below it), centred at x.
void DownArrow(QPainter& p, double x, const QColor& colour) {
    QPolygonF arrow;
    arrow << QPointF(x - 3, 3) << QPointF(x + 3, 3) << QPointF(x + 3, 12) << QPointF(x + 8, 12) << QPointF(x, 21)
          << QPointF(x - 8, 12) << QPointF(x - 3, 12);
    p.setPen(QPen(colour.darker(150), 1));
    p.setBrush(colour);
    p.drawPolygon(arrow);
}

void Cross(QPainter& p, double x, const QColor& colour) {
    p.setPen(QPen(colour, 3.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(x - 6, 6), QPointF(x + 6, 18));
    p.drawLine(QPointF(x + 6, 6), QPointF(x - 6, 18));
}

void Folder(QPainter& p) {
    const QColor body(0xE8, 0xB8, 0x30);
    QPainterPath path;
    path.moveTo(5, 7);
    path.lineTo(12, 7);
    path.lineTo(14, 9);
    path.lineTo(27, 9);
    path.lineTo(27, 20);
    path.lineTo(5, 20);
    path.closeSubpath();
    p.setPen(QPen(body.darker(160), 1));
    p.setBrush(body);
    p.drawPath(path);
    // An arrow into the folder: "go there".
    p.setPen(QPen(QColor(0x20, 0x50, 0xB0), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(10, 14.5), QPointF(21, 14.5));
    p.drawLine(QPointF(17, 11), QPointF(21, 14.5));
    p.drawLine(QPointF(17, 18), QPointF(21, 14.5));
}

}  // namespace

QIcon PictureOf(ButtonPicture picture) {
    QPixmap pixmap(kWidth, kHeight);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor green(0x2E, 0xA0, 0x43);
    const QColor red(0xC8, 0x28, 0x28);
    switch (picture) {
        case ButtonPicture::AddOne: DownArrow(p, 16, green); break;
        case ButtonPicture::AddAll:
            DownArrow(p, 10, green);
            DownArrow(p, 22, green);
            break;
        case ButtonPicture::RemoveOne: Cross(p, 16, red); break;
        case ButtonPicture::RemoveAll:
            Cross(p, 10, red);
            Cross(p, 22, red);
            break;
        case ButtonPicture::GoToFolder: Folder(p); break;
    }
    p.end();
    return QIcon(pixmap);
}

}  // namespace tessel
