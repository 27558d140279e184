// Our own extension of the motion library, beside the card's interface: a
// trace of one axis, every servo sample. Programs look these operations up by
// name and do without them; a library that lacks them has no tuning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "zq_platform.h"

#pragma pack(push, 1)

// One servo sample of the traced axis, as the loop itself sees it. Positions in
// counts, in the caller's coordinates. The following error is the error the
// loop regulates, Command the command it compares with this sample's
// feedback, so that FollowingError = Command - Actual exactly: on a HAL
// controller, as LinuxCNC's motion counts it, last period's command (the pid
// runs after the command is made); on the simulator the same sample's (its
// loop takes the command as it reads the encoder).
struct TraceSample {
    double Time;            // s since the triggering sample, measured by the controller's clock (a late period shows)
    double Command;         // the command the loop compares with this sample's feedback
    double Actual;          // actual position
    double FollowingError;  // Command - Actual (0 on a stepper)
    double Output;          // servo output computed from this sample's feedback, counts/s^2; commanded velocity, counts/s, where there is none (TraceInfo::OutputKind)
    double Velocity;        // commanded velocity, counts/s
    double ActualVelocity;  // measured velocity, counts/s: the change of Actual over the sample period
    std::int32_t Saturated; // 1 while the output stands at its limit (MaxTorque, or the loop's own output limit)
    std::int32_t Reserved;  // 0
};

struct TraceInfo {
    double SamplePeriod;        // s between two samples
    std::int32_t State;         // TraceState
    std::int32_t Requested;     // samples the capture was armed for
    std::int32_t Captured;      // samples held, readable with ZQX_TraceRead
    std::int32_t Missed;        // samples the controller could not keep (their time stamps are absent)
    std::int32_t Capacity;      // the most samples one capture may ask for
    std::int16_t Axis;          // traced axis, 0 before the first arm
    std::int16_t OutputKind;    // TraceOutputKind
};

// The gains a servo loop has beyond the card's records (the records hold P, I,
// D, the integration limit and the velocity feedforward).
struct ExtraGains {
    double AccelerationFeedforward; // output per commanded acceleration: counts/s^2 of output per counts/s^2 (1 = the inertia of the default motor)
    double Bias;                    // constant output, counts/s^2
    std::int32_t ReachLoop;         // read only: 1 when the records' and these gains reach the loop that runs the axis;
                                    // 0 where a machine's loop takes its gains elsewhere (then setting them changes nothing there)
    std::int32_t FixedLimits;       // read only: 1 when the controller keeps the axis within fixed limits of its own (the
                                    // simulator's limit switches, a homed HAL axis's soft limits); 0 when a test's travel
                                    // window is the only protection (a HAL axis not homed)
};

// A test run's guard on one axis, kept where the motion is made: the axis never
// leaves [Min, Max] (it brakes at the machine's rate to stay inside), and while
// the guard holds, motion uses these rates instead of the motion record's. The
// guard ends with ZQX_TestEnd, with the closing of the handle, or with the
// program; the records are never written for it.
struct TestGuard {
    double Min, Max;          // travel window, caller's coordinates
    double Acceleration;      // the motion record's units; 0: the record's own
    double Deceleration;      // the motion record's units; 0: the record's own
    double MaxVelocity;       // the motion record's units; 0: the record's own
};

#pragma pack(pop)

static_assert(sizeof(ExtraGains) == 24);
static_assert(sizeof(TestGuard) == 40);

static_assert(sizeof(TraceSample) == 64);
static_assert(offsetof(TraceSample, Saturated) == 56);
static_assert(sizeof(TraceInfo) == 32);
static_assert(offsetof(TraceInfo, State) == 8);
static_assert(offsetof(TraceInfo, Axis) == 28);

enum TraceState : std::int32_t {
    TraceIdle = 0,       // nothing armed
    TraceArmed = 1,      // waits for the next motion command on the axis
    TraceRecording = 2,  // taking samples
    TraceDone = 3,       // all requested samples taken, or cancelled while recording
};

