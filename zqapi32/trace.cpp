// The trace extension (zqtrace.h) over the simulator: every 0.5 ms sample of
// one axis, kept per handle.
#include <algorithm>
#include <cstring>

#include "on_controller.h"
#include "sim_errors.h"
#include "simulator.h"
#include "zqtrace.h"

using namespace zqsim;

// Two names stand for one error code; the build stops if their values drift apart.
static_assert(TraceUnavailableCode == ErrTraceUnavailable);

namespace {

// A HAL controller's trace is taken in its servo thread (HalController);
// the simulator's here.
template <typename H, typename F>
std::int16_t onCapture(const char* op, std::int16_t handle, H&& onHal, F&& f)
{
    // Indexing captures creates an idle entry for a handle that has none, so info, read and cancel
    // work before the first arm. A HAL controller that is not attached answers
    // ErrTraceUnavailable.
    return onController(op, handle, true, [&](Controller& c, HandleSlot&) -> std::int16_t {
        if (c.onHal())
            return c.hal ? onHal(*c.hal) : std::int16_t(ErrTraceUnavailable);
        return f(c, c.captures[handle]);
    });
}

// Samples first to first + count - 1 of those held.
std::int16_t readSamples(const std::vector<TraceSample>& held, std::int32_t first, std::int32_t count, TraceSample* out)
{
    // A null buffer is accepted when no samples are asked for.
    if (!out && count != 0)
        return ErrNullPointer;
    // The sum is formed in 64 bits because two large 32-bit values could overflow. With 10 samples
    // held, first 8 and count 2 pass, while count 3 is refused outright rather than cut short.
    if (first < 0 || count < 0 || std::int64_t(first) + count > std::int64_t(held.size()))
        return ErrBadArgument;
    if (count > 0)
        std::memcpy(out, held.data() + first, std::size_t(count) * sizeof(TraceSample));
    return Ok;
}

}  // namespace

extern "C" {

std::int16_t ZQ_CALL ZQX_TraceArm(std::int16_t handle, std::int16_t axis, std::int32_t samples)
{
    return onCapture(
        __func__, handle, [&](HalController& hal) { return hal.traceArm(axis, samples); },
        [&](Controller& c, Capture& cap) -> std::int16_t {
            const Axis* a = c.axis(axis);
            if (!a)
                return ErrAxisRange;
            if (samples < 1 || samples > Capture::Capacity)
                return ErrBadArgument;
            // Replaced only after the checks, so a refused arm leaves the handle's earlier capture
            // as it was.
            cap = Capture{};
            cap.axis = axis;
            cap.state = TraceArmed;
            cap.requested = samples;
            // Recording begins once the axis's count differs from this one, so commands given
            // before arming do not start it.
            cap.commandsAtArm = a->motionCommands();
            // Room is made now so that adding samples during the model's steps need not
            // reallocate.
            cap.samples.reserve(std::size_t(samples));
            // Without this flag advance would not call trace, and the capture would stay armed.
            c.tracing = true;
            return Ok;
        });
}

std::int16_t ZQ_CALL ZQX_TraceInfo(std::int16_t handle, TraceInfo* info)
{
    return onCapture(
        __func__, handle, [&](HalController& hal) { return info ? hal.traceInfo(*info) : std::int16_t(ErrNullPointer); },
        [&](Controller& c, Capture& cap) -> std::int16_t {
            if (!info)
                return ErrNullPointer;
            TraceInfo i{};
            i.SamplePeriod = SampleSeconds;
            i.State = cap.state;
            i.Requested = cap.requested;
            i.Captured = std::int32_t(cap.samples.size());
            i.Missed = 0;  // every sample of the model is computed
            i.Capacity = Capture::Capacity;
            i.Axis = cap.axis;
            // Before the first arm cap.axis is 0, which gives no axis, and the kind is then
            // reported as servo output.
            const Axis* a = c.axis(cap.axis);
            i.OutputKind = a && a->setup().stepper ? TraceCommandedVelocity : TraceServoOutput;
            std::memcpy(info, &i, sizeof i);
            return Ok;
        });
}

// Reading is allowed while the capture records; it then reaches the samples taken so far.
std::int16_t ZQ_CALL ZQX_TraceRead(std::int16_t handle, std::int32_t first, std::int32_t count, TraceSample* samples)
{
    return onCapture(
        __func__, handle, [&](HalController& hal) { return readSamples(hal.traceSamples(), first, count, samples); },
        [&](Controller&, Capture& cap) { return readSamples(cap.samples, first, count, samples); });
}

std::int16_t ZQ_CALL ZQX_TraceCancel(std::int16_t handle)
{
    return onCapture(
        __func__, handle, [&](HalController& hal) { return hal.traceCancel(); },
        [&](Controller&, Capture& cap) -> std::int16_t {
            // An armed capture holds no samples and goes back to idle; a recording one ends early
            // with its samples still readable. Idle and finished captures stay as they are, and
            // the tracing flag is brought up to date by the next trace call.
            if (cap.state == TraceArmed)
                cap.state = TraceIdle;
            else if (cap.state == TraceRecording)
                cap.state = TraceDone;
            return Ok;
        });
}

}  // extern "C"
