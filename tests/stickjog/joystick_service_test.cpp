/*
 * Exercises the joystick service with SDL virtual devices: readings come either from a direct
 * query or from a capture that turns device changes into window messages for one receiver.
 * VirtualStick plugs a device in and moves it, a poll makes the service look at it, and Receiver
 * collects what was delivered so a test can compare whole message lists. The capture, the device
 * chosen as joystick 1 and the simulated failure outlive a single call, so the tests release or
 * reset them before they end. Tests that need a known set of devices check for a physical joystick
 * before attaching a virtual one and skip if they find it.
 */
#include <QObject>
#include <SDL.h>
#include <gtest/gtest.h>
#include <vector>

#include "joystick_service.h"
#include "window_message.h"

using namespace stickjog;

namespace {

// x fills the low 16 bits and y the next 16, so (1, 2) packs to 131073. An x above 65535 would
// spill into y.
constexpr std::intptr_t moveParam(unsigned x, unsigned y) { return static_cast<std::intptr_t>(x | (y << 16)); }

struct Message {
    unsigned message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    bool operator==(const Message&) const = default;
};

// Stands in for the dialog window and keeps window messages in arrival order; other events go on
// to QObject.
class Receiver : public QObject {
public:
    std::vector<Message> got;
    bool event(QEvent* e) override
    {
        if (auto* m = zq::WindowMessageEvent::from(e)) {
            got.push_back({m->message, m->wParam, m->lParam});
            return true;
        }
        return QObject::event(e);
    }
    // Empties the list as it returns it, so a comparison covers just the messages since the last
    // take().
    std::vector<Message> take() { return std::exchange(got, {}); }
};

// A virtual device with two axes and two buttons, as SDL lists it.
struct VirtualStick {
    int index = -1;
    SDL_Joystick* joystick = nullptr;
    // The subsystem must be running before a device can be attached, and the index is good for
    // opening it at once; indices shift as devices come and go.
    VirtualStick()
    {
        SDL_InitSubSystem(SDL_INIT_JOYSTICK);
        index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 2, 0);
        joystick = SDL_JoystickOpen(index);
    }
    ~VirtualStick() { detach(); }
    // Takes SDL's signed range, -32768..32767. The service adds 32768, so 0 here is reported as
    // 32768.
    void set(int x, int y)
    {
        SDL_JoystickSetVirtualAxis(joystick, 0, static_cast<Sint16>(x));
        SDL_JoystickSetVirtualAxis(joystick, 1, static_cast<Sint16>(y));
    }
    void button(int b, bool down) { SDL_JoystickSetVirtualButton(joystick, b, down ? 1 : 0); }
    // Finds the device by its instance id, since its index may have changed after another was
    // unplugged. The id is asked of the open joystick, so the close has to follow the loop. The
    // null check lets it be called twice.
    void detach()
    {
        if (!joystick)
            return;
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == SDL_JoystickInstanceID(joystick))
                SDL_JoystickDetachVirtual(i);
        SDL_JoystickClose(joystick);
        joystick = nullptr;
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
};

// Has to run before a virtual stick is attached, which would answer as joystick 1 itself.
bool physicalJoystickPresent()
{
    JoyPosition p;
    return JoyGetPos(0, &p) == JoyNoError;
}

}  // namespace

TEST(JoystickService, ServiceThatCannotStartHasNoDevices)
{
    JoySimulateServiceFailure(true);
    EXPECT_EQ(JoyGetNumDevs(), 0u);
    JoyPosition p;
    EXPECT_NE(JoyGetPos(0, &p), JoyNoError);
    // The simulated failure stays on until switched off and would reach the tests after this one.
    // The count is above 0 although this test attaches no device.
    JoySimulateServiceFailure(false);
    EXPECT_GT(JoyGetNumDevs(), 0u);
}

TEST(JoystickService, NoDeviceIsUnplugged)
{
    if (physicalJoystickPresent())
        GTEST_SKIP() << "a joystick is connected";
    JoyPosition p;
    EXPECT_EQ(JoyGetPos(0, &p), JoyErrUnplugged);
    // An id out of range is told apart from a valid one with nothing plugged in. The capabilities
    // of an empty position are still answered, with the full 0..65535 range.
    EXPECT_EQ(JoyGetPos(16, &p), JoyErrParameter);
    JoyCapabilities caps;
    EXPECT_EQ(JoyGetDevCaps(0, &caps), JoyNoError);
    EXPECT_EQ(caps.xMin, 0u);
    EXPECT_EQ(caps.xMax, 65535u);
}

TEST(JoystickService, VirtualDeviceReadings)
{
    if (physicalJoystickPresent())
        GTEST_SKIP() << "a joystick is connected";
    VirtualStick stick;
    ASSERT_NE(stick.joystick, nullptr) << SDL_GetError();
    stick.set(-32768, 32767);
    stick.button(1, true);
    JoyPosition p;
    ASSERT_EQ(JoyGetPos(0, &p), JoyNoError);
    EXPECT_EQ(p.x, 0u);
    EXPECT_EQ(p.y, 65535u);
    EXPECT_EQ(p.buttons, unsigned(JoyButton2));
    // -1 + 32768 = 32767 and 0 becomes 32768, so the two readings on either side of the centre are
    // both checked. The query sees new values without a poll.
    stick.set(0, -1);
    stick.button(1, false);
    stick.button(0, true);
    ASSERT_EQ(JoyGetPos(0, &p), JoyNoError);
    EXPECT_EQ(p.x, 32768u);
    EXPECT_EQ(p.y, 32767u);
    EXPECT_EQ(p.buttons, unsigned(JoyButton1));
    JoyCapabilities caps;
    EXPECT_EQ(JoyGetDevCaps(0, &caps), JoyNoError);
    EXPECT_EQ(caps.buttons, 2u);
}