enum TraceOutputKind : std::int16_t {
    TraceServoOutput = 0,
    TraceCommandedVelocity = 1,
};

// The capture is not available on this controller.
constexpr std::int16_t TraceUnavailableCode = -31;

// X(result, name, parameters)
#define ZQTRACE_OPERATIONS(X)                                                                             \
    X(std::int16_t, ZQX_TraceArm, (std::int16_t handle, std::int16_t axis, std::int32_t samples))         \
    X(std::int16_t, ZQX_TraceInfo, (std::int16_t handle, TraceInfo* info))                                \
    X(std::int16_t, ZQX_TraceRead, (std::int16_t handle, std::int32_t first, std::int32_t count, TraceSample* samples)) \
    X(std::int16_t, ZQX_TraceCancel, (std::int16_t handle))

// The tuning extension: found by name as a group beside the trace; a library
// may lack it (then there are no extra gains and no guarded tests).
#define ZQTUNE_OPERATIONS(X)                                                                              \
    X(std::int16_t, ZQX_ReadExtraGains, (std::int16_t handle, std::int16_t axis, ExtraGains* gains))     \
    X(std::int16_t, ZQX_SetExtraGains, (std::int16_t handle, std::int16_t axis, const ExtraGains* gains)) \
    X(std::int16_t, ZQX_TestBegin, (std::int16_t handle, std::int16_t axis, const TestGuard* guard))     \
    X(std::int16_t, ZQX_TestEnd, (std::int16_t handle, std::int16_t axis))                                \
    X(std::int16_t, ZQX_TestCheck, (std::int16_t handle, std::int16_t axis))

// ZQX_TestBegin: 0, AxisUnderTestCode when another handle or program tests the
//   axis, or the usual codes. Guarding an axis already guarded by this handle
//   replaces the guard.
// ZQX_TestEnd: ends this handle's guard (0 when there was none).
// ZQX_TestCheck: 0 while the guarded test runs undisturbed; otherwise the code
//   of what the controller did on its own since ZQX_TestBegin, the first such:
//   TestWindowCode when it braked at the edge of the travel window, or the code
//   of the fault that switched the axis off (following error: in error; limit
//   switch; amplifier; feedback; machine off), or that of a stopped servo thread.

// Another program runs a test on the axis.
constexpr std::int16_t AxisUnderTestCode = -35;
// The guard braked the axis at the edge of the test's travel window.
constexpr std::int16_t TestWindowCode = -36;

#define ZQ_DECLARE_TRACE_OPERATION(result, name, params) ZQ_EXPORT result ZQ_CALL name params;
extern "C" {
ZQTRACE_OPERATIONS(ZQ_DECLARE_TRACE_OPERATION)
ZQTUNE_OPERATIONS(ZQ_DECLARE_TRACE_OPERATION)
}
#undef ZQ_DECLARE_TRACE_OPERATION

// The extension as found in a loaded library; all or nothing.
struct ZqTraceApi {
#define ZQ_TRACE_SLOT(result, name, params) result(ZQ_CALL* name) params = nullptr;
    ZQTRACE_OPERATIONS(ZQ_TRACE_SLOT)
    ZQTUNE_OPERATIONS(ZQ_TRACE_SLOT)
#undef ZQ_TRACE_SLOT
    // Operations of the card that a test uses and the panel does not bind by
    // name; each may be missing.
    std::int16_t(ZQ_CALL* ZQErrorText)(std::int16_t code, char* buffer, std::int16_t size) = nullptr;
    std::int16_t(ZQ_CALL* ZQReadSpeed)(std::int16_t handle, std::int16_t axis, double* speed) = nullptr;
    std::int16_t(ZQ_CALL* ZQSetSpeed)(std::int16_t handle, std::int16_t axis, double speed) = nullptr;

    bool available() const { return ZQX_TraceArm != nullptr; }
    bool tuning() const { return ZQX_TestBegin != nullptr; }
};

namespace zq {

// Binds the extension from the motion library at path (loaded already or
// now). False, with every slot empty, when any operation is missing.
bool loadTraceExtension(ZqTraceApi& api, const std::string& path);

}  // namespace zq
