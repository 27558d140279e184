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

// Motor: acceleration = servo output - Friction * velocity.
constexpr double Friction = 20.0;        // 1/s
constexpr double ProportionalUnit = 100.0;  // 1/s^2 per unit of ProportionalGain
constexpr double IntegralUnit = 1000.0;     // 1/s^3 per unit of IntegralGain
constexpr double TorqueUnit = 10000.0;      // counts/s^2 per unit of MaxTorque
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

Axis::Axis(const AxisSetup& setup, int number) : setup_(setup), number_(number)
{
    reset(0.0);
    posLimit_ = x_ >= setup_.limitPositive;
    negLimit_ = x_ <= setup_.limitNegative;
    if (setup_.countsPerRev > 0)
        lastIndexCell_ = std::floor((x_ - setup_.countsPerRev / 2) / setup_.countsPerRev);
}

// The bounds on records and positions keep the state finite; should it ever
// not be, a reset or a new position still gives a usable axis.
void Axis::recover()
{
    if (!finite({x_, v_, origin_, integral_, output_})) {
        x_ = v_ = origin_ = integral_ = output_ = 0.0;
        saturated_ = false;
    }
}

void Axis::reset(double t)
{
    recover();
    motion_ = defaultMotion(setup_.stepper, number_);
    filter_ = defaultFilter(number_);
    on_ = false;
    error_ = false;
    homing_ = false;
    // Stopped means the motor too: whatever a record made it do ends here.
    v_ = 0.0;
    output_ = 0.0;
    saturated_ = false;
    mode_ = zq::ModePosition;
    direction_ = zq::DirPositive;
    speed_ = motion_.MaxVelocity;
    integral_ = 0.0;
    profile_.hold(t, x_);
}

void Axis::step(double t)
{
    const double h = SampleSeconds;
    double opt = profile_.position(t);
    double vcmd = on_ ? profile_.velocity(t) : 0.0;
    if (setup_.stepper) {
        if (on_) {
            x_ = opt;
            v_ = vcmd;
        }
    } else {
        // The motor moves through the past sample with the output held; then
        // the loop reads the encoder and sets the output for the next one.
        v_ += (output_ - Friction * v_) * h;
        x_ += v_ * h;
        double u = 0.0;
        saturated_ = false;
        if (on_) {
            double e = opt - x_;
            double limit = filter_.IntegrationLimit;
            double integral = std::clamp(integral_ + e * h, -limit, limit);
            u = ProportionalUnit * motion_.ProportionalGain * e + filter_.DerivativeGain * (vcmd - v_) +
                IntegralUnit * filter_.IntegralGain * integral + filter_.VelocityGain * Friction * vcmd;
            double umax = motion_.MaxTorque * TorqueUnit;
            saturated_ = std::fabs(u) > umax;
            // No integration against a saturated output, or it winds up.
            if (!saturated_)
                integral_ = integral;
            u = std::clamp(u, -umax, umax);
        } else {
            integral_ = 0.0;
        }
        output_ = u;
    }
    if (vcmd != 0.0)
        negativeTravel_ = vcmd < 0.0;
    updateSwitches(t);
    if (!on_)
        return;
    if ((posLimit_ && vcmd > 0.0) || (negLimit_ && vcmd < 0.0)) {
        profile_.abort(t);
        homing_ = false;
    }
    if (!setup_.stepper && std::fabs(profile_.position(t) - x_) > filter_.FollowingError) {
        // Trip: the profile stops where the axis is and motion is refused
        // until the axis is switched on again.
        error_ = true;
        homing_ = false;
        integral_ = 0.0;
        profile_.hold(t, x_);
    }
    if (homing_ && profile_.done(t)) {
        homing_ = false;
        if (std::fabs(x_ - setup_.home) <= HomeHalfWidth)
            origin_ = setup_.home;
    }
}

bool Axis::quiet(double t) const
{
    if (on_ && (homing_ || !profile_.done(t)))
        return false;
    if (setup_.stepper)
        return true;
    if (std::fabs(v_) > 1e-9)
        return false;
    return !on_ || (std::fabs(profile_.position(t) - x_) < 1e-9 && std::fabs(output_) < 1e-6);
}

