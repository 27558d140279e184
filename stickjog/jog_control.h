// Joystick deflection to velocity commands, the fast and slow speeds, the
// 55 ms refresh of lamps, readouts and plot, and the axis rows' buttons.
#pragma once

#include <cstdint>
#include <string>

#include "axis_settings.h"

class QWidget;

namespace stickjog {

class MainDialog;

// Reading minus Zero, less the dead band, sign flipped with Flip; a whole
// number.
double JoystickToCounts(unsigned reading, const AxisSettings& axis);

// speed / (Range - DeadBand); 0 when that divisor is zero or negative, so
// such an axis is never driven.
double JogScale(double speed, const AxisSettings& axis);

enum class JogSpeed { Fast, Slow };
void SetJogScales(MainDialog& dialog, JogSpeed speed);

void SetReadoutLabel(QWidget* label, const AxisSettings& axis);
void RefreshReadout(MainDialog& dialog, QWidget* readout, AxisSettings& axis);

// Handlers of the router.
void JoystickMove(MainDialog& dialog, std::intptr_t lParam);
void JoystickLost(MainDialog& dialog);
// Direction 1, speed 0 and a start for each axis the stick left running,
// unless a fresh status read finds it off or in error (it holds still then).
void StopJogging(MainDialog& dialog);
void TimerTick(MainDialog& dialog);
void AxisButton(MainDialog& dialog, int id);

// The "%.0f" text, never cut.
std::string WholeNumberText(double value);

}  // namespace stickjog
