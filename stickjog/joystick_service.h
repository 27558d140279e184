// Joystick 1 as the program sees it: device count, position and capabilities
// reads, and capture to a window, which then receives the move and button
// messages as window messages. Built on SDL2's joystick subsystem; SDL
// virtual joysticks count like any other.
#pragma once

#include <cstdint>

class QObject;

namespace stickjog {

// Results of the reads.
enum : unsigned {
    JoyNoError = 0,
    JoyErrParameter = 165,  // no such joystick id
    JoyErrNoCapture = 166,
    JoyErrUnplugged = 167,  // the service runs but joystick 1 is not present
};

// Messages delivered to the capturing window (zq::WindowMessageEvent).
enum : unsigned {
    MmJoy1Move = 0x3A0,        // lParam: X reading in the low 16 bits, Y in the high 16 bits
    MmJoy1ButtonDown = 0x3B5,  // wParam: change flags | buttons down
    MmJoy1ButtonUp = 0x3B7,
    // Our own: joystick 1 went away while captured (sent once per loss; held
    // buttons are then reported released).
    MmJoy1Lost = 0x8000 + 0x3A0,
};

// Button change flags in wParam of the button messages.
enum : unsigned {
    JoyButton1Changed = 0x100,
    JoyButton2Changed = 0x200,
    JoyButton1 = 0x1,
    JoyButton2 = 0x2,
};

struct JoyPosition {
    unsigned x = 0;  // 0..65535
    unsigned y = 0;
    unsigned buttons = 0;  // JoyButton1 | JoyButton2
};

struct JoyCapabilities {
    unsigned xMin = 0, xMax = 65535;
    unsigned yMin = 0, yMax = 65535;
    unsigned buttons = 0;
};

// 0 when the joystick service cannot start.
unsigned JoyGetNumDevs();
// Joystick ids count from 0 (id 0 is joystick 1).
unsigned JoyGetPos(unsigned id, JoyPosition* position);
unsigned JoyGetDevCaps(unsigned id, JoyCapabilities* caps);
// Delivers joystick 1's changes to window every period ms (changes only).
unsigned JoySetCapture(QObject* window, unsigned id, unsigned periodMs, bool changedOnly);
unsigned JoyReleaseCapture(unsigned id);

// Joystick 1 stays the device it was: once unplugged, it is lost until that
// device is plugged in again. This lets the next read take whatever device
// is present (the on-screen one first): the program's start and its
// "plug in and Retry" path.
void JoyChooseJoystick1();

// Tests: poll the capture at once instead of waiting for its period, and
// make the service fail to start (JoyGetNumDevs() then answers 0).
void JoyPollCaptureNow();
void JoySimulateServiceFailure(bool fail);

}  // namespace stickjog
