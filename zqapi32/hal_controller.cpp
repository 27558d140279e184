#include "hal_controller.h"

#include <dirent.h>
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "axis_model.h"
#include "command_post.h"
#include "sim_errors.h"
#include "zq_codes.h"
#include "zqmotion_block.h"

namespace zqsim {
namespace {

constexpr auto AnswerTimeout = std::chrono::milliseconds(1000);
// A servo thread whose heartbeat has not moved for the instance's
// stopped-after (0.3 s unless the builder set it) has stopped; a call then
// fails instead of showing frozen readings. A thread that HAL runs without
// realtime priority lags up to a hundred ms on a loaded machine: that is not
// taken for a stop.
constexpr double DefaultDeadAfter = 0.3;

static_assert(ZQ_ERR_MACHINE_SETTING == ErrMachineSetting && ZQ_ERR_COMMAND_DROPPED == ErrCommandDropped &&
              ZQ_ERR_HOMING_SETUP == ErrHomingSetup && ZQ_ERR_AXIS_UNDER_TEST == ErrAxisUnderTest && ZQ_ERR_TEST_WINDOW == ErrTestWindow &&
              ZQ_ERR_BAD_RECORD == ErrBadRecord);
static_assert(ZQ_ERR_SOFT_LIMIT == ErrSoftLimit && ZQ_ERR_MACHINE_OFF == ErrMachineOff && ZQ_ERR_ON_LIMIT_SWITCH == ErrOnLimitSwitch &&
              ZQ_ERR_FEEDBACK == ErrBadFeedback && ZQ_ERR_AMPLIFIER == ErrAmplifierFault);
const char* const StartHint = "start the machine's HAL configuration first, e.g. scripts/hal-sim start";

std::string& lastError()
{
    static std::string text;
    return text;
}

// The process of the HAL session that runs, or 0. HAL's own library would make
// up an empty HAL when none runs: look for its realtime process first, as
// LinuxCNC's "realtime status" does.
long realtimeProcess()
{
    DIR* proc = opendir("/proc");
    if (!proc)
        return 0;
    long found = 0;
    while (dirent* e = readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9')
            continue;
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        std::size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line.find("(rtapi_app)") != std::string::npos &&
            line[close + 2] != 'Z') {
            found = std::atol(e->d_name);
            break;
        }
    }
    closedir(proc);
    return found;
}

// The few entries of LinuxCNC's HAL library we use, bound at first use so that
// the library runs without LinuxCNC as long as no HAL controller is opened.
struct HalLibrary {
    int (*init)(const char* name) = nullptr;
    int (*ready)(int comp) = nullptr;
    // hal_type_t is an enum; hal_data_u* a pointer into HAL's memory.
    int (*paramByName)(const char* name, int* type, void** data) = nullptr;
    int (*exit)(int comp) = nullptr;
    int (*shmemNew)(int key, int module, unsigned long size) = nullptr;
    int (*shmemGetptr)(int id, void** ptr) = nullptr;
    int (*shmemDelete)(int id, int module) = nullptr;
    int comp = -1;
    long joined = 0;  // the HAL session's process

