#include "jog_control.h"

#include <QLabel>
#include <charconv>
#include <cmath>

#include "main_dialog.h"
#include "plot_window.h"
#include "point_storage.h"
#include "window_message.h"
#include "zq_codes.h"

namespace stickjog {
namespace {

// 32-bit signed arithmetic that wraps as the platform's does, without the
// undefined overflow of int32 in C++.
std::int32_t wrap32(std::int64_t v) { return static_cast<std::int32_t>(v); }

bool axisOn(MainDialog& dialog, std::uint32_t status)
{
    return dialog.api.ZQDecodeStatus(dialog.state.ControllerHandle, status, zq::SelAxisOn) != 0;
}

// Direction, speed and start for one axis; true when the speed is not 0.
bool commandVelocity(MainDialog& dialog, std::int16_t axis, double v)
{
    const ZqApi& api = dialog.api;
    const std::int16_t handle = dialog.state.ControllerHandle;
    api.ZQSetJogDirection(handle, axis, v < 0 ? zq::DirNegative : zq::DirPositive);
    api.ZQSetSpeed(handle, axis, std::fabs(v));
    api.ZQStartMotion(handle, axis);
    return v != 0;
}

void noteJog(DialogState& s, std::int16_t axis, bool running)
{
    if (running)
        s.JogRunning.insert(axis);
    else
        s.JogRunning.erase(axis);
}

int lampState(MainDialog& dialog, std::uint32_t status)
{
    const ZqApi& api = dialog.api;
    const std::int16_t handle = dialog.state.ControllerHandle;
    if (api.ZQDecodeStatus(handle, status, zq::SelAxisError) != 0)
        return zq::LampError;
    if (api.ZQDecodeStatus(handle, status, zq::SelAxisOn) != 0)
        return zq::LampOn;
    return zq::LampOff;
}

// Status read and lamp of one axis; false when the controller has an error
// pending, which ends the tick.
bool refreshStatus(MainDialog& dialog, const AxisSettings& axis, std::uint32_t& lastStatus, int lampId)
{
    const ZqApi& api = dialog.api;
    const std::int16_t handle = dialog.state.ControllerHandle;
    lastStatus = api.ZQGetStatus(handle, axis.Axis);
    if (api.ZQPendingError(handle) != 0)
        return false;
    if (QWidget* lamp = dialog.item(lampId))
        zq::sendWindowMessage(lamp, zq::MsgSetState, static_cast<std::uintptr_t>(lampState(dialog, lastStatus)), 0);
    return true;
}

}  // namespace

double JoystickToCounts(unsigned reading, const AxisSettings& axis)
{
    const std::int64_t d = wrap32(std::int64_t(reading) - axis.Zero);
    const std::int64_t band = axis.DeadBand;
    std::int64_t counts = 0;
    if (!(-band < d && d < band))
        counts = d >= 0 ? d - band : d + band;
    if (axis.Flip != 0)
        counts = -counts;
    return static_cast<double>(counts);
}

double JogScale(double speed, const AxisSettings& axis)
{
    const std::int32_t divisor = wrap32(std::int64_t(axis.Range) - axis.DeadBand);
    if (divisor <= 0)
        return 0.0;
    return speed / static_cast<double>(divisor);
}

void SetJogScales(MainDialog& dialog, JogSpeed speed)
{
    DialogState& s = dialog.state;
    s.JogScaleX = JogScale(speed == JogSpeed::Fast ? s.X.FastSpeed : s.X.SlowSpeed, s.X);
    s.JogScaleY = JogScale(speed == JogSpeed::Fast ? s.Y.FastSpeed : s.Y.SlowSpeed, s.Y);
}

void SetReadoutLabel(QWidget* label, const AxisSettings& axis)
{
    auto* l = qobject_cast<QLabel*>(label);
    if (!l)
        return;
    switch (axis.Display) {
    case 0: l->setText(QStringLiteral("Pos")); break;
    case 1: l->setText(QStringLiteral("Vel")); break;
    case 2: l->setText(QStringLiteral("Err")); break;
    default: break;
    }
}

std::string WholeNumberText(double value)
{
    if (std::isnan(value))
        return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    char buffer[400];  // "%.0f" of the largest double has 309 digits
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 0);
    return std::string(buffer, r.ptr);
}

