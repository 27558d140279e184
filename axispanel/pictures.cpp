/*
 * Draws each icon at run time on a transparent pixmap of fixed size. A QGuiApplication must exist
 * first, since QPixmap needs one.
 */
#include "pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "form_style.h"

namespace panel {

namespace {
template <typename Draw>
QIcon drawn(int size, Draw draw)
{
    QPixmap pixmap(size, size);
    // A new pixmap holds undefined pixels, so it has to be cleared before the drawing.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return QIcon(pixmap);
}
}  // namespace

QIcon checkMarkPicture()
{
    return drawn(16, [](QPainter& p) {
        p.setPen(QPen(QColor(0, 128, 0), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath path;
        // With the 2.5 pen the stroke reaches from x 1.25 to 14.75, inside the 16 pixels.
        path.moveTo(2.5, 8.5);
        path.lineTo(6.5, 12.5);
        path.lineTo(13.5, 3.5);
        p.drawPath(path);
    });
}

QIcon crossPicture()
{
    return drawn(16, [](QPainter& p) {
        p.setPen(QPen(QColor(192, 0, 0), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
    });
}

QIcon programIcon()
{
    return drawn(32, [](QPainter& p) {
        p.setPen(QPen(Qt::black, 1.5));
        p.setBrush(QColor(40, 40, 40));
        p.drawEllipse(QRectF(2, 2, 28, 28));
        p.setBrush(Lime);
        // Both circles are centred on 16,16; the short line from y 5 to 9 lies between the inner
        // circle's top at 11 and the rim at 2.
        p.drawEllipse(QRectF(11, 11, 10, 10));
        p.setPen(QPen(Lime, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(16, 5), QPointF(16, 9));
    });
}

}  // namespace panel
