#include "readout_control.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include "window_message.h"
#include "zq_codes.h"

namespace zqdlg {

ReadoutControl::ReadoutControl(QWidget* parent, unsigned style) : QWidget(parent)
{
    Q_UNUSED(style);  // the template's bits ask for what this control always is
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QWidget* ReadoutControl::create(QWidget* parent, unsigned style) { return new ReadoutControl(parent, style); }

bool ReadoutControl::event(QEvent* e)
{
    if (auto* m = zq::WindowMessageEvent::from(e)) {
        if (m->message == zq::MsgSetText) {
            const char* text = reinterpret_cast<const char*>(m->lParam);
            setText(text ? QString::fromLocal8Bit(text) : QString());
            m->result = 1;
        }
        return true;
    }
    if (e->type() == QEvent::ToolTip) {
        if (shownText() != text_)
            QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), text_, this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}

void ReadoutControl::setText(const QString& text)
{
    // Called on every timer tick; an unchanged value must not cost a paint.
    if (text == text_)
        return;
    text_ = text;
    update();
}

void ReadoutControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(16, 24, 16));
    p.setPen(QColor(64, 64, 64));
    p.drawRect(rect().adjusted(0, 0, -1, -1));

    p.setFont(shownFont());
    p.setPen(QColor(80, 255, 80));
    p.drawText(textRect(), Qt::AlignRight | Qt::AlignVCenter, shownText());
}

QFont ReadoutControl::shownFont() const
{
    QFont f("DejaVu Sans Mono");
    f.setStyleHint(QFont::Monospace);
    // Scaled to the control's height, smaller only when the text needs it; a
    // text that fits no legible size is cut at full size, where the ellipsis
    // is plain to see.
    const int design = qMax(MinimumPixelSize, height() * 3 / 4);
    const int width = textRect().width();
    for (int size = design; size >= MinimumPixelSize; --size) {
        f.setPixelSize(size);
        if (QFontMetrics(f).horizontalAdvance(text_) <= width)
            return f;
    }
    f.setPixelSize(design);
    return f;
}

QString ReadoutControl::shownText() const
{
    return QFontMetrics(shownFont()).elidedText(text_, Qt::ElideRight, textRect().width());
}

}  // namespace zqdlg
