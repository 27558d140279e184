// Extra exports of the simulated controller, for tests and demos only. They
// are not part of the motion library's interface: look them up by name with
// zq::findSymbol and cast to the typedefs below.
#pragma once

#include "zq_platform.h"

// Velocities and accelerations cross the interface in hundredths of a count
// per second (per second squared); positions in counts.
constexpr double ZQSIM_RATE_UNITS_PER_COUNT = 100.0;

// Capacity of a controller's point memory (indices 0 .. capacity - 1).
constexpr unsigned ZQSIM_POINT_CAPACITY = 1024;

extern "C" {

// 1: time comes from a manual clock that only ZQSIM_AdvanceClock moves (and
// interface latency advances it instead of sleeping); 0: the monotonic clock.
// Switching lets no time pass for the model.
ZQ_EXPORT void ZQ_CALL ZQSIM_UseManualClock(int on);

// Moves the manual clock on by ms and brings every controller up to it.
// 0, or a negative error code when the manual clock is off or ms is not from
// 0 to 86400000 (a day).
ZQ_EXPORT int ZQ_CALL ZQSIM_AdvanceClock(double ms);

// The simulator's current time in ms (manual or monotonic).
ZQ_EXPORT double ZQ_CALL ZQSIM_NowMs(void);

// Controller state is addressed by controller ID (not handle) and axis 1..n.
// Each returns 0, or a negative error code (unknown controller, bad axis,
// bad value).

// While on, the axis's amplifier reports a fault: the drive is switched off
// and cannot be switched on again until the fault is removed.
ZQ_EXPORT int ZQ_CALL ZQSIM_InjectAmplifierFault(short id, short axis, int on);

// Limit switch positions, in the axis's current position coordinates.
ZQ_EXPORT int ZQ_CALL ZQSIM_SetLimits(short id, short axis, double negative, double positive);

// Home switch position, in the axis's current position coordinates.
ZQ_EXPORT int ZQ_CALL ZQSIM_SetHomeSwitch(short id, short axis, double position);

// Interface latency of a controller in ms per call.
ZQ_EXPORT int ZQ_CALL ZQSIM_SetLatency(short id, double ms);

// Re-reads ZQSIM_CONFIG (or the built-in controllers) and resets every
// controller, handle, routing and pending error; the manual clock goes back
// to 0 (the clock choice is kept). 0, or the configuration error code.
ZQ_EXPORT int ZQ_CALL ZQSIM_Reload(void);

// Number of points a controller's point memory holds.
ZQ_EXPORT unsigned ZQ_CALL ZQSIM_PointCapacity(void);

}  // extern "C"

typedef void(ZQ_CALL* ZQSIM_UseManualClock_t)(int on);
typedef int(ZQ_CALL* ZQSIM_AdvanceClock_t)(double ms);
typedef double(ZQ_CALL* ZQSIM_NowMs_t)(void);
typedef int(ZQ_CALL* ZQSIM_InjectAmplifierFault_t)(short id, short axis, int on);
typedef int(ZQ_CALL* ZQSIM_SetLimits_t)(short id, short axis, double negative, double positive);
typedef int(ZQ_CALL* ZQSIM_SetHomeSwitch_t)(short id, short axis, double position);
typedef int(ZQ_CALL* ZQSIM_SetLatency_t)(short id, double ms);
typedef int(ZQ_CALL* ZQSIM_Reload_t)(void);
typedef unsigned(ZQ_CALL* ZQSIM_PointCapacity_t)(void);
