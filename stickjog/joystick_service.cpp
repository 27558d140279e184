#include "joystick_service.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <SDL.h>
#include <algorithm>
#include <cstring>

#include "virtual_joystick.h"
#include "window_message.h"

namespace stickjog {
namespace {

constexpr unsigned MaxJoysticks = 16;

struct Service {
    bool tried = false;
    bool running = false;
    bool failForTesting = false;
    SDL_Joystick* joy1 = nullptr;
    // Joystick 1 is one device. Once it has gone, only that device plugged in
    // again (same make and model, attached after it went) takes its place;
    // any other waits for JoyChooseJoystick1.
    bool lost = false;
    SDL_JoystickGUID lostGuid{};
    SDL_JoystickID seenUpTo = -1;  // highest instance present at the last look
};

Service& service()
{
    static Service s;
    return s;
}

bool started()
{
    Service& s = service();
    if (s.failForTesting)
        return false;
    if (!s.tried) {
        s.tried = true;
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        s.running = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
        if (s.running)
            SDL_JoystickEventState(SDL_IGNORE);  // we poll; nothing piles up in SDL's queue
    }
    return s.running;
}

bool sameGuid(const SDL_JoystickGUID& a, const SDL_JoystickGUID& b)
{
    return std::memcmp(a.data, b.data, sizeof a.data) == 0;
}

// The device to take as joystick 1, or -1.
int chooseJoystick1(const Service& s)
{
    const int count = SDL_NumJoysticks();
    if (!s.lost) {
        // The on-screen joystick, when the operator asked for one, is joystick
        // 1 even beside a physical one.
        int virtualIndex = VirtualJoystickDeviceIndex();
        return virtualIndex >= 0 ? virtualIndex : count > 0 ? 0 : -1;
    }
    for (int i = 0; i < count; ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) > s.seenUpTo && sameGuid(SDL_JoystickGetDeviceGUID(i), s.lostGuid))
            return i;
    return -1;
}

// Brings SDL's device list and readings up to date and keeps joystick 1 open.
SDL_Joystick* joystick1()
{
    Service& s = service();
    SDL_JoystickUpdate();
    if (s.joy1 && !SDL_JoystickGetAttached(s.joy1)) {
        s.lostGuid = SDL_JoystickGetGUID(s.joy1);
        s.lost = true;
        SDL_JoystickClose(s.joy1);
        s.joy1 = nullptr;
    }
    if (!s.joy1) {
        int index = chooseJoystick1(s);
        if (index >= 0 && (s.joy1 = SDL_JoystickOpen(index))) {
            s.lost = false;
            SDL_JoystickUpdate();
        }
    }
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        s.seenUpTo = std::max(s.seenUpTo, SDL_JoystickGetDeviceInstanceID(i));
    return s.joy1;
}

unsigned reading(SDL_Joystick* joystick, int axis)
{
    if (axis >= SDL_JoystickNumAxes(joystick))
        return 32768;  // an axis the device lacks stands at its centre
    return static_cast<unsigned>(SDL_JoystickGetAxis(joystick, axis) + 32768);
}

JoyPosition read(SDL_Joystick* joystick)
{
    JoyPosition p;
    p.x = reading(joystick, 0);
    p.y = reading(joystick, 1);
    if (SDL_JoystickGetButton(joystick, 0))
        p.buttons |= JoyButton1;
    if (SDL_JoystickGetButton(joystick, 1))
        p.buttons |= JoyButton2;
    return p;
}

// Polls joystick 1 for the capturing window and delivers what changed.
class Capture : public QObject {
public:
    Capture(QObject* window, unsigned periodMs, bool changedOnly) : window_(window), changedOnly_(changedOnly)
    {
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start(static_cast<int>(periodMs));
    }

    QObject* window() const { return window_; }

    void poll()
    {
        if (!window_)
            return;
        SDL_Joystick* joystick = joystick1();
        if (!joystick) {
            if (present_)
                lose();
            return;
        }
        JoyPosition now = read(joystick);
        bool moved = !present_ || !changedOnly_ || now.x != last_.x || now.y != last_.y;
        unsigned pressed = now.buttons & ~last_.buttons;
        unsigned released = last_.buttons & ~now.buttons;
        present_ = true;
        last_ = now;
        // Sent, not posted: the handler runs now, so no stale move waits in a queue.
        if (moved)
            zq::sendWindowMessage(window_, MmJoy1Move, 0, static_cast<std::intptr_t>(now.x | (now.y << 16)));
        if (window_ && pressed)
            zq::sendWindowMessage(window_, MmJoy1ButtonDown, (pressed << 8) | now.buttons, 0);
        if (window_ && released)
            zq::sendWindowMessage(window_, MmJoy1ButtonUp, (released << 8) | now.buttons, 0);
    }

private:
    // The joystick went away: the window hears it once, and buttons held
    // count as released.
    void lose()
    {
        unsigned held = last_.buttons;
        present_ = false;
        last_ = JoyPosition{};
        zq::sendWindowMessage(window_, MmJoy1Lost, 0, 0);
        if (window_ && held)
            zq::sendWindowMessage(window_, MmJoy1ButtonUp, held << 8, 0);
    }

    QPointer<QObject> window_;
    bool changedOnly_;
    QTimer timer_;
    bool present_ = false;
    JoyPosition last_;
};

QPointer<Capture>& capture()
{
    static QPointer<Capture> c;
    return c;
}

}  // namespace

unsigned JoyGetNumDevs() { return started() ? MaxJoysticks : 0; }

unsigned JoyGetPos(unsigned id, JoyPosition* position)
{
    if (!started() || id >= MaxJoysticks || !position)
        return JoyErrParameter;
    SDL_Joystick* joystick = id == 0 ? joystick1() : nullptr;
    if (!joystick)
        return JoyErrUnplugged;
    *position = read(joystick);
    return JoyNoError;
}

unsigned JoyGetDevCaps(unsigned id, JoyCapabilities* caps)
{
    if (!started() || id >= MaxJoysticks || !caps)
        return JoyErrParameter;
    *caps = JoyCapabilities{};
    SDL_Joystick* joystick = id == 0 ? joystick1() : nullptr;
    if (joystick)
        caps->buttons = static_cast<unsigned>(SDL_JoystickNumButtons(joystick));
    return JoyNoError;
}

unsigned JoySetCapture(QObject* window, unsigned id, unsigned periodMs, bool changedOnly)
{
    if (!started() || id != 0 || !window)
        return JoyErrParameter;
    QPointer<Capture>& c = capture();
    if (c && c->window() && c->window() != window)
        return JoyErrNoCapture;
    delete c.data();
    // Owned by the window: its capture ends with it.
    c = new Capture(window, periodMs == 0 ? 10 : periodMs, changedOnly);
    c->setParent(window);
    return JoyNoError;
}

unsigned JoyReleaseCapture(unsigned id)
{
    if (id != 0)
        return JoyErrParameter;
    delete capture().data();
    return JoyNoError;
}

void JoyPollCaptureNow()
{
    if (capture())
        capture()->poll();
}

void JoyChooseJoystick1()
{
    if (started())
        service().lost = false;
}

void JoySimulateServiceFailure(bool fail) { service().failForTesting = fail; }

}  // namespace stickjog
