// How a program hands one command to the servo thread, once its ring has
// room: fill the slot, take a stamp from the block's one counter (the servo
// thread keeps every program's commands in stamp order), then publish.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zqmotion_block.h"

// A program that has just stored its pid in a client slot starts a session of
// its own: what the slot's former program left in the ring carries the old
// session and is dropped by the servo thread, never carried out for this one.
// The ring's counters are left as they are: they only go forward.
inline std::uint32_t zqm_begin_session(zqm_client& client) { return __atomic_add_fetch(&client.session, 1u, __ATOMIC_ACQ_REL); }

// Returns the new posted count; only the client's own program writes it.
inline std::uint32_t zqm_post(zqm_block& block, zqm_client& client, std::uint32_t session, int op, int axis, double arg,
                              const void* record, std::size_t size)
{
    std::uint32_t posted = __atomic_load_n(&client.posted, __ATOMIC_RELAXED);
    zqm_command& k = client.ring[posted % ZQM_RING];
    k.op = op;
    k.axis = axis;
    k.arg = arg;
    k.session = session;
    k.result = 0;
    if (record)
        std::memcpy(k.record, record, std::min(size, sizeof k.record));
    k.stamp = __atomic_fetch_add(&block.stamp, 1u, __ATOMIC_ACQ_REL);
    __atomic_store_n(&client.posted, posted + 1, __ATOMIC_RELEASE);
    return posted + 1;
}