    std::int16_t open(std::string& error)
    {
        if (!init) {
            void* lib = dlopen("liblinuxcnchal.so.0", RTLD_NOW | RTLD_GLOBAL);
            if (!lib) {
                error = std::string("LinuxCNC's HAL library cannot be loaded (") + dlerror() +
                        "): install linuxcnc-uspace (scripts/setup does)";
                return ErrHalUnavailable;
            }
            init = reinterpret_cast<decltype(init)>(dlsym(lib, "hal_init"));
            ready = reinterpret_cast<decltype(ready)>(dlsym(lib, "hal_ready"));
            paramByName = reinterpret_cast<decltype(paramByName)>(dlsym(lib, "hal_get_param_value_by_name"));
            exit = reinterpret_cast<decltype(exit)>(dlsym(lib, "hal_exit"));
            shmemNew = reinterpret_cast<decltype(shmemNew)>(dlsym(lib, "rtapi_shmem_new"));
            shmemGetptr = reinterpret_cast<decltype(shmemGetptr)>(dlsym(lib, "rtapi_shmem_getptr"));
            shmemDelete = reinterpret_cast<decltype(shmemDelete)>(dlsym(lib, "rtapi_shmem_delete"));
            if (!init || !ready || !paramByName || !exit || !shmemNew || !shmemGetptr || !shmemDelete) {
                init = nullptr;
                error = "LinuxCNC's HAL library lacks hal_get_param_value_by_name: LinuxCNC 2.9 or later is needed";
                return ErrHalUnavailable;
            }
        }
        long session = realtimeProcess();
        if (!session) {
            error = std::string("HAL is not running: ") + StartHint;
            return ErrHalNotRunning;
        }
        if (comp >= 0 && session != joined) {
            error = "HAL was restarted after this program joined it: restart the program";
            return ErrHalNotRunning;
        }
        if (comp < 0) {
            std::string name = "zqapi32-" + std::to_string(getpid());
            int id = init(name.c_str());
            if (id < 0) {
                error = "HAL runs, but this program cannot join it (hal_init failed with " + std::to_string(id) +
                        "): run it as the user who started HAL";
                return ErrHalNotRunning;
            }
            comp = id;
            joined = session;
            ready(comp);
            std::atexit(leaveAtExit);
        }
        return Ok;
    }

    // Maps an instance's block; a block left behind by an instance that was
    // unloaded is let go and the key mapped afresh.
    zqm_block* block(int key)
    {
        for (auto& m : mapped) {
            if (m.key != key)
                continue;
            if (__atomic_load_n(&m.block->magic, __ATOMIC_ACQUIRE) == ZQM_MAGIC)
                return m.block;
            shmemDelete(m.id, comp);
            m = mapped.back();
            mapped.pop_back();
            break;
        }
        int id = shmemNew(key, comp, sizeof(zqm_block));
        void* memory = nullptr;
        if (id < 0 || shmemGetptr(id, &memory) != 0 || !memory)
            return nullptr;
        mapped.push_back({key, id, static_cast<zqm_block*>(memory)});
        return mapped.back().block;
    }

    static void leaveAtExit();

    struct Mapping {
        int key, id;
        zqm_block* block;
    };
    std::vector<Mapping> mapped;

    // The program stays joined to HAL until it ends (or HAL stops it): joining
    // again after hal_exit is not reliable in one process (LinuxCNC's
    // non-realtime library can hang in rtapi_init).
};

HalLibrary& hal()
{
    static HalLibrary library;
    return library;
}

// The controllers this process has attached, so that it gives their slots
// back and leaves HAL when it exits without closing them.
HalController* live[64];

void HalLibrary::leaveAtExit()
{
    for (HalController*& c : live)
        if (c)
            c->release();
    HalLibrary& h = hal();
    if (h.comp >= 0) {
        // The last process to let go of a block removes it once the
        // component has gone, so no stale block is left in the way.
        for (const Mapping& m : h.mapped)
            h.shmemDelete(m.id, h.comp);
        h.mapped.clear();
        h.exit(h.comp);
        h.comp = -1;
    }
}

}  // namespace

const std::string& halErrorText() { return lastError(); }

