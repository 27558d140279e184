/*
 * Works out each axis's Zero and Range, either from four prompted stick readings or from the
 * limits the joystick reports. The prompted path collects every reading before it computes
 * anything, so a cancelled run leaves both records as they were. The shorter overloads only fetch
 * the data and hand it to the overload that does the arithmetic.
 */
#include "calibration.h"

#include <cstdint>
#include <cstdlib>

#include "prompt.h"

namespace stickjog {
namespace {

// Readings are 16-bit in practice; 64-bit intermediates keep a garbage read
// from overflowing before the result is cut to the field's 32 bits.
std::int32_t halfRange(unsigned first, unsigned second)
{
    // The absolute value makes the order of the corners irrelevant: 60000 then 5000 gives 27500,
    // as does 5000 then 60000.
    return static_cast<std::int32_t>(std::llabs(static_cast<long long>(second) - static_cast<long long>(first)) / 2);
}

std::int32_t mean(unsigned first, unsigned second)
{
    return static_cast<std::int32_t>((static_cast<long long>(first) + static_cast<long long>(second)) / 2);
}

}  // namespace

int CalibrateJoystick(QWidget* owner, AxisSettings& x, AxisSettings& y, const std::function<JoyPosition()>& read)
{
    static const char* const steps[] = {
        "Center JoyStick and press Enter (or click OK)",
        "Move JoyStick to upper left corner and press Enter (or click OK)",
        "Move JoyStick to lower right corner and press Enter (or click OK)",
        "Re-center JoyStick and press Enter (or click OK)",
    };
    JoyPosition readings[4];
    for (int i = 0; i < 4; ++i) {
        if (MessageBoxPrompt(owner, QString::fromLatin1(steps[i]), QStringLiteral("Calibrate Joystick"),
                             MbIconInformation | MbOkCancel) == IdCancel)
            return 0;
        readings[i] = read();
    }
    const JoyPosition& centre1 = readings[0];
    const JoyPosition& upperLeft = readings[1];
    const JoyPosition& lowerRight = readings[2];
    const JoyPosition& centre2 = readings[3];

    // Two opposite corners are enough, since between them they hold both ends of both axes.
    x.Range = halfRange(upperLeft.x, lowerRight.x);
    y.Range = halfRange(upperLeft.y, lowerRight.y);
    // Averaging the rests before and after the corners evens out a stick that doesn't return to
    // quite the same place: 32000 and 32600 give 32300.
    x.Zero = mean(centre1.x, centre2.x);
    y.Zero = mean(centre1.y, centre2.y);
    x.DeadBand = static_cast<std::int16_t>(x.Range / 16);
    y.DeadBand = static_cast<std::int16_t>(y.Range / 16);
    return 1;
}

int CalibrateJoystick(QWidget* owner, AxisSettings& x, AxisSettings& y)
{
    // A failed read leaves the position zeroed; its values carry no meaning.
    return CalibrateJoystick(owner, x, y, [] {
        JoyPosition position;
        JoyGetPos(0, &position);
        return position;
    });
}

void CentreJoystickDefault(AxisSettings& x, AxisSettings& y)
{
    JoyCapabilities caps;
    JoyGetDevCaps(0, &caps);
    CentreJoystickDefault(x, y, caps);
}

void CentreJoystickDefault(AxisSettings& x, AxisSettings& y, const JoyCapabilities& caps)
{
    // Half the span added to the minimum gives the midpoint: limits 0 and 65535 give Range 32767
    // and Zero 32767.
    unsigned xRange = (caps.xMax - caps.xMin) / 2;
    unsigned yRange = (caps.yMax - caps.yMin) / 2;
    x.Range = static_cast<std::int32_t>(xRange);
    x.Zero = static_cast<std::int32_t>(caps.xMin + xRange);
    y.Range = static_cast<std::int32_t>(yRange);
    y.Zero = static_cast<std::int32_t>(caps.yMin + yRange);
}

}  // namespace stickjog
