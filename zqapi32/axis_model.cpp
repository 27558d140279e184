/*
 * Simulates one motor axis: a profile gives the commanded position, a servo loop or a direct copy
 * for steppers follows it, and the switches and status word are worked out from where the motor
 * is. step() moves everything on by one SampleSeconds, while the command methods change the
 * profile, records or modes that the next step uses. Profile, motor and switches work in physical
 * counts; origin_ converts to and from the positions callers see. Most refusals come from the
 * shared zq_ rules, and guard_ confines an axis to a test's window and keeps the first event that
 * disturbed it.
 */
#include "axis_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim_errors.h"
#include "zq_codes.h"

namespace zqsim {

// The C rules speak the library's codes.
static_assert(ZQ_ERR_BAD_MODE == ErrBadMode && ZQ_ERR_BAD_DIRECTION == ErrBadDirection && ZQ_ERR_BAD_ARGUMENT == ErrBadArgument &&
              ZQ_ERR_AXIS_OFF == ErrAxisOff && ZQ_ERR_AXIS_IN_ERROR == ErrAxisInError && ZQ_ERR_WRONG_MODE == ErrWrongMode &&
              ZQ_ERR_AMPLIFIER == ErrAmplifierFault && ZQ_ERR_NO_SPEED == ErrNoSpeed);
static_assert(ZQ_MODE_POSITION == zq::ModePosition && ZQ_MODE_VELOCITY == zq::ModeVelocity && ZQ_DIR_POSITIVE == zq::DirPositive &&
              ZQ_DIR_NEGATIVE == zq::DirNegative);

namespace {

// The records' gain units in the loop's (servo_loop.h); the HAL component
// scales its pid's gains alike.
constexpr double VelocityUnit = ZQ_DEFAULT_VISCOUS_FRICTION;  // 1/s per unit of VelocityGain
constexpr double ProportionalUnit = ZQ_PROPORTIONAL_UNIT;
constexpr double IntegralUnit = ZQ_INTEGRAL_UNIT;
constexpr double TorqueUnit = ZQ_TORQUE_UNIT;
constexpr double HomeHalfWidth = 100.0;     // counts either side of the home switch
constexpr double LimitHysteresis = 10.0;    // counts
constexpr double IndexPulseSeconds = 0.02;
constexpr double IndexHalfWidth = 1.0;      // counts

}  // namespace

MotionConfig defaultMotion(bool stepper, int axis)
{
    MotionConfig m{};
    if (stepper) {
        m.Acceleration = 2000000.0;
        m.Deceleration = 2000000.0;
        m.MaxVelocity = 500000.0;
        m.MinVelocity = 10000.0;
        m.ProportionalGain = 0.0;
        m.MaxTorque = 100.0;
    } else {
        m.Acceleration = 5000000.0;
        m.Deceleration = 5000000.0;
        m.MaxVelocity = 1000000.0;
        m.MinVelocity = 0.0;
        m.ProportionalGain = 40.0;
        m.MaxTorque = 100.0;
    }
    // Bytes the programs do not use carry the controller's own data; a
    // per-axis pattern makes any byte that gets lost visible.
    for (std::size_t i = 0; i < sizeof m.Unused0; ++i)
        m.Unused0[i] = std::uint8_t(0x80 | ((axis * 16 + int(i)) & 0x7F));
    // The added 4 sets this block's pattern apart from the one above. Byte 0 of axis 1 is 0x80 |
    // 20 = 0x94. The top bit is set in each byte, so none is zero, and the pattern repeats after
    // eight axes.
    for (std::size_t i = 0; i < sizeof m.Unused1; ++i)
        m.Unused1[i] = std::uint8_t(0x80 | ((axis * 16 + 4 + int(i)) & 0x7F));
    return m;
}

FilterConfig defaultFilter(int axis)
{
    FilterConfig f{};
    f.DerivativeGain = 68.0;
    f.DerivSampling = 1.0;
    f.IntegralGain = 4.0;
    f.IntegrationLimit = 10.0;
    f.VelocityGain = 0.9;
    f.FollowingError = 1000.0;
    for (std::size_t i = 0; i < sizeof f.Unused0; ++i)
        f.Unused0[i] = std::uint8_t(0x80 | ((axis * 16 + 8 + int(i)) & 0x7F));
    return f;
}

namespace {

bool finite(std::initializer_list<double> values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}


}  // namespace

// The servo must be at rest before reset() runs, because reset() keeps the motor where it is.
Axis::Axis(const AxisSetup& setup, int number) : setup_(setup), number_(number)
{
    plant_ = setup_.stepper ? zq_plant_default() : setup_.plant;
    zq_servo_rest(&servo_, &plant_, 0.0);
    reset(0.0);
    // Compares with the bare limits, since there is no earlier switch state for the hysteresis to
    // work from.
    posLimit_ = servo_.x >= setup_.limitPositive;
    negLimit_ = servo_.x <= setup_.limitNegative;
    // Starts in the cell the motor is in, so the first step does not report an index pulse that
    // never happened.
    if (setup_.countsPerRev > 0)
        lastIndexCell_ = std::floor((servo_.x - setup_.countsPerRev / 2) / setup_.countsPerRev);
}

// The bounds on records and positions keep the state finite; should it ever
// not be, a reset or a new position still gives a usable axis.
void Axis::recover()
{
    if (!finite({servo_.x, servo_.v, servo_.feedback, origin_, servo_.integral, servo_.output})) {
        origin_ = 0.0;
        zq_servo_rest(&servo_, &plant_, 0.0);
    }
}

// Restores the default records, mode, direction and speed and stops the motor, but keeps its
// position, origin_ (unless recover() had to step in), the amplifier fault and a running test's
// guard.
void Axis::reset(double t)
{
    recover();
    motion_ = defaultMotion(setup_.stepper, number_);
    filter_ = defaultFilter(number_);
    ff2_ = bias_ = 0.0;
    // Has to look at on_ before it is cleared below, as only an axis that was on has anything to
    // report.
    if (on_)
        testEvent(ErrAxisOff);
    on_ = false;
    error_ = false;
    homing_ = false;
    // Stopped means the motor too: whatever a record made it do ends here.
    zq_servo_rest(&servo_, &plant_, servo_.x);
    lastRead_ = loopCommand_ = servo_.feedback;
    mode_ = zq::ModePosition;
    direction_ = zq::DirPositive;
    // Reads the record, so it must follow the return to the default motion above.
    speed_ = motion_.MaxVelocity;
    profile_.hold(t, servo_.feedback);
}

// Built anew for each servo sample, so a record set during a move takes effect at the next step.
// The derivative gain, the integration limit and the two extra gains are passed on unscaled.
zq_servo_gains Axis::gains() const
{
    zq_servo_gains g{};
    g.p = ProportionalUnit * motion_.ProportionalGain;
    g.i = IntegralUnit * filter_.IntegralGain;
    g.d = filter_.DerivativeGain;
    g.ff1 = filter_.VelocityGain * VelocityUnit;
    g.ff2 = ff2_;
    g.bias = bias_;
    g.integration_limit = filter_.IntegrationLimit;
    g.max_output = motion_.MaxTorque * TorqueUnit;
    return g;
}

void Axis::step(double t)
{
    double opt = profile_.position(t);
    double vcmd = on_ ? profile_.velocity(t) : 0.0;
    // Taken before the motor is moved, so it holds the feedback from the end of the previous
    // sample.
    lastRead_ = servo_.feedback;
    if (setup_.stepper) {
        // A stepper has no loop and lands exactly on the profile; switched off, it stays where it
        // is.
        if (on_) {
            servo_.x = servo_.feedback = opt;
            servo_.v = vcmd;
        }
    } else {
        const zq_servo_gains g = gains();
        zq_servo_step(&servo_, &g, &plant_, SampleSeconds, on_, opt, vcmd, on_ ? profile_.acceleration(t) : 0.0);
    }
    loopCommand_ = on_ ? opt : servo_.feedback;
    // At standstill the last direction is kept, so the status flag does not change between moves.
    if (vcmd != 0.0)
        negativeTravel_ = vcmd < 0.0;
    updateSwitches(t);
    if (!on_)
        return;
    // Only travel further into a switch is cut off. On the positive limit a negative velocity
    // still passes, which lets the axis be driven off it.
    if ((posLimit_ && vcmd > 0.0) || (negLimit_ && vcmd < 0.0)) {
        profile_.abort(t);
        homing_ = false;
        testEvent(ErrOnLimitSwitch);
    }
    // With the default limit of 1000 counts and the profile at 5000, feedback of 3999 trips the
    // axis and 4000 does not. Steppers are left out, as they cannot lag behind.
    if (!setup_.stepper && std::fabs(profile_.position(t) - servo_.feedback) > filter_.FollowingError) {
        // Trip: the profile stops where the axis is and motion is refused
        // until the axis is switched on again.
        error_ = true;
        homing_ = false;
        servo_.integral = 0.0;
        profile_.hold(t, servo_.feedback);
        testEvent(ErrAxisInError);
    }
    // Homing counts only if the finished move ended within 100 counts of the switch; origin_ then
    // makes the switch position read as zero. Otherwise the old origin stays. A limit or a trip
    // above has already cleared homing_.
    if (homing_ && profile_.done(t)) {
        homing_ = false;
        if (std::fabs(servo_.x - setup_.home) <= HomeHalfWidth)
            origin_ = setup_.home;
    }
    keepGuard(t);
}

// Brakes the profile when, a sample on, it could no longer stop inside the
// test's window at the axis's highest deceleration.
void Axis::keepGuard(double t)
{
    if (!guard_.owner || profile_.done(t))
        return;
    const double next = t + SampleSeconds;
    const double recordRate = motion_.Deceleration;  // a packed field: copied, not bound
    const double brake = rate(std::max(deceleration(), recordRate));
    const double v = profile_.velocity(next);
    // Stopping distance is v² / (2 · brake), and v · \|v\| keeps its sign. At position 1000 with v
    // = 20000 and brake = 2000000 it is 100, so the axis would come to rest at 1100.
    const double stopsAt = profile_.position(next) + v * std::fabs(v) / (2 * brake);
    // Allows for rounding, so a move that ends exactly on the window's edge is not braked. The
    // allowance grows with the bounds: 0.001 counts for a window reaching to 1000000.
    const double slack = 1e-9 * std::max({1.0, std::fabs(guard_.min), std::fabs(guard_.max)});
    if ((v > 0 && stopsAt > guard_.max + slack) || (v < 0 && stopsAt < guard_.min - slack)) {
        profile_.stop(t, brake);
        homing_ = false;
        testEvent(ErrTestWindow);
    }
}

// Keeps only the first event, so testCheck() reports the cause and not what followed from it.
// Without a test owner nothing is recorded.
void Axis::testEvent(std::int16_t code)
{
    if (guard_.owner && !guard_.event)
        guard_.event = code;
}

bool Axis::quiet(double t) const
{
    if (on_ && (homing_ || !profile_.done(t)))
        return false;
    if (setup_.stepper)
        return true;
    if (std::fabs(servo_.v) > 1e-9)
        return false;
    // A load or a bias may hold a stopped motor against its friction; it
    // stays quiet only while nothing moves it.
    return !on_ || (std::fabs(profile_.position(t) - servo_.feedback) < 1e-9 && std::fabs(servo_.output) < 1e-6 &&
                    plant_.load == 0.0 && bias_ == 0.0);
}

void Axis::updateSwitches(double t)
{
    const double x = servo_.x;
    // A closed switch opens only 10 counts back from its limit: one at 5000 closes at 5000 and
    // stays closed until the motor is down to 4990. This keeps it from flickering when the motor
    // rests on the edge.
    posLimit_ = posLimit_ ? x > setup_.limitPositive - LimitHysteresis : x >= setup_.limitPositive;
    negLimit_ = negLimit_ ? x < setup_.limitNegative + LimitHysteresis : x <= setup_.limitNegative;
    double rev = setup_.countsPerRev;
    if (rev > 0) {
        // Index marks lie half a revolution off zero. With 1000 counts per revolution, 499 is in
        // cell -1 and 500 in cell 0, so a change of cell means that a mark was passed, even if no
        // sample fell on it.
        double cell = std::floor((x - rev / 2) / rev);
        if (cell != lastIndexCell_) {
            indexUntil_ = t + IndexPulseSeconds;
            lastIndexCell_ = cell;
        }
    }
}

std::uint32_t Axis::status(double t) const
{
    zq_axis_flags f{};
    f.on = on_;
    f.complete = stopped(t);
    f.negative = negativeTravel_;
    f.error = error_;
    f.amp_fault = ampFault_;
    f.pos_limit = posLimit_;
    f.neg_limit = negLimit_;
    double rev = setup_.countsPerRev;
    if (rev > 0) {
        // Finds the nearest mark: with 1000 counts per revolution, x = 1499.5 gives 500 + 1 · 1000
        // = 1500, which is within one count. The time test beside it holds the flag up after a
        // quick pass.
        double mark = rev / 2 + std::round((servo_.x - rev / 2) / rev) * rev;
        f.index = t < indexUntil_ || std::fabs(servo_.x - mark) <= IndexHalfWidth;
    }
    f.home = std::fabs(servo_.x - setup_.home) <= HomeHalfWidth;
    return zq_status_word(&f);
}

// An amplifier fault refuses switching on but never switching off. Switching on clears an earlier
// trip, and in both cases the profile is set to the measured position, so the motor does not jump
// to an old command.
std::int16_t Axis::enable(double t, bool on)
{
    if (on && ampFault_)
        return ErrAmplifierFault;
    if (!on && on_)
        testEvent(ErrAxisOff);
    on_ = on;
    homing_ = false;
    servo_.integral = 0.0;
    if (on)
        error_ = false;
    else
        servo_.output = 0.0;
    profile_.hold(t, servo_.feedback);
    loopCommand_ = servo_.feedback;
    return Ok;
}

// Moves the origin and not the motor: with feedback at 1500, a position of 100 makes origin_ 1400.
// Limits and home switch stay where they physically are, so their positions as callers see them
// shift.
std::int16_t Axis::setPosition(double t, double position)
{
    if (!inReach(position))
        return ErrBadArgument;
    recover();
    homing_ = false;
    servo_.integral = 0.0;
    profile_.hold(t, servo_.feedback);
    origin_ = servo_.feedback - position;
    return Ok;
}

zq_axis_state Axis::rules() const
{
    // A test's speed is its own, whatever speed was programmed.
    if (guard_.owner && guard_.maxVelocity > 0)
        return zq_axis_state{on_, error_, ampFault_, mode_, guard_.maxVelocity, guard_.maxVelocity};
    return zq_axis_state{on_, error_, ampFault_, mode_, speed_, motion_.MaxVelocity};
}

// Takes a target in physical counts, so callers add origin_ first. The negated compare also
// refuses a speed that is not a number. A target clamped to the test window still returns Ok; the
// cut is seen only through testCheck().
std::int16_t Axis::positionMove(double t, double physicalTarget, double speedFactor)
{
    zq_axis_state r = rules();
    double vmax = zq_move_speed(&r) * speedFactor;
    if (!(vmax >= MinimumRate))
        return ErrNoSpeed;
    if (guard_.owner && (physicalTarget > guard_.max || physicalTarget < guard_.min)) {
        // A move out of a test's window ends at its edge.
        physicalTarget = std::clamp(physicalTarget, guard_.min, guard_.max);
        testEvent(ErrTestWindow);
    }
    profile_.moveTo(t, physicalTarget, rate(vmax), rate(acceleration()), rate(deceleration()));
    homing_ = false;
    ++motionCommands_;
    return Ok;
}

std::int16_t Axis::moveTo(double t, double position)
{
    zq_axis_state r = rules();
    if (int e = zq_refuse_move(&r, position))
        return std::int16_t(e);
    return positionMove(t, position + origin_, 1.0);
}

// Counts from the profile's target and not from where the axis is now, so two moves of 100 sent in
// quick succession add up to 200. moveTo() adds origin_ again, hence it is taken off here.
std::int16_t Axis::moveBy(double t, double distance)
{
    if (!inReach(distance))
        return ErrBadArgument;
    return moveTo(t, profile_.target(t) - origin_ + distance);
}

std::int16_t Axis::goHome(double t)
{
    zq_axis_state r = rules();
    if (int e = zq_refuse_home(&r))
        return std::int16_t(e);
    std::int16_t e = positionMove(t, setup_.home, 0.5);
    // Set after positionMove(), which clears it for each move it starts. step() does the rest once
    // the profile is done.
    homing_ = e == Ok;
    return e;
}

// Runs without a target, so in a test only keepGuard() holds it inside the window. Speed and
// direction are read here alone; changing them later has no effect until the next start.
std::int16_t Axis::startMotion(double t)
{
    zq_axis_state r = rules();
    if (int e = zq_refuse_start(&r))
        return std::int16_t(e);
    double v = zq_move_speed(&r);
    if (direction_ == zq::DirNegative)
        v = -v;
    profile_.rampTo(t, rate(v), rate(acceleration()), rate(deceleration()));
    homing_ = false;
    ++motionCommands_;
    return Ok;
}

std::int16_t Axis::selectMode(double t, std::int16_t mode)
{
    if (int e = zq_refuse_mode(mode))
        return std::int16_t(e);
    // A new mode brakes a motion under way, while selecting the mode already in use leaves it
    // running.
    if (mode != mode_ && on_ && !profile_.done(t))
        stop(t);
    mode_ = mode;
    return Ok;
}

std::int16_t Axis::setDirection(std::int16_t direction)
{
    if (int e = zq_refuse_direction(direction))
        return std::int16_t(e);
    direction_ = direction;
    return Ok;
}

std::int16_t Axis::setSpeed(double speed)
{
    if (int e = zq_refuse_speed(speed))
        return std::int16_t(e);
    speed_ = speed;
    return Ok;
}

void Axis::stop(double t)
{
    if (!on_)
        return;
    profile_.stop(t, rate(deceleration()));
    homing_ = false;
}

void Axis::abort(double t)
{
    if (!on_)
        return;
    profile_.abort(t);
    homing_ = false;
}

// An axis that is off has no valid command, so the measured position is given instead.
double Axis::optimal(double t) const { return on_ ? profile_.position(t) - origin_ : actual(); }

double Axis::target(double t) const { return on_ ? profile_.target(t) - origin_ : actual(); }

double Axis::followingError(double t) const
{
    return (setup_.stepper || !on_) ? 0.0 : profile_.position(t) - servo_.feedback;
}

bool inReach(double position) { return zq_in_reach(position); }

bool usableMotion(const MotionConfig& m) { return zq_motion_record_ok(reinterpret_cast<const unsigned char*>(&m)); }

bool usableFilter(const FilterConfig& f) { return zq_filter_record_ok(reinterpret_cast<const unsigned char*>(&f)); }

// A refused record leaves the old one in force. The copy takes the unused bytes along, so they
// read back as written. speed_ is not touched and keeps its programmed value even if MaxVelocity
// changes.
std::int16_t Axis::setMotion(const MotionConfig& m)
{
    if (!usableMotion(m))
        return ErrBadRecord;
    std::memcpy(&motion_, &m, sizeof motion_);
    return Ok;
}

std::int16_t Axis::setFilter(const FilterConfig& f)
{
    if (!usableFilter(f))
        return ErrBadRecord;
    std::memcpy(&filter_, &f, sizeof filter_);
    return Ok;
}

// A fault switches the axis off, but clearing it does not switch it on again; that takes a call of
// enable().
void Axis::setAmplifierFault(double t, bool on)
{
    ampFault_ = on;
    if (on && on_) {
        testEvent(ErrAmplifierFault);
        on_ = false;
        homing_ = false;
        servo_.output = 0.0;
        profile_.hold(t, servo_.feedback);
    }
}

// Stored in physical counts, so a later setPosition() does not move the switches: with origin_ at
// 1400, a positive limit of 5000 is kept as 6400. Both switch states start afresh, without
// hysteresis.
void Axis::setLimits(double negative, double positive)
{
    setup_.limitNegative = negative + origin_;
    setup_.limitPositive = positive + origin_;
    posLimit_ = servo_.x >= setup_.limitPositive;
    negLimit_ = servo_.x <= setup_.limitNegative;
}

void Axis::setHomeSwitch(double position) { setup_.home = position + origin_; }

std::int16_t Axis::setExtraGains(double accelerationFeedforward, double bias)
{
    // Written as a negated test so that values that are not numbers are refused too.
    if (!(std::fabs(accelerationFeedforward) <= RecordLimit && std::fabs(bias) <= RecordLimit))
        return ErrBadArgument;
    ff2_ = accelerationFeedforward;
    bias_ = bias;
    return Ok;
}

std::int16_t Axis::testBegin(double t, std::int16_t owner, double min, double max, double acceleration, double deceleration,
                             double maxVelocity)
{
    // The owner of a running test may begin again, which replaces the window and clears the
    // recorded event; anyone else has to wait for testEnd().
    if (guard_.owner && guard_.owner != owner)
        return ErrAxisUnderTest;
    if (!(inReach(min) && inReach(max) && min < max))
        return ErrBadArgument;
    for (double r : {acceleration, deceleration, maxVelocity})
        if (!(r == 0 || (r >= MinimumRate && r <= RecordLimit)))
            return ErrBadArgument;
    const double lo = min + origin_, hi = max + origin_;
    // The target is checked along with the present position, because a move already under way
    // could otherwise carry the axis out of the window.
    const double at = on_ ? profile_.position(t) : servo_.feedback, to = on_ ? profile_.target(t) : at;
    if (at < lo || at > hi || to < lo || to > hi)
        return ErrTestWindow;
    guard_ = Guard{owner, lo, hi, acceleration, deceleration, maxVelocity, 0};
    return Ok;
}

void Axis::testEnd(std::int16_t owner)
{
    if (guard_.owner == owner)
        guard_ = Guard{};
}

// A caller that does not own the test also gets Ok, so Ok alone does not show that its test is
// still running.
std::int16_t Axis::testCheck(std::int16_t owner) const { return guard_.owner == owner ? guard_.event : std::int16_t(Ok); }

}  // namespace zqsim