TEST(JoystickService, CaptureDeliversChangesAndLoss)
{
    if (physicalJoystickPresent())
        GTEST_SKIP() << "a joystick is connected";
    Receiver window;
    auto stick = std::make_unique<VirtualStick>();
    stick->set(100, -100);
    ASSERT_EQ(JoySetCapture(&window, 0, 55, true), JoyNoError);
    Receiver other;
    // One receiver at a time: the second is refused and the first keeps the capture, as the next
    // poll shows.
    EXPECT_EQ(JoySetCapture(&other, 0, 55, true), JoyErrNoCapture);

    JoyPollCaptureNow();
    const std::intptr_t first = moveParam(100 + 32768, 32768 - 100);
    EXPECT_EQ(window.take(), (std::vector<Message>{{MmJoy1Move, 0, first}}));
    JoyPollCaptureNow();
    EXPECT_TRUE(window.take().empty()) << "changes only";

    stick->button(1, true);
    JoyPollCaptureNow();
    EXPECT_EQ(window.take(), (std::vector<Message>{{MmJoy1ButtonDown, 0x202, 0}}));
    stick->button(0, true);
    stick->set(0, 0);
    // One poll finds a move and a press and reports the move first. 0x103 means buttons 1 and 2
    // are down (3) and button 1 is what changed.
    JoyPollCaptureNow();
    EXPECT_EQ(window.take(), (std::vector<Message>{{MmJoy1Move, 0, moveParam(32768, 32768)},
                                                   {MmJoy1ButtonDown, 0x103, 0}}));
    // 0x201: button 2 went up while button 1 is still down.
    stick->button(1, false);
    JoyPollCaptureNow();
    EXPECT_EQ(window.take(), (std::vector<Message>{{MmJoy1ButtonUp, 0x201, 0}}));

    // Unplugged while button 1 is held: lost once, button released.
    stick.reset();
    JoyPollCaptureNow();
    // The release is made up by the service, since the device can no longer report it; a receiver
    // would otherwise believe button 1 is still held.
    EXPECT_EQ(window.take(), (std::vector<Message>{{MmJoy1Lost, 0, 0}, {MmJoy1ButtonUp, 0x100, 0}}));
    JoyPollCaptureNow();
    EXPECT_TRUE(window.take().empty());
    JoyPosition p;
    EXPECT_EQ(JoyGetPos(0, &p), JoyErrUnplugged);

    // Plugged in again at the centre: the next poll reports its position.
    stick = std::make_unique<VirtualStick>();
    JoyPollCaptureNow();
    EXPECT_EQ(window.take(), (std::vector<Message>{{MmJoy1Move, 0, moveParam(32768, 32768)}}));

    // Released while the receiver still exists, as the capture delivers to it.
    EXPECT_EQ(JoyReleaseCapture(0), JoyNoError);
    stick->set(5000, 5000);
    JoyPollCaptureNow();
    EXPECT_TRUE(window.take().empty());
}

TEST(JoystickService, JoystickOneIsOneDevice)
{
    if (physicalJoystickPresent())
        GTEST_SKIP() << "a joystick is connected";
    Receiver window;
    auto first = std::make_unique<VirtualStick>();
    VirtualStick second;
    // Ties joystick 1 to one of the two attached devices, here the first, so what the second does
    // goes unreported.
    JoyChooseJoystick1();
    ASSERT_EQ(JoySetCapture(&window, 0, 55, true), JoyNoError);
    first->set(1000, 0);
    JoyPollCaptureNow();
    EXPECT_EQ(window.take(), (std::vector<Message>{{MmJoy1Move, 0, moveParam(33768, 32768)}}));

    // Unplugged: lost, and the device beside it does not take its place.
    first.reset();
    second.set(-1000, 0);
    JoyPollCaptureNow();
    EXPECT_EQ(window.take(), (std::vector<Message>{{MmJoy1Lost, 0, 0}}));
    // The second stick moves again to show that its silence is not just a lack of changes. A
    // direct query reports joystick 1 as unplugged too.
    second.set(-2000, 0);
    JoyPollCaptureNow();
    EXPECT_TRUE(window.take().empty());
    JoyPosition p;
    EXPECT_EQ(JoyGetPos(0, &p), JoyErrUnplugged);

    // The program's start and its Retry take whatever is there.
    JoyChooseJoystick1();
    // Choosing again finds the remaining stick at its current place, 32768 - 2000 = 30768.
    ASSERT_EQ(JoyGetPos(0, &p), JoyNoError);
    EXPECT_EQ(p.x, 32768u - 2000u);
    JoyReleaseCapture(0);
}

TEST(JoystickService, CaptureRunsOnItsTimer)
{
    if (physicalJoystickPresent())
        GTEST_SKIP() << "a joystick is connected";
    Receiver window;
    VirtualStick stick;
    ASSERT_EQ(JoySetCapture(&window, 0, 20, true), JoyNoError);
    stick.set(1000, 0);
    // No poll is forced here: the event loop has to run for the capture's timer to fire. The loop
    // leaves at the first message and otherwise gives up after 50 rounds.
    for (int i = 0; i < 50 && window.got.empty(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        SDL_Delay(5);
    }
    ASSERT_FALSE(window.got.empty());
    EXPECT_EQ(window.got.front().message, unsigned(MmJoy1Move));
    JoyReleaseCapture(0);
}
