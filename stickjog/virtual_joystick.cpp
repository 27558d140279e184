/*
 * Offers an on-screen stick that the rest of the program sees as an ordinary SDL joystick.
 * AttachVirtualJoystick creates the device and keeps it open in attachedJoystick; only then does
 * ShowVirtualJoystickWindow have anything to show. In the window, mouse and arrow keys move the
 * pad's knob through setKnob, whose knobMoved signal carries the position to VirtualAxisValue and
 * on to the two SDL axes. The push buttons go to SDL through setButton. Since the device outlives
 * the window, hiding the window recentres the stick and releases the buttons.
 */
#include "virtual_joystick.h"

#include "unblocked_window.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <SDL.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace stickjog {
namespace {

// One bit for each arrow, so several held keys fit in one int: Left with Up is 5.
enum : int { KeyLeft = 1, KeyRight = 2, KeyUp = 4, KeyDown = 8 };

// Device indexes shift as joysticks come and go, while the instance ID stays the same, so the ID
// is what gets remembered.
SDL_JoystickID attachedInstance = -1;
SDL_Joystick* attachedJoystick = nullptr;

// The joystick subsystem must be running, or SDL reports no devices at all.
int physicalJoystickCount()
{
    int count = 0;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (!SDL_JoystickIsVirtual(i))
            ++count;
    return count;
}

int arrowBit(int key)
{
    switch (key) {
    case Qt::Key_Left: return KeyLeft;
    case Qt::Key_Right: return KeyRight;
    case Qt::Key_Up: return KeyUp;
    case Qt::Key_Down: return KeyDown;
    default: return 0;
    }
}

}  // namespace

// Spreads -1 to 1 over the full signed 16-bit range, which has one more step below zero than
// above. The rounding makes the centre exact: 0 gives 32767.5, rounded to 32768, less 32768 is 0.
// Likewise 0.5 gives 16383 and -0.5 gives -16384.
int VirtualAxisValue(double deflection)
{
    // NaN fails every comparison, so the negated test catches it before lround, whose result for
    // NaN is unspecified; it comes out as -32768.
    if (!(deflection > -1))  // NaN too
        return deflection > 0 ? 32767 : -32768;
    if (deflection >= 1)
        return 32767;
    return static_cast<int>(std::lround((deflection + 1) / 2 * 65535)) - 32768;
}

bool AttachVirtualJoystick()
{
    if (attachedJoystick)
        return true;
    // The hint must be set before the subsystem starts, as SDL looks at it during start-up.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl+C must still end the program
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
        return false;
    // Two axes, two buttons and no hats; the axis and button numbers used by the window below
    // depend on this.
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 2, 0);
    if (index < 0)
        return false;
    // Kept open for the whole run: closing it would let SDL forget the values.
    attachedJoystick = SDL_JoystickOpen(index);
    // Without the detach, a device that nobody can move would stay in SDL's list.
    if (!attachedJoystick) {
        SDL_JoystickDetachVirtual(index);
        return false;
    }
    attachedInstance = SDL_JoystickInstanceID(attachedJoystick);
    SDL_JoystickSetVirtualAxis(attachedJoystick, 0, 0);
    SDL_JoystickSetVirtualAxis(attachedJoystick, 1, 0);
    return true;
}

// With ZQJOY_VIRTUAL set to 1 the joystick is attached regardless of other devices; with auto,
// only when no physical one is found. Unset or any other value attaches nothing.
bool AttachVirtualJoystickIfRequested()
{
    const char* mode = std::getenv("ZQJOY_VIRTUAL");
    if (!mode)
        return false;
    if (std::strcmp(mode, "1") == 0)
        return AttachVirtualJoystick();
    if (std::strcmp(mode, "auto") == 0) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
            return false;
        bool physical = physicalJoystickCount() > 0;
        bool attached = !physical && AttachVirtualJoystick();
        // Starting from zero, the subsystem's count goes 1, 2, 1 when a joystick is attached here
        // and 1, 0 when not, so a mere look for devices does not leave SDL running.
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);  // an attached joystick took a reference of its own
        return attached;
    }
    return false;
}

// The index is searched for at each call and should not be stored, since plugging in or removing a
// device can change it. -1 means not attached or no longer listed.
int VirtualJoystickDeviceIndex()
{
    if (!attachedJoystick)
        return -1;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == attachedInstance)
            return i;
    return -1;
}

