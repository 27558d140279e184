/*
 * Tunes an axis by moving it under the controller's guard, fitting a plant to the captured samples
 * and proposing gains, which are written only by apply() and then checked with one more move.
 * start() saves the axis's records and begins the first test move. The caller must keep calling
 * poll(), which advances the run, waits for standstill and hands over to testDone() or
 * verifyDone(). state_ says which phase is on, run_ holds the move under way and lastRun_ the last
 * finished one. Failures during tuning go through fail(), which stops the move, writes the saved
 * records back if gains were written, and ends the guard.
 */
#include "tuner.h"

#include <algorithm>
#include <cmath>

#include "servo_law.h"
#include "zq_codes.h"

namespace tune {

namespace {

// The library's rates are hundredths of a count per second (per second squared).
constexpr double RateUnitsPerCount = 100.0;
// A move is stopped when its following error passes this share of the limit;
// the next may rise only while the error stays below the second.
constexpr double StopShare = 0.5;
constexpr double RiseShare = 0.25;
constexpr double RiseSaturated = 0.05;
// Used for the real moves and for the predicted one, so that their legs hold equally long and
// their figures compare.
constexpr double HoldSeconds = 0.3;
// Before the verification: polls to wait at most for the following error to
// fall within this share of the band.
constexpr int SettlePolls = 20;
constexpr double SettledShare = 0.005;

}  // namespace

AutoTuner::~AutoTuner()
{
    // Destroying the tuner in mid-test must not leave the axis moving or unverified gains in
    // place. Outside these states nothing is undone, so verified gains stay on the controller.
    if (running() || state_ == State::Proposed)
        cancel();
}

// Takes the text by value because callers pass message_ itself, which guard() may overwrite here
// before it is used. Returns false so that callers can return its result directly.
bool AutoTuner::fail(std::string why)
{
    const ZqApi& api = *lib_.api;
    if (run_ && run_->running()) {
        guard(0);
        run_->stop();
    }
    run_.reset();
    const std::uint32_t status = api.ZQGetStatus(handle_, settings_.axis);
    // Once set, tripped_ stays set until the next start(), even if the error has gone from the
    // status by then.
    tripped_ = tripped_ || api.ZQDecodeStatus(handle_, status, zq::SelAxisError) == 1;
    message_ = std::move(why);
    if (written_) {
        restoreRecords();
        message_ += "; the gains from before are back";
    }
    lib_.trace->ZQX_TestEnd(handle_, settings_.axis);
    state_ = State::Failed;
    return false;
}

// share 0: the machine's own rates.
bool AutoTuner::guard(double share)
{
    // Scales the axis's saved rates: an acceleration of 200000 at share 0.25 becomes 50000. A
    // further call while a test is on changes the rates, which is how a stop gets the full
    // deceleration. On failure the reason is left in message_.
    const TestGuard g{settings_.travelMin, settings_.travelMax, share * savedMotion_.Acceleration,
                      share * savedMotion_.Deceleration, share * savedMotion_.MaxVelocity};
    const std::int16_t e = lib_.trace->ZQX_TestBegin(handle_, settings_.axis, &g);
    if (e < 0) {
        message_ = libraryText(lib_, e);
        return false;
    }
    return true;
}

bool AutoTuner::start(const AutoTuneSettings& settings)
{
    // Must come before the records are read: cancelling writes back gains still under
    // verification, which would otherwise be saved below as the ones from before.
    if (running())
        cancel();
    settings_ = settings;
    state_ = State::Idle;
    message_.clear();
    run_.reset();
    runs_.clear();
    identification_ = {};
    proposal_ = {};
    predicted_.clear();
    predictedFigures_ = measuredFigures_ = {};
    lastRun_ = {};
    moves_ = 0;
    tripped_ = leftWindow_ = written_ = applied_ = stoppedEarly_ = returning_ = false;
    share_ = FirstRateShare;

    if (!lib_.api || !lib_.trace || !lib_.trace->available() || !lib_.trace->tuning())
        return fail("This controller offers no guarded test, which the tuner needs");
    if (!(std::isfinite(settings.distance) && settings.distance != 0))
        return fail("The distance must be a number other than 0");
    if (settings.moves < 1)
        return fail("The tuner needs at least one test move");
    const ZqApi& api = *lib_.api;
    const std::int16_t axis = settings.axis;
    if (std::int16_t e = api.ZQGetMotionConfig(handle_, axis, &savedMotion_); e < 0)
        return fail(libraryText(lib_, e));
    if (std::int16_t e = api.ZQGetFilterConfig(handle_, axis, &savedFilter_); e < 0)
        return fail(libraryText(lib_, e));
    savedExtra_ = {};
    // Controllers without the extra gains are still tuned; extra_ then keeps every later write
    // away from them, and the zeros set above stand in.
    extra_ = lib_.trace->ZQX_ReadExtraGains(handle_, axis, &savedExtra_) == 0;
    if (extra_ && !savedExtra_.ReachLoop)
        return fail("The gains do not reach the loop that runs this axis");
    before_ = {savedMotion_.ProportionalGain, savedFilter_.IntegralGain, savedFilter_.IntegrationLimit,
               savedFilter_.DerivativeGain,    savedFilter_.VelocityGain, savedExtra_.AccelerationFeedforward,
               savedExtra_.Bias};
    followingLimit_ = savedFilter_.FollowingError;

    api.ZQGetTargetEx(handle_, axis, &start_);
    // Sorted because the distance may be negative: from 1000 by -4000 the move spans -3000 to
    // 1000, and the default travel window, half the distance wider on either side, is -5000 to
    // 3000.
    const double low = std::min(start_, start_ + settings.distance), high = std::max(start_, start_ + settings.distance);
    if (std::isnan(settings_.travelMin))
        settings_.travelMin = low - std::fabs(settings.distance) / 2;
    if (std::isnan(settings_.travelMax))
        settings_.travelMax = high + std::fabs(settings.distance) / 2;

    TraceInfo info{};
    if (std::int16_t e = lib_.trace->ZQX_TraceInfo(handle_, &info); e < 0)
        return fail(libraryText(lib_, e));
    loop_.period = info.SamplePeriod;
    loop_.outputLimit = outputLimit(savedMotion_.MaxTorque);
    // ZQReadSpeed may be absent or fail, and then the configured maximum is used. A speed it reads
    // can only lower that, so the predicted move is not faster than the maximum.
    double speed = savedMotion_.MaxVelocity;
    if (lib_.trace->ZQReadSpeed && lib_.trace->ZQReadSpeed(handle_, axis, &speed) == 0)
        speed = std::min(speed, double(savedMotion_.MaxVelocity));
    standard_ = {settings.distance, speed / RateUnitsPerCount, savedMotion_.Acceleration / RateUnitsPerCount,
                 savedMotion_.Deceleration / RateUnitsPerCount, HoldSeconds};

    state_ = State::Testing;
    // The tuner moves only under the controller's guard: a controller that
    // gives none is refused here (each move's run then takes the guard over).
    if (!guard(share_))
        return fail(message_);
    return startMove(share_);
}

bool AutoTuner::startMove(double share)
{
    // Each move gets a fresh TraceRun, and the early-stop flag and sample index start over with
    // it.
    run_ = std::make_unique<TraceRun>(lib_, handle_);
    TestSettings t;
    t.axis = settings_.axis;
    t.distance = settings_.distance;
    t.travelMin = settings_.travelMin;
    t.travelMax = settings_.travelMax;
    t.band = settings_.band;
    t.holdSeconds = HoldSeconds;
    t.rateShare = share;
    stoppedEarly_ = false;
    checked_ = 0;
    if (!run_->start(t))
        return fail(run_->message());
    // The verification move also comes through here but does not count towards settings_.moves.
    if (state_ == State::Testing)
        ++moves_;
    return true;
}

bool AutoTuner::pollMove()
{
    // Asked while the run's guard holds: the run ends it when it fails.
    leftWindow_ = leftWindow_ || lib_.trace->ZQX_TestCheck(handle_, settings_.axis) == TestWindowCode;
    run_->poll();
    const std::vector<TraceSample>& samples = run_->record().samples;
    for (; checked_ < samples.size(); ++checked_) {
        // Written as a negated comparison so that a NaN error also stops the move. checked_ lasts
        // between polls, so each poll looks only at samples that have arrived since.
        if (!stoppedEarly_ && !(std::fabs(samples[checked_].FollowingError) <= StopShare * followingLimit_)) {
            stoppedEarly_ = true;
            // The machine's own deceleration, not the test's gentler one.
            guard(0);
            run_->stop();
            break;
        }
    }
    if (run_->state() == TraceRun::State::Failed)
        return fail(run_->message());
    return true;
}

bool AutoTuner::poll()
{
    if (!running())
        return false;
    const ZqApi& api = *lib_.api;
    if (run_) {
        if (!pollMove())
            return false;
        if (run_->running())
            return true;
        // Copied out before run_ is destroyed. Test samples are gathered over all moves, including
        // those stopped early, and identify() gets the whole collection each time.
        lastRun_ = run_->record();
        if (state_ == State::Testing)
            runs_.push_back(lastRun_.samples);
        run_.reset();
        if (stoppedEarly_ && state_ == State::Testing) {
            // Back to the start at the test's rates before the next move.
            returning_ = true;
            // The return runs at half the share of the move just stopped, which is also the share
            // testDone() will pick for the next one.
            guard(share_ / 2);
        }
    }
    // A finished run does not mean the axis stands still. Nothing below may start a move or
    // evaluate one until it does.
    if (api.ZQIsStopped(handle_, settings_.axis, zq::IsStoppedArgument) == 0)
        return true;
    if (returning_) {
        // Cleared before the move is commanded, so the next standstill is the one at the start
        // position and leads to testDone().
        returning_ = false;
        if (std::int16_t e = api.ZQMoveAbsolute(handle_, settings_.axis, start_); e < 0)
            return fail(libraryText(lib_, e));
        return true;  // waits for the stop above next time
    }
    if (state_ == State::Testing) {
        testDone();
    } else if (lastRun_.samples.empty()) {
        // No samples means the verification move has not run yet, as apply() emptied lastRun_.
        double error = 0;
        api.ZQGetFollowingError(handle_, settings_.axis, &error);
        // With a band of 20 counts the error must come within 0.1. If it does not, the 20th poll
        // starts the move anyway.
        if (!(std::fabs(error) <= SettledShare * settings_.band) && ++settlePolls_ < SettlePolls)
            return true;
        startMove(1);
    } else {
        verifyDone();
    }
    return running();
}

void AutoTuner::testDone()
{
    // An output that is a commanded velocity is not a servo output, so the fit would have nothing
    // to work on.
    if (lastRun_.info.OutputKind == TraceCommandedVelocity) {
        fail("A stepper axis has no servo loop to tune");
        return;
    }
    identification_ = identify(runs_);
    double peak = 0;
    for (const TraceSample& s : lastRun_.samples)
        peak = std::max(peak, std::fabs(s.FollowingError));
    std::size_t saturated = 0;
    for (const TraceSample& s : lastRun_.samples)
        saturated += s.Saturated != 0;
    const double saturatedShare = lastRun_.samples.empty() ? 0 : double(saturated) / double(lastRun_.samples.size());

    bool rise = false;
    // An early stop halves the share. Otherwise it doubles, up to 1, if the move left room: with a
    // following limit of 2000 a move is stopped above 1000, and the next is faster only if the
    // peak stayed below 500 and under 5 % of the samples were saturated.
    if (stoppedEarly_)
        share_ /= 2;
    else
        rise = share_ < 1 && peak < RiseShare * followingLimit_ && saturatedShare < RiseSaturated;
    const bool spent = moves_ >= settings_.moves;
    // A good fit is used only once faster moves are ruled out or the moves are used up. After an
    // early stop with moves left, a gentler move is made even if the fit is already ok.
    if (identification_.ok && (spent || (!stoppedEarly_ && !rise))) {
        lib_.trace->ZQX_TestEnd(handle_, settings_.axis);
        // The overshoot allowed is 2 % of the distance but at most 3 counts: 2 for a move of 100,
        // 3 for one of 4000.
        proposal_ = propose(identification_.model, loop_, &standard_, std::min(3.0, 0.02 * std::fabs(settings_.distance)));
        if (!proposal_.ok) {
            fail(proposal_.reason);
            return;
        }
        // Computed again with the caller's band, since propose() judged with a band of 0. The
        // measured figures use this same band.
        predicted_ = predictRun(identification_.model, proposal_.gains, loop_, standard_);
        predictedFigures_ = runSummary(predicted_, settings_.band);
        state_ = State::Proposed;
        message_ = "Gains proposed from " + std::to_string(moves_) + " test move" + (moves_ == 1 ? "" : "s");
        return;
    }
    if (spent) {
        fail(identification_.reason);
        return;
    }
    if (rise)
        share_ = std::min(1.0, share_ * 2);
    startMove(share_);
}

bool AutoTuner::writeGains(const Gains& g)
{
    const ZqApi& api = *lib_.api;
    // Starts from copies of the saved records, so that settings other than the gains are written
    // back unchanged.
    MotionConfig m = savedMotion_;
    FilterConfig f = savedFilter_;
    m.ProportionalGain = g.proportional;
    f.IntegralGain = g.integral;
    f.IntegrationLimit = g.integrationLimit;
    f.DerivativeGain = g.derivative;
    f.VelocityGain = g.velocity;
    // Set before the first write, so that a failure halfway through makes fail() restore all the
    // records.
    written_ = true;
    std::int16_t e = api.ZQSetMotionConfig(handle_, settings_.axis, &m);
    if (e >= 0)
        e = api.ZQSetFilterConfig(handle_, settings_.axis, &f);
    if (e >= 0 && extra_) {
        ExtraGains x = savedExtra_;
        x.AccelerationFeedforward = g.accelerationFeedforward;
        x.Bias = g.bias;
        e = lib_.trace->ZQX_SetExtraGains(handle_, settings_.axis, &x);
    }
    if (e < 0) {
        fail(libraryText(lib_, e));
        return false;
    }
    return true;
}

bool AutoTuner::restoreRecords()
{
    const ZqApi& api = *lib_.api;
    bool ok = api.ZQSetMotionConfig(handle_, settings_.axis, &savedMotion_) >= 0;
    // The call stands before the && so that each record is written even when an earlier one
    // failed. written_ stays true unless all of them succeeded.
    ok = api.ZQSetFilterConfig(handle_, settings_.axis, &savedFilter_) >= 0 && ok;
    if (extra_)
        ok = lib_.trace->ZQX_SetExtraGains(handle_, settings_.axis, &savedExtra_) >= 0 && ok;
    written_ = !ok;
    return ok;
}

bool AutoTuner::apply()
{
    if (state_ != State::Proposed) {
        message_ = "There are no proposed gains to apply";
        return false;
    }
    if (!writeGains(proposal_.gains))
        return false;
    // The empty record tells poll() that the verification move is still to come.
    lastRun_ = {};
    state_ = State::Verifying;
    settlePolls_ = 0;
    // The verification is the standard move at the axis's own rates, once
    // the new gains have taken the axis to its command.
    if (!guard(0))
        return fail(message_);
    return true;
}

void AutoTuner::verifyDone()
{
    measuredFigures_ = runSummary(lastRun_.samples, settings_.band);
    if (stoppedEarly_) {
        fail("The verification move's following error passed half its limit");
        return;
    }
    // The summary keeps NaN as the worst settling time, so one leg that never settled fails the
    // verification. The negated comparison rejects a NaN final error too.
    if (std::isnan(measuredFigures_.settlingTime) || !(std::fabs(measuredFigures_.finalError) <= settings_.band)) {
        fail("The verification move did not settle within the band");
        return;
    }
    lib_.trace->ZQX_TestEnd(handle_, settings_.axis);
    applied_ = true;
    state_ = State::Verified;
    message_ = "Gains applied and verified";
}

bool AutoTuner::revert()
{
    // When a write fails applied_ keeps its value, and revert() can be called again. The state is
    // left alone in both cases.
    if (!restoreRecords()) {
        message_ = "The gains from before could not be written back";
        return false;
    }
    applied_ = false;
    message_ = "The gains from before are back";
    return true;
}

void AutoTuner::cancel()
{
    if (!running() && state_ != State::Proposed)
        return;
    fail("Cancelled");
    // Replaces the Failed that fail() has just set, after it has done the stopping and restoring.
    state_ = State::Cancelled;
}

}  // namespace tune
