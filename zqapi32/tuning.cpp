// The tuning extension (zqtrace.h): gains beyond the records and a test's
// guard, kept by the axis model; a HAL controller keeps them in its servo
// thread.
#include <cmath>
#include <cstring>

#include "on_controller.h"
#include "sim_errors.h"
#include "simulator.h"
#include "zqtrace.h"

using namespace zqsim;

// Each pair names one error code, so a change to one side alone stops the build.
static_assert(AxisUnderTestCode == ErrAxisUnderTest && TestWindowCode == ErrTestWindow);

namespace {

// Sends the operation to the attached HAL or to the axis model. For the model the axis number is
// checked here, before f looks at the caller's pointer, so a bad axis is reported ahead of a null
// record.
template <typename H, typename F>
std::int16_t onAxis(const char* op, std::int16_t handle, std::int16_t axis, H&& onHal, F&& f)
{
    return onController(op, handle, true, [&](Controller& c, HandleSlot&) -> std::int16_t {
        if (c.onHal())
            return c.hal ? onHal(*c.hal) : std::int16_t(ErrTraceUnavailable);
        Axis* a = c.axis(axis);
        return a ? f(c, *a) : std::int16_t(ErrAxisRange);
    });
}

}  // namespace

extern "C" {

std::int16_t ZQ_CALL ZQX_ReadExtraGains(std::int16_t handle, std::int16_t axis, ExtraGains* gains)
{
    return onAxis(
        __func__, handle, axis, [&](HalController& hal) { return gains ? hal.extraGains(axis, *gains) : std::int16_t(ErrNullPointer); },
        [&](Controller&, Axis& a) -> std::int16_t {
            if (!gains)
                return ErrNullPointer;
            // Filled in a zeroed local and copied out whole, so fields not set here go out as zero
            // and the caller's record needs no alignment.
            ExtraGains g{};
            g.AccelerationFeedforward = a.accelerationFeedforward();
            g.Bias = a.bias();
            // A stepper has no loop for gains to reach; a servo's limit
            // switches stop it wherever a test goes.
            g.ReachLoop = a.setup().stepper ? 0 : 1;
            g.FixedLimits = 1;
            std::memcpy(gains, &g, sizeof g);
            return Ok;
        });
}

std::int16_t ZQ_CALL ZQX_SetExtraGains(std::int16_t handle, std::int16_t axis, const ExtraGains* gains)
{
    return onAxis(
        __func__, handle, axis, [&](HalController& hal) { return gains ? hal.setExtraGains(axis, *gains) : std::int16_t(ErrNullPointer); },
        [&](Controller&, Axis& a) -> std::int16_t {
            if (!gains)
                return ErrNullPointer;
            ExtraGains g;
            std::memcpy(&g, gains, sizeof g);
            // Only the feedforward and the bias are passed on; ReachLoop and FixedLimits in the
            // caller's record have no effect on the model.
            return a.setExtraGains(g.AccelerationFeedforward, g.Bias);
        });
}

// The test is tied to the handle that begins it: end and check pass the same handle, and
// Simulator::close ends the tests of a handle that goes away. The start time is the model's sample
// time, not the clock.
std::int16_t ZQ_CALL ZQX_TestBegin(std::int16_t handle, std::int16_t axis, const TestGuard* guard)
{
    return onAxis(
        __func__, handle, axis, [&](HalController& hal) { return guard ? hal.testBegin(axis, *guard) : std::int16_t(ErrNullPointer); },
        [&](Controller& c, Axis& a) -> std::int16_t {
            if (!guard)
                return ErrNullPointer;
            TestGuard g;
            std::memcpy(&g, guard, sizeof g);
            return a.testBegin(c.now(), handle, g.Min, g.Max, g.Acceleration, g.Deceleration, g.MaxVelocity);
        });
}

std::int16_t ZQ_CALL ZQX_TestEnd(std::int16_t handle, std::int16_t axis)
{
    return onAxis(
        __func__, handle, axis, [&](HalController& hal) { return hal.testEnd(axis); },
        [&](Controller&, Axis& a) -> std::int16_t {
            // The answer is Ok whether or not a test was running. The HAL call above gets the axis
            // without the handle.
            a.testEnd(handle);
            return Ok;
        });
}

std::int16_t ZQ_CALL ZQX_TestCheck(std::int16_t handle, std::int16_t axis)
{
    // The axis's answer is handed back unchanged.
    return onAxis(
        __func__, handle, axis, [&](HalController& hal) { return hal.testCheck(axis); },
        [&](Controller&, Axis& a) { return a.testCheck(handle); });
}

}  // extern "C"
