// The stand-in HAL and RTAPI: what a realtime component calls, kept in plain
// memory of this process, with HAL's rules on names, memory and order of
// calls checked so that a component that would fail to load in HAL fails here.
#include "hal_standin.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <optional>
#include <memory>
#include <sstream>

#include "rtapi.h"
#include "rtapi_app.h"

namespace hal_standin {
namespace {

// One pin's value. The hal_type_t recorded in the pin's Object says which member is live, so the
// typed lookups check that type before they cast.
union Cell {
    bool b;
    double f;
    rtapi_s32 s;
    rtapi_u32 u;
};

// Owns its pins' cells, so every pointer to one of them ends with the component. Once ready is
// true, no more pins, parameters or functions are accepted.
struct Component {
    std::string name;
    bool ready = false;
    std::deque<Cell> cells;  // the pins' own cells: stable addresses
};

// Allocated in max_align_t units so that any ordinary struct can be laid over it. size is the byte
// count asked for, not the rounded one, and later attaches are measured against it. A module that
// attaches twice is listed twice and must delete twice.
struct Segment {
    std::unique_ptr<std::max_align_t[]> memory;
    unsigned long size = 0;
    std::vector<int> modules;  // attached, once each time
};

// A component variable that load() may set. type is 'i' for int, 'l' for long and 's' for char*;
// the first two keep their defaults in int_defaults, strings in string_defaults.
struct ModuleParam {
    char type;
    void* address;
    int count;
    std::vector<long> int_defaults;
    std::vector<char*> string_defaults;
};

// All that reset() forgets. The module parameter table is kept outside it, because parameters
// register once before main() and must survive a reset.
struct State {
    int next_comp = 42;
    std::map<int, Component> comps;
    std::map<std::string, Object> pins, params;
    std::map<std::string, Funct> functs;
    // HAL's memory: one block, as HAL's shared memory is, so that distances
    // between allocations are small; handed out from the front.
    std::unique_ptr<std::max_align_t[]> memory;
    std::size_t used = 0, size = 1 << 20;  // HAL's default
    std::map<int, Segment> segments;  // by key
    std::vector<Message> messages;
    std::string partial;  // a message line not ended yet
    // A deque because parameters hold raw pointers into these strings: push_back leaves earlier
    // elements where they are, while a growing vector would move them.
    std::deque<std::string> strings;  // string parameter values of the latest load
    std::optional<long long> time;    // rtapi_get_time() when set
};

State& state()
{
    static State s;
    return s;
}

// Registered before main() by the component's RTAPI_MP_* declarations.
std::map<std::string, ModuleParam>& module_params()
{
    // A local static is built on first use. The registering constructors run before main(),
    // perhaps before this file's namespace-scope objects would have been initialised.
    static std::map<std::string, ModuleParam> p;
    return p;
}

// Turns printed pieces into whole lines. Printing "a" and then "b\nc" stores one message "ab" and
// keeps "c" in partial until a later newline. A message gets the level of the call that ended its
// line.
void capture(msg_level_t level, const char* fmt, va_list ap)
{
    // A single call contributes at most 1023 characters; vsnprintf cuts the rest.
    char buf[1024];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    State& s = state();
    s.partial += buf;
    std::size_t end;
    while ((end = s.partial.find('\n')) != std::string::npos) {
        s.messages.push_back({level, s.partial.substr(0, end)});
        if (std::getenv("HAL_STANDIN_VERBOSE"))
            std::fprintf(stderr, "[hal] %s\n", s.messages.back().text.c_str());
        s.partial.erase(0, end + 1);
    }
}

// Declared apart from the definition because GCC accepts an attribute after the parameter list
// only on a declaration. It lets the compiler check the arguments against the format.
void error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void error(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    capture(RTAPI_MSG_ERR, fmt, ap);
    va_end(ap);
}

// HAL keeps pins and parameters in its own memory and refuses others.
bool in_hal_memory(const void* p, std::size_t size)
{
    // The whole object must lie in the part already handed out, not just in the block. With used
    // at 16, an 8-byte pointer at offset 8 passes and one at offset 12 does not. Before the first
    // hal_malloc() there is no block and everything is refused.
    auto* c = static_cast<const char*>(p);
    auto* b = reinterpret_cast<const char*>(state().memory.get());
    return b && c >= b && c + size <= b + state().used;
}

// The check shared by pins, parameters and functions: the component must exist and must not have
// called hal_ready() yet. It logs the reason itself, so callers only return their error.
Component* component_for_new(int comp_id, const char* what)
{
    auto it = state().comps.find(comp_id);
    if (it == state().comps.end()) {
        error("HAL: ERROR: %s: component %d not found\n", what, comp_id);
        return nullptr;
    }
    if (it->second.ready) {
        error("HAL: ERROR: %s called after hal_ready\n", what);
        return nullptr;
    }
    return &it->second;
}

// A name of 47 characters passes and one of 48 is refused. Duplicates are sought only in the map
// given, so a pin and a parameter may share a name.
bool valid_name(const std::string& name, const std::map<std::string, Object>& taken, const char* what)
{
    if (name.empty() || name.size() > HAL_NAME_LEN) {
        error("HAL: ERROR: %s name '%s' is too long\n", what, name.c_str());
        return false;
    }
    if (taken.count(name)) {
        error("HAL: ERROR: duplicate %s '%s'\n", what, name.c_str());
        return false;
    }
    return true;
}

// vsnprintf returns the length the full text needs, so a cut or failed result shows in n. It
// becomes 48 question marks, which valid_name() then refuses, so a shortened name is never
// registered.
std::string format(const char* fmt, va_list ap)
{
    char buf[256];
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    if (n < 0 || n >= int(sizeof buf))
        return std::string(HAL_NAME_LEN + 1, '?');  // too long for any HAL name
    return buf;
}

// The pin's own cell, for the component's pointer, or nullptr.
Cell* new_pin(hal_type_t type, hal_pin_dir_t dir, const void* data_ptr_addr, int comp_id, const std::string& name)
{
    State& s = state();
    Component* c = component_for_new(comp_id, "hal_pin_new");
    if (!c || !valid_name(name, s.pins, "pin"))
        return nullptr;
    if (dir != HAL_IN && dir != HAL_OUT && dir != HAL_IO) {
        error("HAL: ERROR: pin '%s' has no direction\n", name.c_str());
        return nullptr;
    }
    // What must lie in HAL memory is the component's pointer variable. The cell it will point to
    // is kept in the Component instead.
    if (!in_hal_memory(data_ptr_addr, sizeof(void*))) {
        error("HAL: ERROR: pin '%s': data_ptr_addr not in shared memory\n", name.c_str());
        return nullptr;
    }
    // Clearing the whole union makes a new pin read zero or false whichever member its type uses.
    Cell& cell = c->cells.emplace_back();
    std::memset(&cell, 0, sizeof cell);
    // The Object and the component's pointer lead to the same cell, so a value the test writes
    // through float_at() is what the component reads next.
    s.pins[name] = Object{name, false, type, dir, comp_id, &cell};
    return &cell;
}

// Unlike a pin, a parameter has no cell: data_addr is the value itself, so all of its bytes must
// be in HAL memory. The value is left as the component set it.
int new_param(hal_type_t type, hal_param_dir_t dir, void* data_addr, std::size_t size, int comp_id, const std::string& name)
{
    State& s = state();
    Component* c = component_for_new(comp_id, "hal_param_new");
    if (!c || !valid_name(name, s.params, "parameter"))
        return -EINVAL;
    if (dir != HAL_RO && dir != HAL_RW) {
        error("HAL: ERROR: parameter '%s' has no direction\n", name.c_str());
        return -EINVAL;
    }
    if (!in_hal_memory(data_addr, size)) {
        error("HAL: ERROR: parameter '%s': data_addr not in shared memory\n", name.c_str());
        return -EINVAL;
    }
    s.params[name] = Object{name, true, type, dir, comp_id, data_addr};
    return 0;
}

// Pins are searched before parameters, and the first name found decides. If a pin has the name but
// another type, the result is nullptr even when a parameter of the wanted type shares that name.
template <class T>
T* typed(const std::map<std::string, Object>& pins, const std::map<std::string, Object>& params, const std::string& name, hal_type_t type)
{
    for (auto* m : {&pins, &params}) {
        auto it = m->find(name);
        if (it != m->end())
            return it->second.type == type ? static_cast<T*>(it->second.data) : nullptr;
    }
    return nullptr;
}

void restore_module_params()
{
    for (auto& [name, p] : module_params()) {
        for (int i = 0; i < p.count; ++i) {
            if (p.type == 'i')
                static_cast<int*>(p.address)[i] = int(p.int_defaults[i]);
            else if (p.type == 'l')
                static_cast<long*>(p.address)[i] = p.int_defaults[i];
            else
                static_cast<char**>(p.address)[i] = p.string_defaults[i];
        }
    }
}

// Fills the array from its first element. With "axes=2,4" elements 0 and 1 are set and the others
// keep their defaults. Values stored before an error stay until the next load() restores the
// defaults.
bool set_module_param(const std::string& word)
{
    auto eq = word.find('=');
    // A word without '=' is treated like an unknown parameter.
    auto it = eq == std::string::npos ? module_params().end() : module_params().find(word.substr(0, eq));
    if (it == module_params().end()) {
        error("RTAPI: ERROR: unknown module parameter '%s'\n", word.c_str());
        return false;
    }
    ModuleParam& p = it->second;
    std::stringstream values(word.substr(eq + 1));
    std::string value;
    int i = 0;
    while (std::getline(values, value, ',')) {
        if (i >= p.count) {
            error("RTAPI: ERROR: too many values in '%s'\n", word.c_str());
            return false;
        }
        if (p.type == 's') {
            state().strings.push_back(value);
            static_cast<char**>(p.address)[i] = state().strings.back().data();
        } else {
            char* end = nullptr;
            // Base 0 accepts C notation: "0x10" is 16 and "010" is 8. The end pointer must reach
            // the end of the text, so "12ms" is refused.
            long v = std::strtol(value.c_str(), &end, 0);
            if (value.empty() || *end) {
                error("RTAPI: ERROR: '%s' is not a number\n", word.c_str());
                return false;
            }
            if (p.type == 'i')
                static_cast<int*>(p.address)[i] = int(v);
            else
                static_cast<long*>(p.address)[i] = v;
        }
        ++i;
    }
    return true;
}

}  // namespace

int load(const std::string& args)
{
    // Must come before the strings are cleared: it points string parameters back at their
    // defaults, so none is left pointing into a freed value of the previous load.
    restore_module_params();
    state().strings.clear();
    std::stringstream words(args);
    std::string word;
    // Words are split at white space, so a value cannot contain a space.
    while (words >> word)
        if (!set_module_param(word))
            return -EINVAL;
    return rtapi_app_main();
}

void unload() { rtapi_app_exit(); }

// Frees cells, HAL memory and segments without running rtapi_app_exit(), so pointers obtained
// earlier from pin(), float_at() or segment() must not be used afterwards. Component ids start
// over too.
void reset()
{
    state() = State{};
}

// The clock then stands still until the next call; the test moves it on for each period.
void set_time(long long ns) { state().time = ns; }

const std::optional<long long>& fixed_time() { return state().time; }

// The result points into a map node, so registering more pins does not move it. It is valid until
// the pin's component exits or reset() runs.
const Object* pin(const std::string& name)
{
    auto it = state().pins.find(name);
    return it == state().pins.end() ? nullptr : &it->second;
}

const Object* param(const std::string& name)
{
    auto it = state().params.find(name);
    return it == state().params.end() ? nullptr : &it->second;
}

const Funct* funct(const std::string& name)
{
    auto it = state().functs.find(name);
    return it == state().functs.end() ? nullptr : &it->second;
}

// Pins come first, then parameters, each group sorted by name because the maps are.
std::vector<const Object*> objects()
{
    std::vector<const Object*> all;
    for (auto* m : {&state().pins, &state().params})
        for (auto& [name, o] : *m)
            all.push_back(&o);
    return all;
}

hal_float_t* float_at(const std::string& name) { return typed<hal_float_t>(state().pins, state().params, name, HAL_FLOAT); }
hal_bit_t* bit_at(const std::string& name) { return typed<hal_bit_t>(state().pins, state().params, name, HAL_BIT); }
hal_s32_t* s32_at(const std::string& name) { return typed<hal_s32_t>(state().pins, state().params, name, HAL_S32); }
hal_u32_t* u32_at(const std::string& name) { return typed<hal_u32_t>(state().pins, state().params, name, HAL_U32); }

// Holds finished lines only; text still waiting for its newline is not in it.
const std::vector<Message>& messages() { return state().messages; }
int components() { return int(state().comps.size()); }
std::size_t hal_memory_used() { return state().used; }

void* segment(int key)
{
    auto it = state().segments.find(key);
    return it == state().segments.end() ? nullptr : it->second.memory.get();
}

int segments() { return int(state().segments.size()); }

}  // namespace hal_standin

