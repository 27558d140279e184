/*
 * Paints a 10 by 10 pixel disc in the current colour, grey until setColor() gives another.
 */
#include "lamp.h"

#include <QPainter>

#include "form_style.h"

namespace panel {

Lamp::Lamp(QWidget* parent, const char* name, int left, int top) : QWidget(parent), color_(Grey)
{
    setObjectName(QString::fromLatin1(name));
    setGeometry(left, top, 10, 10);
}

void Lamp::setColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    update();
}

void Lamp::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(color_);
    // The half-pixel inset keeps the 1-pixel outline inside the widget: the ellipse runs from 0.5
    // to 9.5.
    painter.drawEllipse(QRectF(0.5, 0.5, width() - 1.0, height() - 1.0));
}

}  // namespace panel
