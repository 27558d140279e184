/*
 * Runs one traced test, a move out and the same move back, without waiting in between. start
 * checks the settings, reads the gains, begins the controller's guard where there is one, arms the
 * capture and commands the out leg; the caller then repeats poll, which collects samples, looks
 * for faults and commands the back leg. Once the run has begun, every ending passes through
 * finish, which releases the guard and settles what the record may claim. message_ must be set
 * before that, because finish copies it into the record.
 */
#include "trace_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "zq_codes.h"

namespace tune {

namespace {

// The library's rates are hundredths of a count per second (per second squared).
constexpr double RateUnitsPerCount = 100.0;
// A step: the test's rates as high as the records go; the drive's own limits
// then shape it.
constexpr double StepRate = 1e12;

// Rounds to three decimals for messages: 12.34567 reads "12.346".
std::string text(double value) { return number(std::round(value * 1000) / 1000); }

}  // namespace

// The time of a trapezoidal move, in counts and seconds. With speed 2000 and both rates 4000, the
// ramps cover 1000 counts, so 4000 counts take 0.5 + 0.5 + 3000 / 2000 = 2.5 s. A rate that is
// zero, negative or NaN gives 0.
double moveSeconds(double distance, double speed, double acceleration, double deceleration)
{
    distance = std::fabs(distance);
    if (!(speed > 0 && acceleration > 0 && deceleration > 0))
        return 0;
    const double ramps = speed * speed / (2 * acceleration) + speed * speed / (2 * deceleration);
    if (distance >= ramps)
        return speed / acceleration + speed / deceleration + (distance - ramps) / speed;
    // Too short to reach full speed: the move is two ramps meeting at a lower peak. With rates of
    // 4000, 250 counts peak at 1000 counts/s and take 0.5 s.
    const double peak = std::sqrt(2 * distance * acceleration * deceleration / (acceleration + deceleration));
    return peak / acceleration + peak / deceleration;
}

std::string libraryText(const TestLibrary& lib, std::int16_t code)
{
    char buffer[zq::ErrorTextSize] = {};
    // The bare number is used when the library has no text function, the call fails or the text
    // comes back empty.
    if (lib.trace && lib.trace->ZQErrorText && lib.trace->ZQErrorText(code, buffer, zq::ErrorTextSize) == 0 && buffer[0])
        return std::string(buffer) + " (" + std::to_string(code) + ")";
    return "Error " + std::to_string(code);
}

std::vector<std::string> testWarnings(const TestLibrary& lib, std::int16_t handle, const TestSettings& settings)
{
    std::vector<std::string> w;
    FilterConfig filter{};
    // A step's command jumps the whole distance at once, so the following error starts out about
    // as large as the step; equality already warns. Failed reads add no warning here, as these are
    // hints and do not block a test.
    if (settings.step && lib.api->ZQGetFilterConfig(handle, settings.axis, &filter) == 0 &&
        std::fabs(settings.distance) >= filter.FollowingError)
        w.push_back("A step of " + text(std::fabs(settings.distance)) + " counts is at or above the axis's following-error limit (" +
                    text(filter.FollowingError) + " counts): the axis will probably trip.");
    ExtraGains extra{};
    if (lib.trace->tuning() && lib.trace->ZQX_ReadExtraGains(handle, settings.axis, &extra) == 0 && !extra.FixedLimits)
        w.push_back("The axis has no fixed limits of its own (a HAL axis not homed): the test's travel window is its only "
                    "protection.");
    return w;
}

TraceRun::~TraceRun()
{
    // Without this the axis could go on moving and the guard stay in force with nobody left to
    // poll.
    if (running())
        stop();
}

bool TraceRun::fail(const std::string& why)
{
    message_ = why;
    finish(State::Failed);
    return false;
}

bool TraceRun::failCode(std::int16_t code) { return fail(libraryText(lib_, code)); }

// Ends a run in whatever stage it is, also when start fails halfway. The capture is cancelled only
// if the run had begun and did not finish, and the guard is ended only if this run holds it. It
// does not stop the axis; callers that need a stop send it first.
void TraceRun::finish(State state)
{
    const bool wasRunning = state_ == State::Running;
    if (wasRunning && state != State::Finished)
        lib_.trace->ZQX_TraceCancel(handle_);
    if (guarded_)
        lib_.trace->ZQX_TestEnd(handle_, settings_.axis);
    guarded_ = false;
    record_.complete = state == State::Finished;
    // The out leg is whole once the back leg has begun; the back leg only
    // when the run finished.
    record_.wholeLegs = record_.complete ? 2 : (backCommanded_ && splitLegs(record_.samples).size() >= 2 ? 1 : 0);
    record_.ended = record_.complete ? std::string() : message_;
    state_ = state;
}

bool TraceRun::start(const TestSettings& settings)
{
    if (running())
        stop();
    const ZqApi& api = *lib_.api;
    settings_ = settings;
    record_ = RunRecord{};
    record_.band = settings.band;
    record_.step = settings.step;
    message_.clear();
    backCommanded_ = false;
    guarded_ = false;
    // Idle while the checks run, so a failure here does not cancel a capture this run never armed,
    // and axisFault leaves the limit switches alone.
    state_ = State::Idle;
    const std::int16_t axis = settings.axis;

    if (!(std::isfinite(settings.distance) && settings.distance != 0))
        return fail("The distance must be a number other than 0");
    if (!(settings.band >= 0 && std::isfinite(settings.band)))
        return fail("The settling band must be 0 or more");
    // Negated so that a NaN bound is refused as well.
    if (!(settings.travelMin < settings.travelMax))
        return fail("The travel window's low end must lie below its high end");

    TraceInfo info{};
    if (std::int16_t e = lib_.trace->ZQX_TraceInfo(handle_, &info); e < 0)
        return failCode(e);
    MotionConfig motion{};
    FilterConfig filter{};
    if (std::int16_t e = api.ZQGetMotionConfig(handle_, axis, &motion); e < 0)
        return failCode(e);
    api.ZQGetFilterConfig(handle_, axis, &filter);
    // Taken before the move, so the record carries the gains the samples were made with. The last
    // two stay 0 when the extra gains cannot be read.
    record_.gains = {motion.ProportionalGain, filter.IntegralGain, filter.IntegrationLimit, filter.DerivativeGain,
                     filter.VelocityGain, 0, 0};
    ExtraGains extra{};
    if (lib_.trace->tuning() && lib_.trace->ZQX_ReadExtraGains(handle_, axis, &extra) == 0) {
        record_.gains.accelerationFeedforward = extra.AccelerationFeedforward;
        record_.gains.bias = extra.Bias;
    }
    if (settings.step && !lib_.trace->tuning())
        return fail("This motion library cannot give a step its own rates (it has no guarded test); only a profiled move "
                    "can be traced");
    if (axisFault())
        return false;

    double actual = 0, target = 0;
    api.ZQGetPositionEx(handle_, axis, &actual);
    api.ZQGetTargetEx(handle_, axis, &target);
    // The end point is reckoned from the target, not from the actual position. With target 1000,
    // actual 1003 and distance 4000, the points 1003, 1000 and 5000 must all lie in the window;
    // overshoot is not allowed for.
    const double far = target + settings.distance;
    for (double p : {actual, target, far})
        if (!(p >= settings.travelMin && p <= settings.travelMax))
            return fail("The test would leave the travel window (" + text(settings.travelMin) + " to " +
                        text(settings.travelMax) + "): it runs from " + text(target) + " to " + text(far));

    double speed = motion.MaxVelocity;
    // The lower of the two speeds is used, so the capture is sized for the longer move.
    if (lib_.trace->ZQReadSpeed && lib_.trace->ZQReadSpeed(handle_, axis, &speed) == 0)
        speed = std::min(speed, motion.MaxVelocity);
    const double legSeconds =
        (settings.step ? 0.0
                       : moveSeconds(settings.distance, settings.rateShare * speed / RateUnitsPerCount,
                                     settings.rateShare * motion.Acceleration / RateUnitsPerCount,
                                     settings.rateShare * motion.Deceleration / RateUnitsPerCount)) +
        settings.holdSeconds;
    const double wanted = std::ceil(2 * legSeconds / info.SamplePeriod);
    // Also refuses NaN and infinity, such as from a sample period of 0, before the cast to an
    // integer below. Two legs of 2.5 s with a 0.5 s hold each, at 1 ms a sample, need 6000
    // samples.
    if (!(wanted <= info.Capacity))
        return fail("The test takes longer than one capture holds (" + text(info.Capacity * info.SamplePeriod) +
                    " s): choose a shorter distance");
    const auto samples = std::max(MinimumSamples, std::int32_t(wanted));
    // The back leg may not begin before this many samples, so half the capture is left for it if
    // the axis has stopped by then.
    legSamples_ = samples / 2;

    if (lib_.trace->tuning()) {
        const double share = settings.rateShare < 1 ? settings.rateShare : 0;  // 0: the records' own
        // These rates stay in the library's own units, unlike those given to moveSeconds, which
        // are divided by RateUnitsPerCount.
        const TestGuard guard = settings.step ? TestGuard{settings.travelMin, settings.travelMax, StepRate, StepRate, StepRate}
                                              : TestGuard{settings.travelMin, settings.travelMax, share * motion.Acceleration,
                                                          share * motion.Deceleration, share * motion.MaxVelocity};
        const std::int16_t e = lib_.trace->ZQX_TestBegin(handle_, axis, &guard);
        // A controller without a guard of its own still runs a profiled
        // move, its window checked from the samples.
        if (e < 0 && (e != TraceUnavailableCode || settings.step))
            return failCode(e);
        guarded_ = e == 0;
    }

    // Armed before the move is commanded, so that the capture can take in the start of the out
    // leg.
    if (std::int16_t e = lib_.trace->ZQX_TraceArm(handle_, axis, samples); e < 0)
        return failCode(e);
    // Set before the move, so that a refused move makes finish cancel the capture just armed.
    state_ = State::Running;
    if (std::int16_t e = api.ZQMoveRelative(handle_, axis, settings.distance); e < 0)
        return failCode(e);
    return true;
}

// The program's own texts for what the status word shows; the library's
// codes only where the library gave them.
bool TraceRun::axisFault()
{
    const ZqApi& api = *lib_.api;
    const std::uint32_t status = api.ZQGetStatus(handle_, settings_.axis);
    // Only an answer of exactly 1 counts as set; for the axis-on bit anything else therefore reads
    // as switched off.
    auto set = [&](zq::Selector s) { return api.ZQDecodeStatus(handle_, status, s) == 1; };
    // The first condition that holds gives the message. fail returns false, so the comma
    // expression turns the result into true, meaning a fault was found and the run has ended.
    if (set(zq::SelAmplifier))
        return fail("The drive reports an amplifier fault"), true;
    if (set(zq::SelAxisError))
        return fail("The axis is in error (its following error passed the limit)"), true;
    if (!set(zq::SelAxisOn))
        return fail("The axis is switched off"), true;
    // A switch the axis stands on at the start is no fault of the test.
    if (state_ == State::Running && set(zq::SelPositiveLimit))
        return fail("The axis reached its positive limit switch"), true;
    if (state_ == State::Running && set(zq::SelNegativeLimit))
        return fail("The axis reached its negative limit switch"), true;
    return false;
}

// What the controller did on its own during a guarded test, by its code.
bool TraceRun::guardFault()
{
    if (!guarded_)
        return false;
    const std::int16_t code = lib_.trace->ZQX_TestCheck(handle_, settings_.axis);
    if (code == 0)
        return false;
    // The stop goes out before failCode, which ends the guard through finish.
    if (code == TestWindowCode)
        lib_.api->ZQStop(handle_, settings_.axis);
    return failCode(code), true;
}

bool TraceRun::takeSamples()
{
    TraceInfo info{};
    if (std::int16_t e = lib_.trace->ZQX_TraceInfo(handle_, &info); e < 0)
        return failCode(e);
    record_.info = info;
    std::vector<TraceSample>& s = record_.samples;
    const std::size_t had = s.size();
    if (info.Captured > std::int32_t(had)) {
        // Only the new samples are fetched: with 120 held and 150 captured, 30 are read to follow
        // index 119.
        s.resize(std::size_t(info.Captured));
        if (std::int16_t e = lib_.trace->ZQX_TraceRead(handle_, std::int32_t(had), info.Captured - std::int32_t(had), s.data() + had);
            e < 0) {
            // The unfilled tail must go before failCode, because finish splits the samples into
            // legs and would count it.
            s.resize(had);
            return failCode(e);
        }
    }
    // Without a guard the window can only be checked after the fact.
    for (std::size_t k = had; k < s.size() && !guarded_; ++k) {
        if (!(s[k].Actual >= settings_.travelMin && s[k].Actual <= settings_.travelMax)) {
            lib_.api->ZQStop(handle_, settings_.axis);
            return fail("The axis left the travel window at " + text(s[k].Actual) + " counts");
        }
    }
    return true;
}

bool TraceRun::poll()
{
    if (!running())
        return false;
    // Samples come first, so a run ended by a fault still keeps what led up to it. The first
    // failure ends the chain, and its message is not overwritten by a later one.
    if (!takeSamples() || guardFault() || axisFault())
        return false;
    const TraceInfo& info = record_.info;
    if (info.State == TraceIdle)
        return fail("The capture was cancelled before the axis moved");
    if (info.State == TraceDone) {
        finish(State::Finished);
        return false;
    }
    const ZqApi& api = *lib_.api;
    // Both conditions must hold: with 6000 samples the back leg waits for sample 3000, and longer
    // if the axis is still moving. The flag keeps later polls from commanding it again.
    if (!backCommanded_ && info.Captured >= legSamples_ &&
        api.ZQIsStopped(handle_, settings_.axis, zq::IsStoppedArgument) != 0) {
        backCommanded_ = true;
        if (std::int16_t e = api.ZQMoveRelative(handle_, settings_.axis, -settings_.distance); e < 0)
            return failCode(e);
    }
    return true;
}

void TraceRun::stop()
{
    if (!running())
        return;
    lib_.api->ZQStop(handle_, settings_.axis);
    takeSamples();
    // takeSamples can itself fail and end the run; the second check keeps its message and the
    // Failed state.
    if (running()) {
        message_ = "Stopped before the test ended";
        finish(State::Stopped);
    }
}

// Blocks the caller and leaves the run's state as it is. It uses the axis of the last start. The
// time counted is the sleeps alone: a timeout of 25 checks at 0, 10 and 20 ms, and 0 checks once.
bool TraceRun::waitStopped(int timeoutMs)
{
    const ZqApi& api = *lib_.api;
    api.ZQStop(handle_, settings_.axis);
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        if (api.ZQIsStopped(handle_, settings_.axis, zq::IsStoppedArgument) != 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace tune
