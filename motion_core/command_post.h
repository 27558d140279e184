// How a program hands one command to the servo thread, once its ring has
// room: fill the slot, take a stamp from the block's one counter (the servo
// thread keeps every program's commands in stamp order), then publish.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zqmotion_block.h"

// Returns the new posted count; only the client's own program writes it.
inline std::uint32_t zqm_post(zqm_block& block, zqm_client& client, int op, int axis, double arg, const void* record,
                              std::size_t size)
{
    std::uint32_t posted = __atomic_load_n(&client.posted, __ATOMIC_RELAXED);
    zqm_command& k = client.ring[posted % ZQM_RING];
    k.op = op;
    k.axis = axis;
    k.arg = arg;
    k.result = 0;
    if (record)
        std::memcpy(k.record, record, std::min(size, sizeof k.record));
    k.stamp = __atomic_fetch_add(&block.stamp, 1u, __ATOMIC_ACQ_REL);
    __atomic_store_n(&client.posted, posted + 1, __ATOMIC_RELEASE);
    return posted + 1;
}
