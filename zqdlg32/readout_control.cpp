#include "readout_control.h"

#include <QPainter>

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

    QFont f("DejaVu Sans Mono");
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(qMax(6, height() * 3 / 4));
    p.setFont(f);
    p.setPen(QColor(80, 255, 80));
    p.drawText(rect().adjusted(2, 0, -3, 0), Qt::AlignRight | Qt::AlignVCenter, text_);
}

}  // namespace zqdlg
