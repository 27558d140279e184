/*
 * Draws a round lamp whose colour follows a state set by window message. event() reduces the
 * message's wParam to a known state, setState() stores it and asks for a repaint, and paintEvent()
 * looks the colour up again through colourOf().
 */
#include "led_control.h"

#include <QPainter>

#include "window_message.h"
#include "zq_codes.h"

namespace zqdlg {

LedControl::LedControl(QWidget* parent, unsigned style) : QWidget(parent) { Q_UNUSED(style); }

QWidget* LedControl::create(QWidget* parent, unsigned style) { return new LedControl(parent, style); }

QColor LedControl::colourOf(int state)
{
    switch (state) {
    case zq::LampOn:
        return QColor(0, 200, 0);
    case zq::LampError:
        return QColor(230, 0, 0);
    default:
        return QColor(128, 128, 128);
    }
}

bool LedControl::event(QEvent* e)
{
    if (auto* m = zq::WindowMessageEvent::from(e)) {
        // Any wParam other than LampOn or LampError becomes LampOff, so state_ holds only known
        // values after a message.
        if (m->message == zq::MsgSetState)
            setState(m->wParam == zq::LampOn || m->wParam == zq::LampError ? int(m->wParam) : int(zq::LampOff));
        // Window messages end here even when they are not MsgSetState; QWidget::event does not see
        // them.
        return true;
    }
    return QWidget::event(e);
}

void LedControl::setState(int state)
{
    if (state == state_)
        return;
    state_ = state;
    update();
}

void LedControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A 21 by 31 control gives side 20 and a lamp at (0.5, 5.5); the half-pixel inset below leaves
    // room for the pen's width.
    const int side = qMin(width(), height()) - 1;
    const QRectF lamp((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    p.setPen(QPen(QColor(48, 48, 48), 1));
    p.setBrush(colourOf(state_));
    p.drawEllipse(lamp.adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace zqdlg
