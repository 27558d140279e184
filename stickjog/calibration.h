// Setting each joystick axis's Zero, Range and DeadBand: the four-prompt
// calibration, and the default centring from the joystick's reported limits.
#pragma once

#include <functional>

#include "axis_settings.h"
#include "joystick_service.h"

class QWidget;

namespace stickjog {

// Four prompts (centre, upper left, lower right, centre again), a reading of
// joystick 1 after each answer. Returns 1 when all four were answered, 0 on
// Cancel; the records change only after the fourth reading.
int CalibrateJoystick(QWidget* owner, AxisSettings& x, AxisSettings& y);
int CalibrateJoystick(QWidget* owner, AxisSettings& x, AxisSettings& y, const std::function<JoyPosition()>& read);

// Zero and Range from joystick 1's capabilities; DeadBand stays.
void CentreJoystickDefault(AxisSettings& x, AxisSettings& y);
void CentreJoystickDefault(AxisSettings& x, AxisSettings& y, const JoyCapabilities& caps);

}  // namespace stickjog
