// A joystick on screen for machines without one: an SDL virtual joystick (two
// axes, two buttons) driven by a small "Virtual Joystick" window. The program
// reads it like any other joystick.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

class QPushButton;

struct _SDL_Joystick;

namespace stickjog {

// ZQJOY_VIRTUAL: "1" attaches always, "auto" only when no physical joystick
// is present; anything else, or unset, does nothing. Call before the first
// joystick check. True when a virtual joystick is attached.
bool AttachVirtualJoystickIfRequested();
// Attaches one regardless of the environment (once per run).
bool AttachVirtualJoystick();
// SDL's device index of the attached virtual joystick, or -1.
int VirtualJoystickDeviceIndex();

// Shows the window beside the dialog, or a new one there after it was
// closed, or brings it forward when it is open; nothing without an attached
// virtual joystick. The main dialog's ShowPadKey calls it again.
void ShowVirtualJoystickWindow(QWidget* besideDialog);

// The square pad: drag the knob with the mouse or hold the arrow keys; it
// springs back to the centre when let go, unless held. Whatever takes the
// pointer or the focus during a drag (a popup, a dialog, the window hidden)
// lets go of it too: a stick nobody holds stands at the centre.
class VirtualJoystickPad : public QWidget {
    Q_OBJECT
public:
    explicit VirtualJoystickPad(QWidget* parent = nullptr);

    // Knob deflection, -1 (left, up) to 1 (right, down) on each axis.
    QPointF knob() const { return knob_; }
    QSize sizeHint() const override { return {160, 160}; }

    // Held, the knob stays where it was let go (so a corner can be kept
    // while a prompt is answered); releasing the hold centres it.
    bool held() const { return held_; }
    void setHeld(bool on);
    bool dragging() const { return dragging_; }

    // Ends a drag and the arrow keys: the knob goes back to the centre unless
    // held.
    void letGo();

signals:
    void knobMoved(QPointF knob);
    void heldChanged(bool held);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    QRectF field() const;
    QPointF centre() const;
    qreal knobRadius() const;
    qreal travel() const;  // of the knob's centre from the pad's centre
    void setKnob(QPointF knob);
    void followMouse(QPointF position);
    void followKeys();
    void checkDragStillOurs();

    QPointF knob_{0, 0};
    bool dragging_ = false;
    bool held_ = false;
    int keys_ = 0;  // arrow keys held
    QTimer* dragWatch_;
    QList<QPointer<QWindow>> modalsAtPress_;
};

// The window: the pad, buttons 1 and 2 (each down while pressed) and the Hold
// switch. It stands for a device, so it stays usable while the program's
// modal dialogs and prompts are open, but takes no focus from them and moves
// out of their way.
class VirtualJoystickWindow : public QWidget {
    Q_OBJECT
public:
    VirtualJoystickWindow(_SDL_Joystick* joystick, QWidget* parent);

    VirtualJoystickPad* pad() const { return pad_; }

protected:
    bool event(QEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void setButton(int button, bool down);
    void releaseButtons();

    _SDL_Joystick* joystick_;
    VirtualJoystickPad* pad_;
    QPushButton* buttons_[2] = {};
};

// Axis value of a knob deflection: -1 gives -32768, 0 gives 0, 1 gives 32767.
int VirtualAxisValue(double deflection);

}  // namespace stickjog
