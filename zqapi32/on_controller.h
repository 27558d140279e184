// The boundary of an export that works on a handle's controller.
#pragma once

#include <mutex>

#include "boundary.h"
#include "sim_errors.h"
#include "simulator.h"

namespace zqsim {

// Runs f(sim, slot) on the handle's slot with the lock held; nothing is
// reported.
template <typename F>
std::int16_t onHandle(std::int16_t handle, F&& f)
{
    return guarded(std::int16_t(ErrInternal), [&]() -> std::int16_t {
        Simulator& sim = Simulator::instance();
        std::lock_guard<std::mutex> lock(sim.mutex);
        HandleSlot* slot = sim.slot(handle);
        return slot ? f(sim, *slot) : std::int16_t(ErrBadHandle);
    });
}

// Runs f on the handle's controller with the lock held; a failure becomes the
// handle's pending error and, when routed, a report naming op. Calls that
// reach the card (talk) wait out the interface latency first, and fail when
// a HAL controller's servo thread has stopped.
template <typename F>
std::int16_t onController(const char* op, std::int16_t handle, bool talk, F&& f)
{
    return onHandle(handle, [&](Simulator& sim, HandleSlot& slot) -> std::int16_t {
        Controller& c = *sim.controller(slot.id);
        std::int16_t result = talk ? sim.talk(c) : std::int16_t(Ok);
        if (result == Ok)
            result = f(c, slot);
        if (result < 0)
            sim.report(slot, result, op);
        return result;
    });
}

}  // namespace zqsim
