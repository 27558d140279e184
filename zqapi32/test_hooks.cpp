// The simulator's extra exports (zqsim_control.h).
#include <cmath>

#include "boundary.h"
#include "sim_errors.h"
#include "simulator.h"
#include "zqsim_control.h"

using namespace zqsim;

namespace {

// Finds the axis by controller ID and brings the model up to the clock before f runs, so a change
// made by f applies from the present sample and not from an older one. It goes past talk, so no
// latency is charged. The lock is held until f returns.
template <typename F>
int onAxis(short id, short axis, F&& f)
{
    return guarded(int(ErrInternal), [&]() -> int {
        Simulator& sim = Simulator::instance();
        std::lock_guard<std::mutex> lock(sim.mutex);
        Controller* c = sim.controller(id);
        if (!c)
            return ErrControllerNotFound;
        Axis* a = c->axis(axis);
        if (!a)
            return ErrAxisRange;
        sim.advance(*c);
        return f(*a, c->now());
    });
}

}  // namespace

extern "C" {

// Any non-zero value selects the manual clock; repeating the present choice changes nothing.
void ZQ_CALL ZQSIM_UseManualClock(int on)
{
    guarded([&] {
        Simulator& sim = Simulator::instance();
        std::lock_guard<std::mutex> lock(sim.mutex);
        sim.useManualClock(on != 0);
    });
}

int ZQ_CALL ZQSIM_AdvanceClock(double ms)
{
    return guarded(int(ErrInternal), [&]() -> int {
        Simulator& sim = Simulator::instance();
        std::lock_guard<std::mutex> lock(sim.mutex);
        return sim.advanceManualClock(ms);
    });
}

// Reads the clock without advancing a model, so a controller can lag behind this time until its
// next call.
double ZQ_CALL ZQSIM_NowMs(void)
{
    return guarded(0.0, [&] {
        Simulator& sim = Simulator::instance();
        std::lock_guard<std::mutex> lock(sim.mutex);
        return sim.nowMs();
    });
}

int ZQ_CALL ZQSIM_InjectAmplifierFault(short id, short axis, int on)
{
    return onAxis(id, axis, [&](Axis& a, double t) {
        a.setAmplifierFault(t, on != 0);
        return 0;
    });
}

int ZQ_CALL ZQSIM_SetLimits(short id, short axis, double negative, double positive)
{
    return onAxis(id, axis, [&](Axis& a, double) -> int {
        // The negated form refuses NaN as well. Equal limits are refused: -1000 and 1000 pass,
        // 1000 and 1000 do not.
        if (!(std::fabs(negative) <= PositionLimit && std::fabs(positive) <= PositionLimit && negative < positive))
            return ErrBadArgument;
        a.setLimits(negative, positive);
        return 0;
    });
}

int ZQ_CALL ZQSIM_SetHomeSwitch(short id, short axis, double position)
{
    return onAxis(id, axis, [&](Axis& a, double) -> int {
        if (!(std::fabs(position) <= PositionLimit))
            return ErrBadArgument;
        a.setHomeSwitch(position);
        return 0;
    });
}

int ZQ_CALL ZQSIM_SetLatency(short id, double ms)
{
    return guarded(int(ErrInternal), [&]() -> int {
        Simulator& sim = Simulator::instance();
        std::lock_guard<std::mutex> lock(sim.mutex);
        Controller* c = sim.controller(id);
        if (!c)
            return ErrControllerNotFound;
        // Latency is limited to 10 seconds, since talk really sleeps for it on the monotonic
        // clock.
        if (!std::isfinite(ms) || ms < 0 || ms > 10000)
            return ErrBadArgument;
        // Changes the controller's own copy of the setup, so a reload brings the configured
        // latency back.
        c->setup.latencyMs = ms;
        return 0;
    });
}

int ZQ_CALL ZQSIM_Reload(void)
{
    return guarded(int(ErrInternal), [&]() -> int {
        Simulator& sim = Simulator::instance();
        std::lock_guard<std::mutex> lock(sim.mutex);
        return sim.reload();
    });
}

unsigned ZQ_CALL ZQSIM_PointCapacity(void) { return ZQSIM_POINT_CAPACITY; }

}  // extern "C"