void Axis::updateSwitches(double t)
{
    posLimit_ = posLimit_ ? x_ > setup_.limitPositive - LimitHysteresis : x_ >= setup_.limitPositive;
    negLimit_ = negLimit_ ? x_ < setup_.limitNegative + LimitHysteresis : x_ <= setup_.limitNegative;
    double rev = setup_.countsPerRev;
    if (rev > 0) {
        double cell = std::floor((x_ - rev / 2) / rev);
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
        double mark = rev / 2 + std::round((x_ - rev / 2) / rev) * rev;
        f.index = t < indexUntil_ || std::fabs(x_ - mark) <= IndexHalfWidth;
    }
    f.home = std::fabs(x_ - setup_.home) <= HomeHalfWidth;
    return zq_status_word(&f);
}

std::int16_t Axis::enable(double t, bool on)
{
    if (on && ampFault_)
        return ErrAmplifierFault;
    on_ = on;
    homing_ = false;
    integral_ = 0.0;
    if (on)
        error_ = false;
    else
        output_ = 0.0;
    profile_.hold(t, x_);
    return Ok;
}

std::int16_t Axis::setPosition(double t, double position)
{
    if (!inReach(position))
        return ErrBadArgument;
    recover();
    homing_ = false;
    integral_ = 0.0;
    profile_.hold(t, x_);
    origin_ = x_ - position;
    return Ok;
}

zq_axis_state Axis::rules() const
{
    return zq_axis_state{on_, error_, ampFault_, mode_, speed_, motion_.MaxVelocity};
}

std::int16_t Axis::positionMove(double t, double physicalTarget, double speedFactor)
{
    zq_axis_state r = rules();
    double vmax = zq_move_speed(&r) * speedFactor;
    if (!(vmax >= MinimumRate))
        return ErrNoSpeed;
    profile_.moveTo(t, physicalTarget, rate(vmax), rate(motion_.Acceleration), rate(motion_.Deceleration));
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
    homing_ = e == Ok;
    return e;
}

std::int16_t Axis::startMotion(double t)
{
    zq_axis_state r = rules();
    if (int e = zq_refuse_start(&r))
        return std::int16_t(e);
    double v = zq_move_speed(&r);
    if (direction_ == zq::DirNegative)
        v = -v;
    profile_.rampTo(t, rate(v), rate(motion_.Acceleration), rate(motion_.Deceleration));
    homing_ = false;
    ++motionCommands_;
    return Ok;
}

std::int16_t Axis::selectMode(double t, std::int16_t mode)
{
    if (int e = zq_refuse_mode(mode))
        return std::int16_t(e);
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
    profile_.stop(t, rate(motion_.Deceleration));
    homing_ = false;
}

void Axis::abort(double t)
{
    if (!on_)
        return;
    profile_.abort(t);
    homing_ = false;
}

double Axis::optimal(double t) const { return on_ ? profile_.position(t) - origin_ : actual(); }

double Axis::target(double t) const { return on_ ? profile_.target(t) - origin_ : actual(); }

double Axis::followingError(double t) const
{
    return (setup_.stepper || !on_) ? 0.0 : profile_.position(t) - x_;
}

bool inReach(double position) { return zq_in_reach(position); }

bool usableMotion(const MotionConfig& m) { return zq_motion_record_ok(reinterpret_cast<const unsigned char*>(&m)); }

bool usableFilter(const FilterConfig& f) { return zq_filter_record_ok(reinterpret_cast<const unsigned char*>(&f)); }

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

void Axis::setAmplifierFault(double t, bool on)
{
    ampFault_ = on;
    if (on && on_) {
        on_ = false;
        homing_ = false;
        output_ = 0.0;
        profile_.hold(t, x_);
    }
}

void Axis::setLimits(double negative, double positive)
{
    setup_.limitNegative = negative + origin_;
    setup_.limitPositive = positive + origin_;
    posLimit_ = x_ >= setup_.limitPositive;
    negLimit_ = x_ <= setup_.limitNegative;
}

void Axis::setHomeSwitch(double position) { setup_.home = position + origin_; }

}  // namespace zqsim
