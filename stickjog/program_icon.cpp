/*
 * Paints one picture at three pixel sizes and collects them in a single icon, from which Qt can
 * choose the size that suits each use.
 */
#include "program_icon.h"

#include <QPainter>
#include <QPixmap>

namespace stickjog {

QIcon ProgramIcon()
{
    // Drawn on a 64-unit grid like desktop/stickjog.svg: the plot with its
    // crosshair behind a joystick.
    QIcon icon;
    for (int size : {16, 32, 64}) {
        QPixmap pixmap(size, size);
        // A new pixmap has undefined contents; clearing it keeps the area outside the rounded
        // corners transparent.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // All coordinates below are in grid units: at size 16 the factor is 0.25, so the 60-unit
        // square becomes 15 pixels wide.
        p.scale(size / 64.0, size / 64.0);
        p.setPen(QPen(QColor(0x40, 0x40, 0x40), 2));
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(2, 2, 60, 60), 6, 6);
        p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
        p.drawLine(QPointF(32, 8), QPointF(32, 56));
        p.drawLine(QPointF(8, 32), QPointF(56, 32));
        p.fillRect(QRectF(40, 20, 2, 12), Qt::white);
        p.fillRect(QRectF(35, 25, 12, 2), Qt::white);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x60, 0x60, 0x60));
        p.drawEllipse(QPointF(24, 50), 14, 5);
        p.setPen(QPen(QColor(0xc0, 0xc0, 0xc0), 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(24, 50), QPointF(30, 30));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xd0, 0x20, 0x20));
        p.drawEllipse(QPointF(30, 28), 6, 6);
        // Painting has to finish before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace stickjog
