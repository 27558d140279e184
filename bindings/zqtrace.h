// Our own extension of the motion library, beside the card's interface: a
// trace of one axis, every servo sample. Programs look these operations up by
// name and do without them; a library that lacks them has no tuning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "zq_platform.h"

#pragma pack(push, 1)

// One servo sample of the traced axis. Positions in counts, in the caller's
// coordinates.
struct TraceSample {
    double Time;            // s since the sample in which the triggering command took effect
    double Command;         // commanded (optimal) position
    double Actual;          // actual position
    double FollowingError;  // command - actual (0 on a stepper)
    double Output;          // servo output, counts/s^2; commanded velocity, counts/s, where there is none (TraceInfo::OutputKind)
    double Velocity;        // commanded velocity, counts/s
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

#pragma pack(pop)

static_assert(sizeof(TraceSample) == 48);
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

#define ZQ_DECLARE_TRACE_OPERATION(result, name, params) ZQ_EXPORT result ZQ_CALL name params;
extern "C" {
ZQTRACE_OPERATIONS(ZQ_DECLARE_TRACE_OPERATION)
}
#undef ZQ_DECLARE_TRACE_OPERATION

// The extension as found in a loaded library; all or nothing.
struct ZqTraceApi {
#define ZQ_TRACE_SLOT(result, name, params) result(ZQ_CALL* name) params = nullptr;
    ZQTRACE_OPERATIONS(ZQ_TRACE_SLOT)
#undef ZQ_TRACE_SLOT
    // Operations of the card that a test uses and the panel does not bind by
    // name; each may be missing.
    std::int16_t(ZQ_CALL* ZQErrorText)(std::int16_t code, char* buffer, std::int16_t size) = nullptr;
    std::int16_t(ZQ_CALL* ZQReadSpeed)(std::int16_t handle, std::int16_t axis, double* speed) = nullptr;
    std::int16_t(ZQ_CALL* ZQSetSpeed)(std::int16_t handle, std::int16_t axis, double speed) = nullptr;

    bool available() const { return ZQX_TraceArm != nullptr; }
};

namespace zq {

// Binds the extension from the motion library at path (loaded already or
// now). False, with every slot empty, when any operation is missing.
bool loadTraceExtension(ZqTraceApi& api, const std::string& path);

}  // namespace zq
