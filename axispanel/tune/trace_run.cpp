#include "trace_run.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zq_codes.h"

namespace tune {

namespace {

// The library's rates are hundredths of a count per second (per second squared).
constexpr double RateUnitsPerCount = 100.0;
// A step: the rates raised as far as the records go; the drive's own limits
// then shape it.
constexpr double StepRate = 1e12;
// What a motion command answers in these states; their texts are the library's.
constexpr std::int16_t AnswerAxisOff = -13;
constexpr std::int16_t AnswerAxisInError = -14;
constexpr std::int16_t AnswerAmplifierFault = -16;

std::string text(double value) { return number(std::round(value * 1000) / 1000); }

}  // namespace

double moveSeconds(double distance, double speed, double acceleration, double deceleration)
{
    distance = std::fabs(distance);
    if (!(speed > 0 && acceleration > 0 && deceleration > 0))
        return 0;
    const double ramps = speed * speed / (2 * acceleration) + speed * speed / (2 * deceleration);
    if (distance >= ramps)
        return speed / acceleration + speed / deceleration + (distance - ramps) / speed;
    const double peak = std::sqrt(2 * distance * acceleration * deceleration / (acceleration + deceleration));
    return peak / acceleration + peak / deceleration;
}

std::string libraryText(const TestLibrary& lib, std::int16_t code)
{
    char buffer[zq::ErrorTextSize] = {};
    if (lib.trace && lib.trace->ZQErrorText && lib.trace->ZQErrorText(code, buffer, zq::ErrorTextSize) == 0 && buffer[0])
        return std::string(buffer) + " (" + std::to_string(code) + ")";
    return "Error " + std::to_string(code);
}

TraceRun::~TraceRun()
{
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

void TraceRun::restoreStep()
{
    const ZqApi& api = *lib_.api;
    if (stepRaised_)
        api.ZQSetMotionConfig(handle_, settings_.axis, &savedMotion_);
    if (speedSaved_ && lib_.trace->ZQSetSpeed)
        lib_.trace->ZQSetSpeed(handle_, settings_.axis, savedSpeed_);
    stepRaised_ = speedSaved_ = false;
}

void TraceRun::finish(State state)
{
    if (state_ == State::Running && state != State::Finished)
        lib_.trace->ZQX_TraceCancel(handle_);
    restoreStep();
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
    message_.clear();
    backCommanded_ = false;
    state_ = State::Idle;
    const std::int16_t axis = settings.axis;

    if (!(std::isfinite(settings.distance) && settings.distance != 0))
        return fail("The distance must be a number other than 0");
    if (!(settings.band >= 0 && std::isfinite(settings.band)))
        return fail("The settling band must be 0 or more");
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
    record_.gains = {motion.ProportionalGain, filter.IntegralGain, filter.IntegrationLimit, filter.DerivativeGain,
                     filter.VelocityGain};
    if (axisFault())
        return false;

    double actual = 0, target = 0;
    api.ZQGetPositionEx(handle_, axis, &actual);
    api.ZQGetTargetEx(handle_, axis, &target);
    const double far = target + settings.distance;
    for (double p : {actual, target, far})
        if (!(p >= settings.travelMin && p <= settings.travelMax))
            return fail("The test would leave the travel window (" + text(settings.travelMin) + " to " +
                        text(settings.travelMax) + "): it runs from " + text(target) + " to " + text(far));

    double speed = motion.MaxVelocity;
    if (lib_.trace->ZQReadSpeed && lib_.trace->ZQReadSpeed(handle_, axis, &speed) == 0)
        speed = std::min(speed, motion.MaxVelocity);
    const double legSeconds =
        (settings.step ? 0.0
                       : moveSeconds(settings.distance, settings.rateShare * speed / RateUnitsPerCount,
                                     settings.rateShare * motion.Acceleration / RateUnitsPerCount,
                                     settings.rateShare * motion.Deceleration / RateUnitsPerCount)) +
        settings.holdSeconds;
    const double wanted = std::ceil(2 * legSeconds / info.SamplePeriod);
    if (!(wanted <= info.Capacity))
        return fail("The test takes longer than one capture holds (" + text(info.Capacity * info.SamplePeriod) +
                    " s): choose a shorter distance");
    const auto samples = std::max(MinimumSamples, std::int32_t(wanted));
    legSamples_ = samples / 2;

    if (settings.step) {
        savedMotion_ = motion;
        MotionConfig raised = motion;
        raised.Acceleration = raised.Deceleration = raised.MaxVelocity = StepRate;
        if (std::int16_t e = api.ZQSetMotionConfig(handle_, axis, &raised); e < 0)
            return failCode(e);
        stepRaised_ = true;
        if (lib_.trace->ZQReadSpeed && lib_.trace->ZQSetSpeed && lib_.trace->ZQReadSpeed(handle_, axis, &savedSpeed_) == 0) {
            speedSaved_ = true;
            lib_.trace->ZQSetSpeed(handle_, axis, StepRate);
        }
    }

    if (std::int16_t e = lib_.trace->ZQX_TraceArm(handle_, axis, samples); e < 0)
        return failCode(e);
    state_ = State::Running;
    if (std::int16_t e = api.ZQMoveRelative(handle_, axis, settings.distance); e < 0)
        return failCode(e);
    return true;
}

bool TraceRun::axisFault()
{
    const ZqApi& api = *lib_.api;
    const std::uint32_t status = api.ZQGetStatus(handle_, settings_.axis);
    auto set = [&](zq::Selector s) { return api.ZQDecodeStatus(handle_, status, s) == 1; };
    if (set(zq::SelAmplifier))
        return failCode(AnswerAmplifierFault), true;
    if (set(zq::SelAxisError))
        return failCode(AnswerAxisInError), true;
    if (!set(zq::SelAxisOn))
        return failCode(AnswerAxisOff), true;
    // A switch the axis stands on at the start is no fault of the test.
    if (state_ == State::Running && set(zq::SelPositiveLimit))
        return fail("The axis reached its positive limit switch"), true;
    if (state_ == State::Running && set(zq::SelNegativeLimit))
        return fail("The axis reached its negative limit switch"), true;
    return false;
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
        s.resize(std::size_t(info.Captured));
        if (std::int16_t e = lib_.trace->ZQX_TraceRead(handle_, std::int32_t(had), info.Captured - std::int32_t(had), s.data() + had);
            e < 0) {
            s.resize(had);
            return failCode(e);
        }
    }
    for (std::size_t k = had; k < s.size(); ++k) {
        if (!(s[k].Actual >= settings_.travelMin && s[k].Actual <= settings_.travelMax)) {
            lib_.api->ZQAbort(handle_, settings_.axis);
            return fail("The axis left the travel window at " + text(s[k].Actual) + " counts");
        }
    }
    return true;
}

bool TraceRun::poll()
{
    if (!running())
        return false;
    if (!takeSamples() || axisFault())
        return false;
    const TraceInfo& info = record_.info;
    if (info.State == TraceIdle)
        return fail("The capture was cancelled before the axis moved");
    if (info.State == TraceDone) {
        finish(State::Finished);
        return false;
    }
    const ZqApi& api = *lib_.api;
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
    if (running()) {
        message_ = "Stopped";
        finish(State::Stopped);
    }
}

}  // namespace tune