void ShowVirtualJoystickWindow(QWidget* besideDialog)
{
    // The QPointer turns null when the window deletes itself on closing, which is how the next
    // call knows to build a new one.
    static QPointer<VirtualJoystickWindow> window;
    if (!attachedJoystick)
        return;
    if (window) {
        window->showNormal();
        window->raise();
        return;
    }
    // Closed, it is gone (and let go of the stick); a new one takes its place.
    window = new VirtualJoystickWindow(attachedJoystick, besideDialog);
    if (besideDialog) {
        // The frame includes the title bar and borders, so the two windows line up by their outer
        // edges.
        QRect frame = besideDialog->frameGeometry();
        window->move(frame.right() + 12, frame.top());
    }
    window->show();
}

// --- pad

namespace {

const QColor HeldColour(245, 175, 20);
const QColor HeldKnobColour(255, 210, 70);

// Modal windows on screen now: one that was not there when a drag began has
// taken the operator's attention.
QList<QWindow*> openModalWindows()
{
    QList<QWindow*> modal;
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->isVisible() && w->modality() != Qt::NonModal)
            modal.append(w);
    return modal;
}

}  // namespace

VirtualJoystickPad::VirtualJoystickPad(QWidget* parent) : QWidget(parent), dragWatch_(new QTimer(this))
{
    setObjectName(QStringLiteral("VirtualJoystickPad"));
    // The arrow keys and Space reach the pad only while it has the focus, which it can take by
    // click or by Tab.
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(120, 120);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(QStringLiteral("Drag the knob, or hold the arrow keys.\nHold (or Space) keeps the stick where it is."));
    // Not every loss of the pointer is announced to the pad (a popup's grab,
    // a release that went elsewhere): a drag checks while it lasts.
    dragWatch_->setInterval(40);
    connect(dragWatch_, &QTimer::timeout, this, [this] { checkDragStillOurs(); });
    // The focus can change with no drag under way; checkDragStillOurs then merely stops the timer.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this] { checkDragStillOurs(); });
}

// The largest centred square that fits, less one pixel. A pad of 120 by 120 has a side of 119, a
// knob radius of 11.9 and a travel of 47.6.
QRectF VirtualJoystickPad::field() const
{
    const qreal side = std::min(width(), height()) - 1;
    return QRectF(width() / 2 - side / 2, height() / 2 - side / 2, side, side);
}

QPointF VirtualJoystickPad::centre() const { return QPointF(width() / 2, height() / 2); }

qreal VirtualJoystickPad::knobRadius() const { return field().width() / 10; }

// The radius is taken off so that the knob at full deflection touches the edge of the field
// without crossing it.
qreal VirtualJoystickPad::travel() const { return field().width() / 2 - knobRadius(); }

// Mouse, keys and recentring all come through here, so the range and the signal are handled in one
// place. Each axis is clamped by itself, which lets the knob reach the corners, such as (1, 1). An
// unchanged position emits nothing.
void VirtualJoystickPad::setKnob(QPointF knob)
{
    knob = QPointF(std::clamp(knob.x(), -1.0, 1.0), std::clamp(knob.y(), -1.0, 1.0));
    if (knob == knob_)
        return;
    knob_ = knob;
    update();
    emit knobMoved(knob_);
}

void VirtualJoystickPad::setHeld(bool on)
{
    // This return also ends the round trip with the Hold button, whose toggled signal calls back
    // here after heldChanged.
    if (on == held_)
        return;
    held_ = on;
    // Ending the hold recentres the knob only when neither the mouse nor an arrow key is still
    // steering it.
    if (!held_ && !dragging_ && !keys_)
        setKnob(QPointF(0, 0));
    update();
    emit heldChanged(held_);
}

// Ends a drag and forgets the pressed keys together. The knob springs back to the centre unless it
// is held, in which case it stays where it is.
void VirtualJoystickPad::letGo()
{
    const bool wasActive = dragging_ || keys_;
    dragging_ = false;
    keys_ = 0;
    modalsAtPress_.clear();
    dragWatch_->stop();
    if (!held_)
        setKnob(QPointF(0, 0));
    // The knob's colour depends on being active, so a repaint is needed even when setKnob found
    // the position unchanged.
    if (wasActive)
        update();
}

void VirtualJoystickPad::checkDragStillOurs()
{
    if (!dragging_) {
        dragWatch_->stop();
        return;
    }
    bool lost = !(QGuiApplication::mouseButtons() & Qt::LeftButton) || QApplication::activePopupWidget() || !isVisible();
    // Modal windows that were already open at the press do not end the drag; only a newly opened
    // one does.
    for (QWindow* w : openModalWindows())
        if (!modalsAtPress_.contains(w))
            lost = true;
    if (lost)
        letGo();
}