using namespace hal_standin;

extern "C" {

// Runs before main(), so the values found in the variables now are their initial ones. They are
// copied as the defaults that each load() goes back to.
void rtapi_standin_module_param(const char* name, char type, void* address, int count)
{
    ModuleParam p{type, address, count, {}, {}};
    for (int i = 0; i < count; ++i) {
        if (type == 'i')
            p.int_defaults.push_back(static_cast<int*>(address)[i]);
        else if (type == 'l')
            p.int_defaults.push_back(static_cast<long*>(address)[i]);
        else
            p.string_defaults.push_back(static_cast<char**>(address)[i]);
    }
    module_params()[name] = p;
}

void rtapi_print(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    capture(RTAPI_MSG_ALL, fmt, ap);
    va_end(ap);
}

void rtapi_print_msg(msg_level_t level, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    capture(level, fmt, ap);
    va_end(ap);
}

// Returns the length the full text needs, which can exceed size when the output was cut.
int rtapi_snprintf(char* buf, unsigned long size, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    return n;
}

// Segment ids are the keys themselves, which are never 0 in practice.
int rtapi_shmem_new(int key, int module_id, unsigned long size)
{
    State& s = state();
    if (key == 0 || size == 0)
        return -EINVAL;
    auto it = s.segments.find(key);
    if (it != s.segments.end()) {
        // Attaching may ask for the same size or less: a segment made with 100 bytes accepts 64
        // and refuses 200.
        if (size > it->second.size)
            return -EINVAL;
        it->second.modules.push_back(module_id);
        return key;
    }
    Segment seg;
    // Rounds up to whole units. Where max_align_t has 32 bytes, a request for 100 takes 4 units,
    // or 128 bytes.
    std::size_t cells = (size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    seg.memory.reset(new std::max_align_t[cells]);
    std::memset(seg.memory.get(), 0, cells * sizeof(std::max_align_t));
    seg.size = size;
    seg.modules.push_back(module_id);
    s.segments.emplace(key, std::move(seg));
    return key;
}

int rtapi_shmem_delete(int shmem_id, int module_id)
{
    State& s = state();
    auto it = s.segments.find(shmem_id);
    if (it == s.segments.end())
        return -EINVAL;
    auto& m = it->second.modules;
    for (auto k = m.begin(); k != m.end(); ++k) {
        // Drops one attachment of this module, and the last one frees the memory. The return must
        // follow at once, because m and k belong to the segment that may just have been erased.
        if (*k == module_id) {
            m.erase(k);
            if (m.empty())
                s.segments.erase(it);
            return 0;
        }
    }
    return -EINVAL;
}

long long int rtapi_get_time(void)
{
    if (hal_standin::fixed_time())
        return *hal_standin::fixed_time();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

int rtapi_shmem_getptr(int shmem_id, void** ptr)
{
    void* p = segment(shmem_id);
    // On failure *ptr is left untouched.
    if (!p)
        return -EINVAL;
    *ptr = p;
    return 0;
}

int hal_init(const char* name)
{
    State& s = state();
    if (!name || std::strlen(name) > HAL_NAME_LEN) {
        error("HAL: ERROR: component name too long\n");
        return -EINVAL;
    }
    for (auto& [id, c] : s.comps) {
        if (c.name == name) {
            error("HAL: ERROR: duplicate component name '%s'\n", name);
            return -EINVAL;
        }
    }
    // Taken only after the checks, so a refused name uses up no id. Ids are not reused after
    // hal_exit(), so a stale one is not mistaken for a newer component.
    int id = s.next_comp++;
    s.comps[id].name = name;
    return id;
}

int hal_ready(int comp_id)
{
    auto it = state().comps.find(comp_id);
    // A second hal_ready() for the same component fails, as does an unknown id.
    if (it == state().comps.end() || it->second.ready)
        return -EINVAL;
    it->second.ready = true;
    return 0;
}

int hal_exit(int comp_id)
{
    State& s = state();
    if (!s.comps.count(comp_id)) {
        error("HAL: ERROR: hal_exit: component %d not found\n", comp_id);
        return -EINVAL;
    }
    // These entries must go with the component, since a pin's data points into cells that are
    // destroyed with it.
    for (auto* m : {&s.pins, &s.params})
        std::erase_if(*m, [&](auto& kv) { return kv.second.comp == comp_id; });
    std::erase_if(s.functs, [&](auto& kv) { return kv.second.comp == comp_id; });
    s.comps.erase(comp_id);
    // HAL's memory goes with its last component.
    if (s.comps.empty()) {
        s.memory.reset();
        // Makes the next hal_malloc() start at the front of a new zero-filled block. While another
        // component remains, the exited one's share stays counted as used.
        s.used = 0;
    }
    return 0;
}

void* hal_malloc(long int size)
{
    State& s = state();
    if (size <= 0 || s.comps.empty()) {
        error("HAL: ERROR: hal_malloc: bad size or no component\n");
        return nullptr;
    }
    // Rounds up to a multiple of 8, so 20 becomes 24. Each block thus starts at an offset fit for
    // doubles and pointers.
    std::size_t bytes = (std::size_t(size) + 7) & ~std::size_t(7);
    if (s.used + bytes > s.size) {
        error("HAL: ERROR: insufficient memory for hal_malloc(%ld)\n", size);
        return nullptr;
    }
    // The block is made at its full size on first use and does not grow, so addresses handed out
    // stay valid. It is zero-filled, so components start from cleared memory.
    if (!s.memory) {
        std::size_t cells = (s.size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
        s.memory.reset(new std::max_align_t[cells]);
        std::memset(s.memory.get(), 0, cells * sizeof(std::max_align_t));
    }
    void* p = reinterpret_cast<char*>(s.memory.get()) + s.used;
    s.used += bytes;
    return p;
}

// Defines one hal_pin_*_newf per type. The component's pointer is written only after new_pin() has
// succeeded, so a refused pin leaves it as it was.
#define ZQ_PIN_NEW(suffix, type_t, type, member)                                                            \
    int hal_pin_##suffix##_newf(hal_pin_dir_t dir, type_t** data_ptr_addr, int comp_id, const char* fmt, ...) \
    {                                                                                                     \
        va_list ap;                                                                                       \
        va_start(ap, fmt);                                                                                \
        std::string name = format(fmt, ap);                                                               \
        va_end(ap);                                                                                       \
        Cell* cell = new_pin(type, dir, data_ptr_addr, comp_id, name);                                    \
        if (!cell)                                                                                        \
            return -EINVAL;                                                                               \
        *data_ptr_addr = &cell->member;                                                                   \
        return 0;                                                                                         \
    }
// Type, constant and union member must agree in each line: the typed lookups trust the constant
// when they cast the cell's address.
ZQ_PIN_NEW(bit, hal_bit_t, HAL_BIT, b)
ZQ_PIN_NEW(float, hal_float_t, HAL_FLOAT, f)
ZQ_PIN_NEW(s32, hal_s32_t, HAL_S32, s)
ZQ_PIN_NEW(u32, hal_u32_t, HAL_U32, u)

#define ZQ_PARAM_NEW(suffix, type_t, type)                                                                  \
    int hal_param_##suffix##_newf(hal_param_dir_t dir, type_t* data_addr, int comp_id, const char* fmt, ...) \
    {                                                                                                     \
        va_list ap;                                                                                       \
        va_start(ap, fmt);                                                                                \
        std::string name = format(fmt, ap);                                                               \
        va_end(ap);                                                                                       \
        return new_param(type, dir, const_cast<void*>(static_cast<volatile void*>(data_addr)), sizeof *data_addr, comp_id, name); \
    }
ZQ_PARAM_NEW(bit, hal_bit_t, HAL_BIT)
ZQ_PARAM_NEW(float, hal_float_t, HAL_FLOAT)
ZQ_PARAM_NEW(s32, hal_s32_t, HAL_S32)
ZQ_PARAM_NEW(u32, hal_u32_t, HAL_U32)

int hal_export_funct(const char* name, void (*funct)(void*, long), void* arg, int uses_fp, int reentrant, int comp_id)
{
    (void)reentrant;
    State& s = state();
    // Functions, like pins, have to be exported before hal_ready().
    if (!component_for_new(comp_id, "hal_export_funct"))
        return -EINVAL;
    if (!name || !*name || std::strlen(name) > HAL_NAME_LEN || s.functs.count(name)) {
        error("HAL: ERROR: bad or duplicate function name '%s'\n", name ? name : "");
        return -EINVAL;
    }
    // Only recorded here. Nothing calls it periodically; the test finds it with funct() and calls
    // it with a period in nanoseconds.
    s.functs[name] = Funct{name, funct, arg, uses_fp, comp_id};
    return 0;
}

}  // extern "C"
