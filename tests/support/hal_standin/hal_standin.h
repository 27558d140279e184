// The test's side of the stand-in HAL (hal.h, rtapi.h in this folder): load
// and unload a realtime component compiled into the test program, find its
// pins, parameters and functions by name, read what it printed and the
// shared memory it made. Everything lives in this process; no HAL runs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "hal.h"

namespace hal_standin {

struct Object {
    std::string name;
    bool param = false;
    hal_type_t type = HAL_TYPE_UNSPECIFIED;
    int dir = 0;   // hal_pin_dir_t or hal_param_dir_t
    int comp = 0;
    void* data = nullptr;  // a pin's cell (what the component's pointer points to), a parameter's variable
};

struct Funct {
    std::string name;
    void (*fn)(void*, long) = nullptr;
    void* arg = nullptr;
    int uses_fp = 0;
    int comp = 0;
    void operator()(long period_ns) const { fn(arg, period_ns); }
};

struct Message {
    msg_level_t level;
    std::string text;  // one line, without its line end
};

// As "loadrt COMPONENT ARGS" would: every module parameter back to its value
// when the program started, then the ARGS ("names=a,b axes=2,4
// watchdog_ms=100"), then rtapi_app_main. Returns what that returned, or
// -EINVAL for an argument no parameter takes (rtapi_app_main not called).
int load(const std::string& args);
// rtapi_app_exit.
void unload();
// Forgets everything: components, HAL memory, shared memory, messages.
void reset();

// rtapi_get_time() answers ns from now on instead of the monotonic clock
// (until reset()), so that a machine run period by period has its own time.
void set_time(long long ns);
const std::optional<long long>& fixed_time();

// nullptr when there is none of that name.
const Object* pin(const std::string& name);
const Object* param(const std::string& name);
const Funct* funct(const std::string& name);
std::vector<const Object*> objects();

// Typed access: nullptr when missing or of another type.
hal_float_t* float_at(const std::string& name);
hal_bit_t* bit_at(const std::string& name);
hal_s32_t* s32_at(const std::string& name);
hal_u32_t* u32_at(const std::string& name);

const std::vector<Message>& messages();
int components();             // components between hal_init and hal_exit
std::size_t hal_memory_used();  // bytes handed out by hal_malloc, of HAL's 1 MiB
void* segment(int key);       // the shared memory of that key, or nullptr
int segments();               // segments made and not deleted

}  // namespace hal_standin