void RefreshReadout(MainDialog& dialog, QWidget* readout, AxisSettings& axis)
{
    const ZqApi& api = dialog.api;
    const std::int16_t handle = dialog.state.ControllerHandle;
    double value = 0;
    api.ZQGetPositionEx(handle, axis.Axis, &value);
    axis.LastPosition = value;
    if (axis.Display == 1)
        api.ZQReadSpeed(handle, axis.Axis, &value);
    else if (axis.Display == 2)
        api.ZQGetFollowingError(handle, axis.Axis, &value);
    if (readout) {
        const std::string text = WholeNumberText(value);
        zq::sendWindowMessage(readout, zq::MsgSetText, 0, reinterpret_cast<std::intptr_t>(text.c_str()));
    }
}

void JoystickMove(MainDialog& dialog, std::intptr_t lParam)
{
    DialogState& s = dialog.state;
    const unsigned x = static_cast<unsigned>(lParam) & 0xFFFF;
    const unsigned y = (static_cast<unsigned>(lParam) >> 16) & 0xFFFF;
    if (axisOn(dialog, s.LastStatusX) && !s.PlaybackActive)
        noteJog(s, s.X.Axis, commandVelocity(dialog, s.X.Axis, JoystickToCounts(x, s.X) * s.JogScaleX));
    if (axisOn(dialog, s.LastStatusY) && !s.PlaybackActive)
        noteJog(s, s.Y.Axis, commandVelocity(dialog, s.Y.Axis, JoystickToCounts(y, s.Y) * s.JogScaleY));
}

void StopJogging(MainDialog& dialog)
{
    // Neither the last tick's status (a failed read says nothing) nor the
    // records' axes (the configuration may have moved them since) tell what
    // runs. A fresh read tells whether the axis can run at all: one that is
    // off (switched off, an amplifier fault, an E-stop) or in error holds
    // still, and the library would refuse its start with an error question.
    DialogState& s = dialog.state;
    for (std::int16_t axis : s.JogRunning) {
        const std::uint32_t status = dialog.api.ZQGetStatus(s.ControllerHandle, axis);
        if (lampState(dialog, status) == zq::LampOn)  // on, not in error
            commandVelocity(dialog, axis, 0.0);
    }
    s.JogRunning.clear();
}

void JoystickLost(MainDialog& dialog)
{
    // A vanished stick sends no further moves, so the last command would stay
    // in force: stop what the stick was driving, as if it had been centred.
    StopJogging(dialog);
}

void TimerTick(MainDialog& dialog)
{
    DialogState& s = dialog.state;
    if (s.DialogBusy)
        return;
    if (!refreshStatus(dialog, s.X, s.LastStatusX, IdXLamp))
        return;
    if (!refreshStatus(dialog, s.Y, s.LastStatusY, IdYLamp))
        return;
    RefreshReadout(dialog, dialog.item(IdXReadout), s.X);
    RefreshReadout(dialog, dialog.item(IdYReadout), s.Y);
    SendPlotPoint(s.PlotWindow, s.X, s.Y);
    if (s.PlaybackActive)
        PlaybackStep(dialog);
}

void AxisButton(MainDialog& dialog, int id)
{
    DialogState& s = dialog.state;
    const ZqApi& api = dialog.api;
    const std::int16_t handle = s.ControllerHandle;
    const std::int16_t axis = id <= IdXZero ? s.X.Axis : s.Y.Axis;
    switch ((id - IdXOn) % 3) {
    case 0:  // On
        api.ZQEnableAxis(handle, axis, 1);
        break;
    case 1:  // Off
        s.JogRunning.erase(axis);  // halted: nothing left to stop
        api.ZQHaltAxis(handle, axis);
        api.ZQEnableAxis(handle, axis, 0);
        break;
    default: {  // Zero
        const std::uint32_t status = api.ZQGetStatus(handle, axis);
        api.ZQEnableAxis(handle, axis, 0);
        api.ZQSetPosition(handle, axis, 0.0);
        if (axisOn(dialog, status))
            api.ZQEnableAxis(handle, axis, 1);
        break;
    }
    }
}

}  // namespace stickjog
