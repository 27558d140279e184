// One simulated axis: its records, the profile generator, the servo (or
// stepper) model and the switches. Positions are kept in physical counts;
// the position the caller sees is physical minus origin.
#pragma once

#include <cstdint>

#include "axis_rules.h"
#include "motion_profile.h"
#include "servo_loop.h"
#include "sim_config.h"
#include "zq_records.h"

namespace zqsim {

// Servo loop sample period: the model moves in steps of this size.
constexpr double SampleSeconds = 0.0005;

// What the model can compute with and stay finite: larger record values,
// smaller rates and farther positions are refused (1e308 gains would make the
// servo output inf - inf, a 1e-300 deceleration an endless stop).
constexpr double RecordLimit = 1e12;    // any record value, interface units
constexpr double MinimumRate = ZQ_MINIMUM_RATE;   // Acceleration, Deceleration, MaxVelocity, move speed
constexpr double PositionLimit = ZQ_POSITION_LIMIT;  // counts, any position or distance given

// A record the model can use: within RecordLimit, the rates at least
// MinimumRate, the limits above 0, the rest not below 0.
bool usableMotion(const MotionConfig& m);
bool usableFilter(const FilterConfig& f);
// The records an axis starts with; the unused bytes carry a per-axis pattern.
MotionConfig defaultMotion(bool stepper, int axis);
FilterConfig defaultFilter(int axis);
// A position or distance the model can use.
bool inReach(double position);

class Axis {
public:
    Axis(const AxisSetup& setup, int number);

    // Back to the state after power-up or a controller reset at time t
    // (positions kept).
    void reset(double t);
    // One servo sample ending at time t.
    void step(double t);
    // Nothing would change in a step: the model may skip time.
    bool quiet(double t) const;

    std::uint32_t status(double t) const;

    // Commands; each returns 0 or a negative error code.
    std::int16_t enable(double t, bool on);
    std::int16_t setPosition(double t, double position);
    std::int16_t moveTo(double t, double position);  // caller's coordinates
    std::int16_t moveBy(double t, double distance);
    std::int16_t goHome(double t);
    std::int16_t startMotion(double t);
    std::int16_t selectMode(double t, std::int16_t mode);
    std::int16_t setDirection(std::int16_t direction);
    std::int16_t setSpeed(double speed);
    void stop(double t);
    void abort(double t);

    // The position as the encoder reads it, the caller's coordinates.
    double actual() const { return servo_.feedback - origin_; }
    double optimal(double t) const;
    double target(double t) const;
    double followingError(double t) const;
    std::int16_t outputPhase() const { return (!setup_.stepper && on_ && servo_.saturated) ? 1 : 0; }
    bool stopped(double t) const { return !on_ || (profile_.done(t) && !homing_); }
    double speed() const { return speed_; }
    // What a trace records beside the positions: the servo output
    // (counts/s^2), or on a stepper the commanded velocity (counts/s).
    double output(double t) const { return setup_.stepper ? commandVelocity(t) : servo_.output; }
    // The command the loop regulated the present reading against (the
    // reading itself where there is no loop: a stepper, an axis switched off).
    double loopCommand() const { return (setup_.stepper || !on_) ? actual() : loopCommand_ - origin_; }
    // The change of the reading over the last sample, counts/s.
    double measuredVelocity() const { return (servo_.feedback - lastRead_) / SampleSeconds; }
    bool saturated() const { return !setup_.stepper && on_ && servo_.saturated; }
    double commandVelocity(double t) const { return on_ ? profile_.velocity(t) : 0.0; }
    // Counts the motion commands carried out; a trace starts with the next one.
    std::uint64_t motionCommands() const { return motionCommands_; }

    const MotionConfig& motion() const { return motion_; }
    const FilterConfig& filter() const { return filter_; }
    std::int16_t setMotion(const MotionConfig& m);
    std::int16_t setFilter(const FilterConfig& f);

    // The gains beyond the records: acceleration feedforward and bias.
    double accelerationFeedforward() const { return ff2_; }
    double bias() const { return bias_; }
    std::int16_t setExtraGains(double accelerationFeedforward, double bias);

    // A test's guard (zqtrace.h, TestGuard): rates in the records' units, 0
    // for the record's own; the window in the caller's coordinates.
    std::int16_t testBegin(double t, std::int16_t owner, double min, double max, double acceleration, double deceleration,
                           double maxVelocity);
    void testEnd(std::int16_t owner);
    // 0, or the code of the first thing the axis did on its own since the
    // guard began.
    std::int16_t testCheck(std::int16_t owner) const;
    // The handle that tests the axis, 0 for none.
    std::int16_t tester() const { return guard_.owner; }

    const AxisSetup& setup() const { return setup_; }
    std::int16_t moduleType() const { return setup_.moduleType; }

    // Test hooks, in the caller's coordinates.
    void setAmplifierFault(double t, bool on);
    void setLimits(double negative, double positive);
    void setHomeSwitch(double position);

private:
    zq_axis_state rules() const;
    std::int16_t positionMove(double t, double physicalTarget, double speedFactor);
    double rate(double apiValue) const { return apiValue / 100.0; }
    double acceleration() const { return guard_.acceleration > 0 ? guard_.acceleration : motion_.Acceleration; }
    double deceleration() const { return guard_.deceleration > 0 ? guard_.deceleration : motion_.Deceleration; }
    zq_servo_gains gains() const;
    void keepGuard(double t);
    void testEvent(std::int16_t code);
    void updateSwitches(double t);
    void recover();

    AxisSetup setup_;
    int number_;
    MotionConfig motion_{};
    FilterConfig filter_{};
    MotionProfile profile_;

    bool on_ = false;
    bool error_ = false;
    bool ampFault_ = false;
    bool homing_ = false;
    std::int16_t mode_ = 2;
    std::int16_t direction_ = 1;
    double speed_ = 0.0;  // programmed speed, interface units

    double origin_ = 0.0;
    zq_plant plant_{};
    zq_servo_state servo_{};  // physical counts
    double ff2_ = 0.0, bias_ = 0.0;
    double loopCommand_ = 0.0;  // physical command the loop took at the last sample
    double lastRead_ = 0.0;     // the reading before the last sample

    struct Guard {
        std::int16_t owner = 0;  // handle; 0: no test
        double min = 0, max = 0;  // physical counts
        double acceleration = 0, deceleration = 0, maxVelocity = 0;
        std::int16_t event = 0;
    };
    Guard guard_;

    bool negativeTravel_ = false;
    bool posLimit_ = false, negLimit_ = false;
    double indexUntil_ = -1.0;
    std::uint64_t motionCommands_ = 0;
    double lastIndexCell_ = 0.0;
};

}  // namespace zqsim