void VirtualJoystickPad::followMouse(QPointF position)
{
    // The knob's centre follows the pointer; beyond its travel it stays at the edge.
    const qreal t = travel();
    // A pad too small to have any travel would otherwise lead to a division by zero.
    if (t <= 0)
        return;
    // With a travel of 47.6, a pointer 23.8 right of the centre gives 0.5; one 95.2 away gives 2,
    // which setKnob cuts to 1.
    setKnob((position - centre()) / t);
}

// Opposite arrows cancel out, and two neighbouring ones give a full diagonal: Right with Up is (1,
// -1). Down is positive, as in widget coordinates.
void VirtualJoystickPad::followKeys()
{
    const qreal x = ((keys_ & KeyRight) ? 1 : 0) - ((keys_ & KeyLeft) ? 1 : 0);
    const qreal y = ((keys_ & KeyDown) ? 1 : 0) - ((keys_ & KeyUp) ? 1 : 0);
    setKnob(QPointF(x, y));
}

bool VirtualJoystickPad::event(QEvent* e)
{
    // Not WindowBlocked: the window is blocked for a moment whenever a modal
    // window opens, before it is let through again.
    if (e->type() == QEvent::UngrabMouse)
        letGo();
    return QWidget::event(e);
}

void VirtualJoystickPad::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    dragging_ = true;
    const QList<QWindow*> modal = openModalWindows();
    // QPointers are kept because a modal window may be destroyed during the drag; a plain pointer
    // could then match a new window at the same address.
    modalsAtPress_ = QList<QPointer<QWindow>>(modal.begin(), modal.end());
    dragWatch_->start();
    // The knob jumps to the pointer at once, without waiting for a move.
    followMouse(e->position());
}

void VirtualJoystickPad::mouseMoveEvent(QMouseEvent* e)
{
    // After letGo has ended a drag, moves are ignored even if the button is still down, until a
    // new press.
    if (dragging_)
        followMouse(e->position());
}

void VirtualJoystickPad::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !dragging_)
        return;
    letGo();
}

void VirtualJoystickPad::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Space) {
        // Auto-repeat is skipped, or keeping Space down would switch the hold on and off.
        if (!e->isAutoRepeat())
            setHeld(!held_);
        return;
    }
    int bit = arrowBit(e->key());
    if (!bit)
        return QWidget::keyPressEvent(e);
    if (!e->isAutoRepeat()) {
        keys_ |= bit;
        followKeys();
    }
}

void VirtualJoystickPad::keyReleaseEvent(QKeyEvent* e)
{
    int bit = arrowBit(e->key());
    if (!bit)
        return QWidget::keyReleaseEvent(e);
    if (e->isAutoRepeat())
        return;
    keys_ &= ~bit;
    // While held, releasing keys does not move the knob: press Right and Up, release both, and it
    // stays at (1, -1).
    if (!held_)
        followKeys();
    else if (!keys_)
        update();
}

// A held knob survives the loss of focus, because letGo recentres only when the hold is off.
void VirtualJoystickPad::focusOutEvent(QFocusEvent* e)
{
    // Keys released elsewhere never reach us, and whatever took the focus
    // has the operator's attention now.
    letGo();
    QWidget::focusOutEvent(e);
}

void VirtualJoystickPad::hideEvent(QHideEvent* e)
{
    // Out of sight nobody holds it.
    setHeld(false);
    // During a drag setHeld leaves the knob where it is; with the hold now off, this call
    // recentres it, and the axes follow.
    letGo();
    QWidget::hideEvent(e);
}

void VirtualJoystickPad::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF f = field();
    p.fillRect(rect(), palette().window());
    if (held_)
        p.setPen(QPen(HeldColour, 3));
    else
        p.setPen(QPen(hasFocus() ? palette().highlight().color() : palette().mid().color(), 1));
    p.setBrush(QColor(40, 44, 52));
    p.drawRoundedRect(f.adjusted(1, 1, -1, -1), 8, 8);
    p.setPen(QPen(QColor(90, 96, 110), 1, Qt::DashLine));
    p.drawLine(QPointF(centre().x(), f.top() + 6), QPointF(centre().x(), f.bottom() - 6));
    p.drawLine(QPointF(f.left() + 6, centre().y()), QPointF(f.right() - 6, centre().y()));
    // With the knob at (0.5, 0.5), lower right, the word goes to the upper left.
    if (held_) {
        p.setPen(HeldColour);
        QFont bold = font();
        bold.setBold(true);
        p.setFont(bold);
        // In the corner away from the knob, where it stays readable.
        const Qt::Alignment side = (knob_.x() > 0 ? Qt::AlignLeft : Qt::AlignRight) |
                                   (knob_.y() > 0 ? Qt::AlignTop : Qt::AlignBottom);
        p.drawText(f.adjusted(8, 4, -8, -4), side, QStringLiteral("HELD"));
    }
    const qreal radius = knobRadius();
    const QPointF knobCentre = centre() + knob_ * travel();
    p.setPen(QPen(QColor(20, 20, 20), 1));
    // The held colour takes precedence over the colour for a drag or pressed keys.
    p.setBrush(held_ ? HeldKnobColour : dragging_ || keys_ ? QColor(230, 90, 60) : QColor(200, 200, 200));
    p.drawEllipse(knobCentre, radius, radius);
}

