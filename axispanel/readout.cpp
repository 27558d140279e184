#include "readout.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace panel {

Readout::Readout(const QString& text, QWidget* parent) : QLabel(text, parent) {}

QFont Readout::shownFont() const
{
    QFont f = font();
    const int width = contentsRect().width();
    for (int size = f.pixelSize(); size >= MinimumPixelSize; --size) {
        f.setPixelSize(size);
        if (QFontMetrics(f).horizontalAdvance(text()) <= width)
            return f;
    }
    return font();  // cut in the form's font, where the ellipsis is plain to see
}

QString Readout::shownText() const
{
    return QFontMetrics(shownFont()).elidedText(text(), Qt::ElideRight, contentsRect().width());
}

bool Readout::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        if (shownText() != text())
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(e);
}

void Readout::paintEvent(QPaintEvent*)
{
    // Right-aligned on the baseline of the form's font, so a smaller font
    // stands on the same line as its neighbours.
    QPainter p(this);
    const QFont shown = shownFont();
    const QString text = shownText();
    const QRect box = contentsRect();
    p.setFont(shown);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(box.right() + 1 - QFontMetrics(shown).horizontalAdvance(text), box.top() + QFontMetrics(font()).ascent(), text);
}

}  // namespace panel
