/*
 * Runs simulated motion controllers in whole servo samples against a real or manual clock. A call
 * reaches its controller through a handle slot; talk then charges the interface latency and either
 * feeds the HAL or lets advance step the axis models, with trace recording as they go. A
 * controller's elapsed time is the clock less its epochMs, and sample counts how much of it the
 * model has used, so a change of clock has to move epochMs too. The configuration loads on first
 * use.
 */
#include "simulator.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "sim_errors.h"
#include "window_message.h"
#include "zq_codes.h"

namespace zqsim {
namespace {

constexpr double SampleMs = SampleSeconds * 1000.0;
// Far beyond any run (millions of years), well inside int64.
constexpr double MaxSamples = 1e17;
// One step of the manual clock: a day.
constexpr double MaxAdvanceMs = 86400000.0;

// The start is taken at the first call, so the result counts up from about zero.
double monotonicMs()
{
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

Controller::Controller(const ControllerSetup& s, double epoch) : setup(s), epochMs(epoch)
{
    if (onHal())
        return;
    // Axes are numbered from 1: setup.axes[0] becomes axis 1, which is what axis(n) expects.
    for (std::size_t i = 0; i < setup.axes.size(); ++i)
        axes.emplace_back(setup.axes[i], int(i + 1));
}

// Before a run of steps, advance passes true, which touches armed captures alone; after each step
// it passes false, which touches recording ones alone. So no capture takes the same sample twice.
void Controller::trace(bool startArmed)
{
    for (auto& [handle, cap] : captures) {
        const Axis* a = axis(cap.axis);
        if (!a)
            continue;
        if (startArmed) {
            // The command took effect at this sample: the model has not
            // stepped since.
            if (cap.state != TraceArmed || a->motionCommands() == cap.commandsAtArm)
                continue;
            cap.state = TraceRecording;
            cap.firstSample = sample;
        } else if (cap.state != TraceRecording) {
            continue;
        }
        const double t = now();
        TraceSample x{};
        // The model's clock is its sample count: no drift, no late period.
        x.Time = double(sample - cap.firstSample) * SampleSeconds;
        x.Command = a->loopCommand();
        x.Actual = a->actual();
        x.FollowingError = x.Command - x.Actual;
        x.Output = a->output(t);
        x.Velocity = a->commandVelocity(t);
        x.ActualVelocity = a->measuredVelocity();
        x.Saturated = a->saturated() ? 1 : 0;
        cap.samples.push_back(x);
        // A capture of one sample is done in the same call that starts it.
        if (std::int32_t(cap.samples.size()) >= cap.requested)
            cap.state = TraceDone;
    }
    // Worked out afresh, since the loop may have finished the last capture and close may have
    // erased one.
    tracing = false;
    for (const auto& [handle, cap] : captures)
        tracing = tracing || cap.state == TraceArmed || cap.state == TraceRecording;
}

// Armed captures do not count: while they wait for a command, advance may still skip quiet
// samples.
bool Controller::recording() const
{
    for (const auto& [handle, cap] : captures)
        if (cap.state == TraceRecording)
            return true;
    return false;
}

Simulator& Simulator::instance()
{
    static Simulator sim;
    return sim;
}

// The setups are parsed into a local and loaded_ is set last, so a failed read or parse leaves
// nothing half replaced.
std::int16_t Simulator::ensureLoaded()
{
    if (loaded_)
        return Ok;
    const char* path = std::getenv("ZQSIM_CONFIG");
    ControllerSetups setups;
    if (path && *path) {
        std::string text;
        if (!readConfigFile(path, text, configError_)) {
            std::fprintf(stderr, "%s\n", configError_.c_str());
            return ErrConfigUnreadable;
        }
        if (!parseConfig(text, path, setups, configError_)) {
            std::fprintf(stderr, "%s\n", configError_.c_str());
            return ErrConfigMalformed;
        }
    } else {
        setups = builtinControllers();
    }
    configError_.clear();
    setups_ = std::move(setups);
    controllers_.clear();
    // One reading of the clock gives the controllers a common epoch.
    double now = nowMs();
    for (const auto& [id, setup] : setups_)
        controllers_.try_emplace(id, setup, now);
    loaded_ = true;
    return Ok;
}

// The manual clock is zeroed before loading because the new epochs are taken from it. Controller
// pointers obtained earlier are invalid afterwards.
std::int16_t Simulator::reload()
{
    loaded_ = false;
    controllers_.clear();
    slots_ = {};
    manualNowMs_ = 0.0;
    return ensureLoaded();
}

// Null stands for a failed load as well as an unknown ID; open calls ensureLoaded itself to tell
// the two apart.
Controller* Simulator::controller(std::int16_t id)
{
    if (ensureLoaded() != Ok)
        return nullptr;
    auto it = controllers_.find(id);
    return it == controllers_.end() ? nullptr : &it->second;
}

// Handles are 1-based: handle 1 is slots_[0] and handle 64 is slots_[63]. The range test must come
// first, as it guards the index.
HandleSlot* Simulator::slot(std::int16_t handle)
{
    if (handle < 1 || handle > MaxHandles || !slots_[std::size_t(handle - 1)].used)
        return nullptr;
    return &slots_[std::size_t(handle - 1)];
}

std::int16_t Simulator::open(std::int16_t id)
{
    if (std::int16_t e = ensureLoaded())
        return e;
    Controller* c = controller(id);
    if (!c)
        return ErrControllerNotFound;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (!slots_[i].used) {
            // The first handle attaches the HAL; later handles on the same controller share it.
            if (c->onHal() && !c->hal) {
                if (std::int16_t e = HalController::attach(c->setup, c->hal)) {
                    std::fprintf(stderr, "%s\n", halErrorText().c_str());
                    return e;
                }
            }
            if (std::int16_t e = talk(*c))
                return e;
            // The slot is claimed only after attach and talk have succeeded, so a failed open uses
            // up no handle.
            slots_[i] = HandleSlot{};
            slots_[i].used = true;
            slots_[i].id = id;
            return std::int16_t(i + 1);
        }
    }
    return ErrTooManyHandles;
}

void Simulator::close(std::int16_t handle)
{
    HandleSlot* s = slot(handle);
    if (!s)
        return;
    // Copied out because the next line clears the slot, which also keeps this handle out of the
    // search for others below.
    std::int16_t id = s->id;
    *s = HandleSlot{};
    if (Controller* c = controller(id)) {
        // open hands out the lowest free number again, so a capture left here would turn up under
        // the next owner of the handle.
        c->captures.erase(handle);
        for (Axis& a : c->axes)
            a.testEnd(handle);
    }
    // The last handle on a HAL controller lets go of it: every axis of the
    // machine stops.
    for (const HandleSlot& other : slots_)
        if (other.used && other.id == id)
            return;
    if (Controller* c = controller(id))
        c->hal.reset();
}

std::int16_t Simulator::talk(Controller& c)
{
    double latency = c.setup.latencyMs;
    if (latency > 0) {
        // On the manual clock a latency of 2 ms moves time by 2 ms, or four samples of 0.5 ms.
        // Other controllers catch up at their own next advance.
        if (manual_)
            manualNowMs_ += latency;
        else
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(latency));
    }
    if (c.hal)
        return c.hal->feed();
    advance(c);
    return Ok;
}

void Simulator::advance(Controller& c)
{
    // Clamped before the conversion: a double beyond int64 would be undefined.
    double elapsed = nowMs() - c.epochMs;
    // With 0.5 ms samples, 1.3 ms elapsed gives 2.6 and so 2 samples due. The 1e-9 keeps a
    // quotient that rounding left just below a whole number from losing a sample. Negative time
    // gives 0, and the loop never moves sample back.
    auto due = std::int64_t(std::clamp(std::floor(elapsed / SampleMs + 1e-9), 0.0, MaxSamples));
    // Has to come before the loop, whose first step or skip would lose the sample at which the
    // command took effect.
    if (c.tracing)
        c.trace(true);
    while (c.sample < due) {
        double t = c.now();
        bool quiet = !(c.tracing && c.recording());
        for (const Axis& a : c.axes)
            quiet = quiet && a.quiet(t);
        // With no recording and all axes quiet, the remaining samples are skipped in one jump. A
        // controller without axes takes this way too.
        if (quiet) {
            c.sample = due;
            break;
        }
        ++c.sample;
        t = c.now();
        for (Axis& a : c.axes)
            a.step(t);
        if (c.tracing)
            c.trace(false);
    }
}

double Simulator::nowMs() const { return manual_ ? manualNowMs_ : monotonicMs(); }

// Solves for the epoch that makes elapsed time equal the samples already run: at sample 2000 of
// 0.5 ms and a new time of 5000, the epoch becomes 4000.
void Simulator::rebase(double newNow)
{
    for (auto& [id, c] : controllers_)
        c.epochMs = newNow - double(c.sample) * SampleMs;
}

void Simulator::useManualClock(bool on)
{
    if (on == manual_)
        return;
    // The models catch up on the old clock first; after the switch its reading is no longer
    // available to them.
    for (auto& [id, c] : controllers_)
        advance(c);
    manual_ = on;
    rebase(nowMs());
}

std::int16_t Simulator::advanceManualClock(double ms)
{
    if (!manual_)
        return ErrManualClockOff;
    // Written as a negated range so that NaN is refused too.
    if (!(ms >= 0 && ms <= MaxAdvanceMs))
        return ErrBadArgument;
    manualNowMs_ += ms;
    for (auto& [id, c] : controllers_)
        advance(c);
    return Ok;
}

void Simulator::report(HandleSlot& s, std::int16_t code, const char* operation)
{
    s.pending = code;
    // The code is cut to 16 bits without sign extension, so -5 travels as 65531. The pointer
    // itself is posted, not the text, so operation must outlive the queued message, as a literal
    // or __func__ does.
    if (s.routed && s.window && QCoreApplication::instance())
        zq::postWindowMessage(s.window.data(), zq::ErrorReportMessage, std::uintptr_t(std::uint16_t(code)),
                              reinterpret_cast<std::intptr_t>(operation));
}

}  // namespace zqsim