// --- window

VirtualJoystickWindow::VirtualJoystickWindow(SDL_Joystick* joystick, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), joystick_(joystick)
{
    setObjectName(QStringLiteral("VirtualJoystickWindow"));
    setWindowTitle(QStringLiteral("Virtual Joystick"));
    setAttribute(Qt::WA_DeleteOnClose);

    pad_ = new VirtualJoystickPad(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pad_, 0, Qt::AlignHCenter);
    auto* buttons = new QHBoxLayout;
    for (int button = 0; button < 2; ++button) {
        auto* b = new QPushButton(QStringLiteral("Button %1").arg(button + 1), this);
        b->setObjectName(QStringLiteral("VirtualJoystickButton%1").arg(button + 1));
        b->setFocusPolicy(Qt::NoFocus);  // the pad keeps the arrow keys
        // pressed and released are used, not clicked, so the joystick button stays down for as
        // long as the mouse holds it.
        connect(b, &QPushButton::pressed, this, [this, button] { setButton(button, true); });
        connect(b, &QPushButton::released, this, [this, button] { setButton(button, false); });
        buttons->addWidget(b);
        buttons_[button] = b;
    }
    layout->addLayout(buttons);
    auto* hold = new QPushButton(QStringLiteral("Hold"), this);
    hold->setObjectName(QStringLiteral("VirtualJoystickHold"));
    hold->setCheckable(true);
    hold->setFocusPolicy(Qt::NoFocus);
    hold->setToolTip(QStringLiteral("Keep the stick where it is let go; click again to release it"));
    // The button and the pad keep each other in step: a click sets the hold, and Space or hiding
    // the pad updates the button. The loop ends because both setHeld and setChecked do nothing
    // when the value is unchanged.
    connect(hold, &QPushButton::toggled, pad_, &VirtualJoystickPad::setHeld);
    connect(pad_, &VirtualJoystickPad::heldChanged, hold, [hold](bool held) {
        hold->setChecked(held);
        hold->setText(held ? QStringLiteral("Release hold") : QStringLiteral("Hold"));
    });
    layout->addWidget(hold);
    connect(pad_, &VirtualJoystickPad::knobMoved, this, [this](QPointF knob) {
        if (!joystick_)
            return;
        // Both axes are sent on every move. Knob (0, -1), fully up, gives 0 on axis 0 and -32768
        // on axis 1; the values always fit in Sint16.
        SDL_JoystickSetVirtualAxis(joystick_, 0, static_cast<Sint16>(VirtualAxisValue(knob.x())));
        SDL_JoystickSetVirtualAxis(joystick_, 1, static_cast<Sint16>(VirtualAxisValue(knob.y())));
    });
    // Wide enough for the whole title beside the frame's close button.
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    setMinimumWidth(QFontMetrics(titleFont).horizontalAdvance(windowTitle()) + 96);
    pad_->setFocus();
    // Set up before the window is first shown, because the native window handle is picked up at
    // the Show event.
    KeepUsableOverModalWindows(this, StandAside);
}

bool VirtualJoystickWindow::event(QEvent* e)
{
    // The release of a mouse button may go to another window after this one loses activation,
    // which would leave the joystick button stuck down.
    if (e->type() == QEvent::WindowDeactivate)
        releaseButtons();
    return QWidget::event(e);
}

// Closing hides the window as well, so this also frees the buttons before the window is deleted.
void VirtualJoystickWindow::hideEvent(QHideEvent* e)
{
    releaseButtons();
    QWidget::hideEvent(e);
}

void VirtualJoystickWindow::releaseButtons()
{
    for (int button = 0; button < 2; ++button) {
        if (buttons_[button] && buttons_[button]->isDown()) {
            buttons_[button]->setDown(false);
            // setDown does not emit released, so SDL has to be told separately.
            setButton(button, false);
        }
    }
}

// Buttons count from 0 here and in SDL, though their labels start at 1.
void VirtualJoystickWindow::setButton(int button, bool down)
{
    if (joystick_)
        SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0);
}

}  // namespace stickjog