std::int16_t HalController::attach(const ControllerSetup& setup, std::unique_ptr<HalController>& out)
{
    if (std::int16_t e = hal().open(lastError()))
        return e;
    auto fail = [&](std::int16_t code, const std::string& text) {
        lastError() = text;
        return code;
    };
    const std::string& name = setup.halName;
    auto param = [&](const char* which, std::int32_t& value) {
        int type = 0;
        void* data = nullptr;
        if (hal().paramByName((name + which).c_str(), &type, &data) != 0 || !data)
            return false;
        std::memcpy(&value, data, sizeof value);
        return true;
    };
    std::int32_t key = 0, layout = 0;
    if (!param(".block", key))
        return fail(ErrHalNotLoaded, "HAL runs, but has no zqmotion instance \"" + name + "\": load it with \"loadrt zqmotion names=" +
                                         name + " axes=N\" and \"addf " + name + ".update servo-thread\" (see hal/README.md)");
    std::string rebuild = "HAL instance \"" + name + "\" is a zqmotion of another version than this library's (block layout " +
                          std::to_string(ZQM_LAYOUT) + "): install the component built with this library (scripts/hal-sim install)";
    if (!param(".layout", layout) || layout != ZQM_LAYOUT)
        return fail(ErrHalNotLoaded, rebuild);
    zqm_block* block = hal().block(key);
    if (!block || __atomic_load_n(&block->magic, __ATOMIC_ACQUIRE) != ZQM_MAGIC)
        return fail(ErrHalNotLoaded, "HAL instance \"" + name + "\" has no block of shared memory to talk through: reload the component");
    if (block->layout != ZQM_LAYOUT || block->size != sizeof(zqm_block))
        return fail(ErrHalNotLoaded, rebuild);
    if (int(setup.axes.size()) > block->axes)
        return fail(ErrHalNotLoaded, "HAL instance \"" + name + "\" has " + std::to_string(block->axes) + " axes, the configuration declares " +
                                         std::to_string(setup.axes.size()));

    // A free client slot, or one whose program has died.
    const std::int32_t me = getpid();
    int slot = -1;
    for (int pass = 0; pass < 2 && slot < 0; ++pass) {
        for (int i = 0; i < ZQM_MAX_CLIENTS && slot < 0; ++i) {
            std::int32_t holder = __atomic_load_n(&block->clients[i].pid, __ATOMIC_ACQUIRE);
            bool dead = pass == 1 && holder != 0 && holder != me && kill(holder, 0) != 0 && errno == ESRCH;
            if ((holder == 0 || dead) &&
                __atomic_compare_exchange_n(&block->clients[i].pid, &holder, me, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
                slot = i;
        }
    }
    if (slot < 0)
        return fail(ErrTooManyHandles, "HAL instance \"" + name + "\" already serves " + std::to_string(ZQM_MAX_CLIENTS) + " programs");

    std::unique_ptr<HalController> c(new HalController);
    c->name_ = name;
    c->block_ = block;
    c->client_ = slot;
    zqm_client& client = block->clients[slot];
    // A new session: the motion and the commands of the slot's former
    // program are not ours.
    c->session_ = zqm_begin_session(client);
    c->loaded_ = __atomic_load_n(&block->loaded, __ATOMIC_ACQUIRE);
    c->late_ = __atomic_load_n(&client.late, __ATOMIC_ACQUIRE);
    c->lastTick_ = __atomic_load_n(&block->tick, __ATOMIC_ACQUIRE);
    c->lastProgress_ = std::chrono::steady_clock::now();
    // LinuxCNC's non-realtime RTAPI times with the monotonic clock, as this
    // program does: then the thread's last beat tells when it last ran. On
    // another clock, only a beat seen to move does.
    std::int64_t beat = __atomic_load_n(&block->beat_ns, __ATOMIC_ACQUIRE);
    auto apart = c->lastProgress_.time_since_epoch() - std::chrono::nanoseconds(beat);
    c->sameClock_ = apart >= std::chrono::seconds(-1) && apart <= std::chrono::seconds(1);
    for (HalController*& l : live)
        if (!l) {
            l = c.get();
            break;
        }
    c->feed();
    // Commands need not wait later: whether the servo thread runs shows here.
    if (std::int16_t e = c->post(ZQM_OP_NONE, 0))
        return e == ErrHalNoAnswer ? c->noAnswer() : e;
    for (std::size_t i = 0; i < setup.axes.size(); ++i) {
        c->axes_.emplace_back(*c, int(i + 1), client.posted);
        c->stepper_.push_back(setup.axes[i].stepper);
    }
    // The first program to use an axis gives it the records a reset restores.
    for (std::size_t i = 0; i < setup.axes.size(); ++i) {
        int n = int(i + 1);
        if (c->view(n).configured)
            continue;
        MotionConfig m = defaultMotion(setup.axes[i].stepper, n);
        FilterConfig f = defaultFilter(n);
        std::int16_t e = c->post(ZQM_OP_SET_MOTION, n, 0.0, &m, sizeof m);
        if (!e)
            e = c->post(ZQM_OP_SET_FILTER, n, 0.0, &f, sizeof f);
        if (!e)
            e = c->post(ZQM_OP_KEEP_DEFAULTS, n);
        if (e)
            return e;  // the destructor gives the slot back
    }
    out = std::move(c);
    return Ok;
}

HalController::~HalController()
{
    release();
    for (HalController*& l : live)
        if (l == this)
            l = nullptr;
}

void HalController::release()
{
    if (client_ < 0)
        return;
    if (alive() == Ok) {
        post(ZQM_OP_RELEASE, 0);
        // Only a slot that is still ours: after HAL started again it may be
        // another program's.
        std::int32_t me = getpid();
        __atomic_compare_exchange_n(&block_->clients[client_].pid, &me, 0, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    }
    client_ = -1;
}

std::int16_t HalController::alive()
{
    if (__atomic_load_n(&block_->magic, __ATOMIC_ACQUIRE) != ZQM_MAGIC) {
        // A restart is final: HAL's processes are looked up no more once it
        // was seen.
        if (gone_ != ErrHalNotRunning) {
            long session = realtimeProcess();
            gone_ = session != 0 && session != hal().joined ? ErrHalNotRunning : ErrHalNotLoaded;
        }
        lastError() = gone_ == ErrHalNotRunning ? std::string("HAL was restarted after this program joined it: restart the program")
                                                : "HAL instance \"" + name_ + "\" was unloaded: " + StartHint;
        return gone_;
    }
    if (__atomic_load_n(&block_->loaded, __ATOMIC_ACQUIRE) != loaded_) {
        // The block is a new one under the old key: this program's slot and
        // commands are gone, and another program may hold the slot now.
        lastError() = "HAL was restarted after this program joined it: restart the program";
        return ErrHalNotRunning;
    }
    auto now = std::chrono::steady_clock::now();
    double limit = block_->dead_after;
    if (!(limit > 0.0 && limit <= 0.5))
        limit = DefaultDeadAfter;
    auto deadAfter = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(limit));
    bool beating = true;
    if (sameClock_) {
        // The servo thread stamps each period with the clock this program reads.
        std::int64_t beat = __atomic_load_n(&block_->beat_ns, __ATOMIC_ACQUIRE);
        beating = now.time_since_epoch() - std::chrono::nanoseconds(beat) <= deadAfter;
    } else {
        std::uint32_t tick = __atomic_load_n(&block_->tick, __ATOMIC_ACQUIRE);
        if (tick != lastTick_) {
            lastTick_ = tick;
            lastProgress_ = now;
        }
        beating = now - lastProgress_ <= deadAfter;
    }
    if (beating)
        return Ok;
    lastError() = "HAL instance \"" + name_ + "\" stopped answering: its servo thread no longer runs (" + name_ +
                  ".update in a started thread); every axis of it stands";
    return ErrHalNoAnswer;
}

std::int16_t HalController::feed()
{
    if (client_ < 0)
        return noAnswer();
    if (std::int16_t e = alive())
        return e;
    zqm_client& c = block_->clients[client_];
    __atomic_store_n(&c.fed, __atomic_load_n(&block_->tick, __ATOMIC_ACQUIRE), __ATOMIC_RELEASE);
    // A command of ours came after a later one of another program for the
    // same axis and was dropped: said once, at the next call.
    std::uint32_t late = __atomic_load_n(&c.late, __ATOMIC_ACQUIRE);
    if (late != late_) {
        late_ = late;
        return ErrCommandDropped;
    }
    return Ok;
}

std::int16_t HalController::noAnswer() const
{
    lastError() = "HAL instance \"" + name_ + "\" does not answer: its function " + name_ +
                  ".update must run in a started thread (addf " + name_ + ".update servo-thread; start)";
    return ErrHalNoAnswer;
}

std::int16_t HalController::send(int op, int axis, double arg, const void* record, std::size_t size, std::uint32_t& seq)
{
    if (client_ < 0)
        return noAnswer();
    if (std::int16_t e = alive())
        return e;
    zqm_client& c = block_->clients[client_];
    // Only this program writes posted; the servo thread only reads it.
    std::uint32_t posted = __atomic_load_n(&c.posted, __ATOMIC_RELAXED);
    auto start = std::chrono::steady_clock::now();
    while (posted - __atomic_load_n(&c.taken, __ATOMIC_ACQUIRE) >= ZQM_RING) {
        if (std::int16_t e = alive())
            return e;
        if (std::chrono::steady_clock::now() - start > AnswerTimeout)
            return noAnswer();
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    seq = zqm_post(*block_, c, session_, op, axis, arg, record, size);
    return Ok;
}

bool HalController::pending(std::uint32_t seq) const
{
    return std::int32_t(__atomic_load_n(&block_->clients[client_].taken, __ATOMIC_ACQUIRE) - seq) < 0;
}

std::int16_t HalController::post(int op, int axis, double arg, const void* record, std::size_t size)
{
    std::uint32_t seq = 0;
    if (std::int16_t e = send(op, axis, arg, record, size, seq))
        return e;
    auto start = std::chrono::steady_clock::now();
    while (pending(seq)) {
        if (std::int16_t e = alive())
            return e;
        if (std::chrono::steady_clock::now() - start > AnswerTimeout)
            return noAnswer();
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    // Nothing else is posted while this waits: the ring slot still holds it.
    return std::int16_t(block_->clients[client_].ring[(seq - 1) % ZQM_RING].result);
}

const zqm_view& HalController::view(int axis) const { return block_->views[axis - 1]; }

std::int16_t HalController::reset() { return post(ZQM_OP_RESET, 0); }

std::int16_t HalController::traceArm(std::int16_t axis, std::int32_t samples)
{
    if (!this->axis(axis))
        return ErrAxisRange;
    if (samples < 1 || samples > TraceCapacity)
        return ErrBadArgument;
    // The component empties the ring and starts afresh when it takes this.
    if (std::int16_t e = post(ZQM_OP_TRACE_ARM, axis, double(samples)))
        return e;
    trace_ = Trace{};
    trace_.armed = true;
    trace_.axis = axis;
    trace_.requested = samples;
    trace_.samples.reserve(std::size_t(samples));
    return Ok;
}

void HalController::gatherTrace()
{
    if (!trace_.armed)
        return;
    zqm_trace& ring = block_->clients[client_].trace;
    // Only this program moves read on; the servo thread only reads it.
    std::uint32_t read = __atomic_load_n(&ring.read, __ATOMIC_RELAXED);
    const std::uint32_t written = __atomic_load_n(&ring.written, __ATOMIC_ACQUIRE);
    const bool velocity = stepper_[std::size_t(trace_.axis - 1)];
    for (; read != written && trace_.samples.size() < std::size_t(trace_.requested); ++read) {
        const zqm_trace_sample& s = ring.ring[read % ZQM_TRACE_RING];
        trace_.samples.push_back(TraceSample{s.time, s.command, s.actual, s.ferror, velocity ? s.velocity : s.output, s.velocity, s.measured,
                                             velocity ? 0 : s.saturated, 0});
    }
    __atomic_store_n(&ring.read, read, __ATOMIC_RELEASE);
}

std::int16_t HalController::traceInfo(TraceInfo& info)
{
    gatherTrace();
    const zqm_trace& ring = block_->clients[client_].trace;
    TraceInfo i{};
    i.SamplePeriod = block_->period;
    i.Capacity = TraceCapacity;
    if (trace_.armed) {
        std::int32_t state = __atomic_load_n(&ring.state, __ATOMIC_ACQUIRE);
        // Done once every sample written has been gathered too.
        if (state == ZQM_TRACE_DONE && __atomic_load_n(&ring.read, __ATOMIC_ACQUIRE) != __atomic_load_n(&ring.written, __ATOMIC_ACQUIRE))
            state = ZQM_TRACE_RECORDING;
        static_assert(int(ZQM_TRACE_IDLE) == int(TraceIdle) && int(ZQM_TRACE_ARMED) == int(TraceArmed) &&
                      int(ZQM_TRACE_RECORDING) == int(TraceRecording) && int(ZQM_TRACE_DONE) == int(TraceDone));
        i.State = state;
        i.Requested = trace_.requested;
        i.Captured = std::int32_t(trace_.samples.size());
        i.Missed = std::int32_t(std::min<std::uint32_t>(ring.missed, std::uint32_t(INT32_MAX)));
        i.Axis = trace_.axis;
        i.OutputKind = stepper_[std::size_t(trace_.axis - 1)] ? TraceCommandedVelocity : TraceServoOutput;
    }
    info = i;
    return Ok;
}

const std::vector<TraceSample>& HalController::traceSamples()
{
    gatherTrace();
    return trace_.samples;
}

std::int16_t HalController::traceCancel()
{
    if (!trace_.armed)
        return Ok;
    return post(ZQM_OP_TRACE_CANCEL, 0);
}

std::int16_t HalController::haltAll()
{
    for (HalAxis& a : axes_)
        a.stop(0.0);
    return Ok;
}

std::int16_t HalController::storePoint(std::int16_t axis, std::uint32_t index)
{
    if (index >= ZQM_POINTS)
        return ErrPointIndex;
    for (std::size_t i = 0; i < axes_.size(); ++i) {
        if (axis != 0 && std::size_t(axis) != i + 1)
            continue;
        std::size_t at = index * ZQM_MAX_AXES + i;
        block_->points[at] = axes_[i].actual();
        __atomic_store_n(&block_->stored[at], 1, __ATOMIC_RELEASE);
    }
    return Ok;
}

std::int16_t HalController::playPoint(std::int16_t axis, std::uint32_t index)
{
    if (index >= ZQM_POINTS)
        return ErrPointIndex;
    std::size_t at = index * ZQM_MAX_AXES + std::size_t(axis - 1);
    if (!__atomic_load_n(&block_->stored[at], __ATOMIC_ACQUIRE))
        return ErrPointNotStored;
    return axes_[std::size_t(axis - 1)].moveTo(0.0, block_->points[at]);
}

// ---- HalAxis ----

const zqm_view& HalAxis::view() const { return c_->view(n_); }

std::int16_t HalAxis::post(int op, double arg, const void* record, std::size_t size) { return c_->post(op, n_, arg, record, size); }

bool HalAxis::pending() const { return c_->pending(p_.until); }

HalAxis::Pending& HalAxis::shadow()
{
    if (!pending()) {
        const zqm_view& v = view();
        p_.mode = v.mode;
        p_.direction = v.direction;
        p_.speed = v.speed;
        p_.target = v.target;
        p_.ownTarget = false;
        p_.started = false;
    }
    return p_;
}

zq_axis_state HalAxis::rules()
{
    std::uint32_t s = __atomic_load_n(&view().status, __ATOMIC_ACQUIRE);
    const Pending& p = shadow();
    return zq_axis_state{int((s >> zq::SelAxisOn) & 1u), int((s >> zq::SelAxisError) & 1u), int((s >> zq::SelAmplifier) & 1u),
                         p.mode, p.speed, motion().MaxVelocity};
}

zq_axis_bounds HalAxis::bounds() const
{
    const zqm_view& v = view();
    return zq_axis_bounds{v.optimal, v.soft_min, v.soft_max, v.forbidden};
}

// Posts without waiting; the caller has taken shadow() first and changes it
// only once this succeeded.
std::int16_t HalAxis::send(int op, double arg)
{
    std::uint32_t seq = 0;
    if (std::int16_t e = c_->send(op, n_, arg, nullptr, 0, seq))
        return e;
    p_.until = seq;
    return Ok;
}

std::uint32_t HalAxis::status(double) const
{
    std::uint32_t s = __atomic_load_n(&view().status, __ATOMIC_ACQUIRE);
    if (pending() && p_.started && (s & (1u << zq::SelAxisOn)))
        s &= ~(1u << zq::SelTrajectoryComplete);
    return s;
}

// Switching on or off, a new position and the records change what every
// reading shows: they wait for the servo thread.
std::int16_t HalAxis::enable(double, bool on)
{
    std::int16_t e = post(ZQM_OP_ENABLE, on ? 1.0 : 0.0);
    if (e == ErrMachineSetting) {
        static const char* const names[ZQM_SETTINGS] = ZQM_SETTING_NAMES;
        int k = view().setting;
        lastError() = "Axis " + std::to_string(n_) + " stays off: its parameter " + (k > 0 && k < ZQM_SETTINGS ? names[k] : "?") +
                      " is out of range (HAL's log says which value); set a valid one: halcmd setp " + c_->name() + ".axis." +
                      std::to_string(n_) + "." + (k > 0 && k < ZQM_SETTINGS ? names[k] : "?") + " VALUE";
    }
    return e;
}
std::int16_t HalAxis::setPosition(double, double position)
{
    return inReach(position) ? post(ZQM_OP_SET_POSITION, position) : std::int16_t(ErrBadArgument);
}

std::int16_t HalAxis::moveTo(double, double position)
{
    zq_axis_state r = rules();
    zq_axis_bounds b = bounds();
    if (int e = zq_refuse_move(&r, position))
        return std::int16_t(e);
    if (int e = zq_refuse_travel(&b, position))
        return std::int16_t(e);
    if (std::int16_t e = send(ZQM_OP_MOVE_TO, position))
        return e;
    p_.target = position;
    p_.ownTarget = p_.started = true;
    return Ok;
}

std::int16_t HalAxis::moveBy(double t, double distance)
{
    if (!inReach(distance))
        return ErrBadArgument;
    double goal = target(t) + distance;
    zq_axis_state r = rules();
    zq_axis_bounds b = bounds();
    if (int e = zq_refuse_move(&r, goal))
        return std::int16_t(e);
    if (int e = zq_refuse_travel(&b, goal))
        return std::int16_t(e);
    if (std::int16_t e = send(ZQM_OP_MOVE_BY, distance))
        return e;
    p_.target = goal;
    p_.ownTarget = p_.started = true;
    return Ok;
}

std::int16_t HalAxis::goHome(double)
{
    zq_axis_state r = rules();
    if (int e = zq_refuse_home(&r))
        return std::int16_t(e);
    // Switched on while on a limit switch: only moves away until it clears.
    std::uint32_t s = __atomic_load_n(&view().status, __ATOMIC_ACQUIRE);
    if (s & (1u << zq::SelPositiveLimit | 1u << zq::SelNegativeLimit))
        return ErrOnLimitSwitch;
    if (std::int16_t e = send(ZQM_OP_GO_HOME))
        return e;
    p_.ownTarget = false;
    p_.started = true;
    return Ok;
}

std::int16_t HalAxis::startMotion(double)
{
    zq_axis_state r = rules();
    zq_axis_bounds b = bounds();
    if (int e = zq_refuse_start(&r))
        return std::int16_t(e);
    if (int e = zq_move_speed(&r) > 0.0 ? zq_refuse_jog(&b, p_.direction == zq::DirNegative ? -1 : 1) : 0)
        return std::int16_t(e);
    if (std::int16_t e = send(ZQM_OP_START_MOTION))
        return e;
    p_.ownTarget = false;
    p_.started = true;
    return Ok;
}

std::int16_t HalAxis::selectMode(double t, std::int16_t mode)
{
    if (int e = zq_refuse_mode(mode))
        return std::int16_t(e);
    Pending& p = shadow();
    bool stops = mode != p.mode && !stopped(t);
    if (std::int16_t e = send(ZQM_OP_SELECT_MODE, mode))
        return e;
    p_.mode = mode;
    if (stops)
        p_.ownTarget = p_.started = false;
    return Ok;
}

std::int16_t HalAxis::setDirection(std::int16_t direction)
{
    if (int e = zq_refuse_direction(direction))
        return std::int16_t(e);
    shadow();
    if (std::int16_t e = send(ZQM_OP_SET_DIRECTION, direction))
        return e;
    p_.direction = direction;
    return Ok;
}

std::int16_t HalAxis::setSpeed(double speed)
{
    if (int e = zq_refuse_speed(speed))
        return std::int16_t(e);
    shadow();
    if (std::int16_t e = send(ZQM_OP_SET_SPEED, speed))
        return e;
    p_.speed = speed;
    return Ok;
}

void HalAxis::stop(double)
{
    shadow();
    if (!send(ZQM_OP_STOP))
        p_.ownTarget = p_.started = false;
}

void HalAxis::abort(double)
{
    shadow();
    if (!send(ZQM_OP_ABORT))
        p_.ownTarget = p_.started = false;
}

double HalAxis::actual() const { return view().actual; }
double HalAxis::optimal(double) const { return view().optimal; }
double HalAxis::target(double) const { return pending() && p_.ownTarget ? p_.target : view().target; }
double HalAxis::followingError(double) const { return view().ferror; }
std::int16_t HalAxis::outputPhase() const { return std::int16_t(view().phase); }
bool HalAxis::stopped(double t) const { return (status(t) >> zq::SelTrajectoryComplete) & 1u; }
double HalAxis::speed() const { return pending() ? p_.speed : view().speed; }

MotionConfig HalAxis::motion() const
{
    MotionConfig m;
    std::memcpy(&m, view().motion, sizeof m);
    return m;
}

FilterConfig HalAxis::filter() const
{
    FilterConfig f;
    std::memcpy(&f, view().filter, sizeof f);
    return f;
}

std::int16_t HalAxis::setMotion(const MotionConfig& m)
{
    return usableMotion(m) ? post(ZQM_OP_SET_MOTION, 0.0, &m, sizeof m) : std::int16_t(ErrBadRecord);
}

std::int16_t HalAxis::setFilter(const FilterConfig& f)
{
    return usableFilter(f) ? post(ZQM_OP_SET_FILTER, 0.0, &f, sizeof f) : std::int16_t(ErrBadRecord);
}

// ---- The tuning extension ----

std::int16_t HalController::extraGains(std::int16_t axis, ExtraGains& gains)
{
    if (!this->axis(axis))
        return ErrAxisRange;
    if (std::int16_t e = alive())
        return e;
    const zqm_view& v = view(axis);
    gains = ExtraGains{v.ff2, v.bias, v.gains_wired ? 1 : 0, v.limits_set ? 1 : 0};
    return Ok;
}

std::int16_t HalController::setExtraGains(std::int16_t axis, const ExtraGains& gains)
{
    if (!this->axis(axis))
        return ErrAxisRange;
    if (!(std::fabs(gains.AccelerationFeedforward) <= RecordLimit && std::fabs(gains.Bias) <= RecordLimit))
        return ErrBadArgument;
    double record[2] = {gains.AccelerationFeedforward, gains.Bias};
    return post(ZQM_OP_SET_EXTRA, axis, 0.0, record, sizeof record);
}

std::int16_t HalController::testBegin(std::int16_t axis, const TestGuard& guard)
{
    if (!this->axis(axis))
        return ErrAxisRange;
    static_assert(sizeof(zqm_guard) == sizeof(TestGuard));
    zqm_guard g{guard.Min, guard.Max, guard.Acceleration, guard.Deceleration, guard.MaxVelocity};
    return post(ZQM_OP_TEST_BEGIN, axis, 0.0, &g, sizeof g);
}

std::int16_t HalController::testEnd(std::int16_t axis)
{
    if (!this->axis(axis))
        return ErrAxisRange;
    return post(ZQM_OP_TEST_END, axis);
}

std::int16_t HalController::testCheck(std::int16_t axis)
{
    if (!this->axis(axis))
        return ErrAxisRange;
    if (std::int16_t e = alive())
        return e;
    const zqm_view& v = view(axis);
    return v.guard_client == client_ ? std::int16_t(v.guard_event) : std::int16_t(Ok);
}

}  // namespace zqsim
