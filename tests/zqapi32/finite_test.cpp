/*
 * Feeds the motion model extreme gains, speeds, positions and clock steps, and checks that its
 * readings stay finite. Most calls with such values may be refused or accepted, so their return
 * codes are left unchecked; what counts is the state of the axis afterwards. The tests step the
 * manual clock between commands, because a bad value may reach the readings only once the model
 * has moved. Servo and stepper axes go through the same steps.
 */
#include <cstring>
#include <functional>
#include <vector>

#include "sim_fixture.h"

namespace {

class ZqapiFinite : public SimTest {
protected:
    // Every reading of the axis is a finite number.
    void expectFinite(std::int16_t h, std::int16_t axis, const char* when)
    {
        SCOPED_TRACE(when);
        EXPECT_TRUE(std::isfinite(position(h, axis)));
        EXPECT_TRUE(std::isfinite(optimal(h, axis)));
        EXPECT_TRUE(std::isfinite(target(h, axis)));
        EXPECT_TRUE(std::isfinite(followingError(h, axis)));
        // Starts as NAN so that a call that reports success without filling in the speed still
        // fails the next check.
        double speed = NAN;
        EXPECT_EQ(api.ZQReadSpeed(h, axis, &speed), 0);
        EXPECT_TRUE(std::isfinite(speed));
    }
};

}  // namespace

// Whatever the library accepts, it must be able to model: a record is either
// refused or keeps every reading finite, and the axis stops in bounded time.
// After a reset and a zero, the axis moves normally again.
TEST_F(ZqapiFinite, ExtremeRecordsNeverPoisonTheAxis)
{
    // "edit" changes a record read from the axis, so fields it does not name keep usable values.
    // "accepted" set to true demands that both records are taken; false demands nothing, as either
    // may be refused.
    struct Case {
        const char* name;
        std::function<void(MotionConfig&, FilterConfig&)> edit;
        bool accepted = false;
    };
    std::vector<Case> cases = {
        {"derivative and integral gains 1e308",
         [](MotionConfig&, FilterConfig& f) { f.DerivativeGain = f.IntegralGain = 1e308; }},
        {"proportional gain and torque 1e308",
         [](MotionConfig& m, FilterConfig&) { m.ProportionalGain = m.MaxTorque = 1e308; }},
        {"every value 1e308",
         [](MotionConfig& m, FilterConfig& f) {
             m.Acceleration = m.Deceleration = m.MaxVelocity = m.ProportionalGain = m.MaxTorque = 1e308;
             f.DerivativeGain = f.IntegralGain = f.IntegrationLimit = f.VelocityGain = f.FollowingError = 1e308;
         }},
        {"every value 1e15",
         [](MotionConfig& m, FilterConfig& f) {
             m.Acceleration = m.Deceleration = m.MaxVelocity = m.ProportionalGain = m.MaxTorque = 1e15;
             f.DerivativeGain = f.IntegralGain = f.IntegrationLimit = f.VelocityGain = f.FollowingError = 1e15;
         }},
        {"every value 1e12, the most the model takes",
         [](MotionConfig& m, FilterConfig& f) {
             m.Acceleration = m.Deceleration = m.MaxVelocity = m.ProportionalGain = m.MaxTorque = 1e12;
             f.DerivativeGain = f.IntegralGain = f.IntegrationLimit = f.VelocityGain = f.FollowingError = 1e12;
         },
         true},
        {"deceleration 1e-300", [](MotionConfig& m, FilterConfig&) { m.Deceleration = 1e-300; }},
        {"acceleration and speed 1e-300",
         [](MotionConfig& m, FilterConfig&) { m.Acceleration = m.MaxVelocity = 1e-300; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(hooks.reload(), 0);
        std::int16_t h = open();
        // Both axes share one handle, and the servo goes first. The reset at the end of its round
        // comes before the stepper's records are read.
        for (std::int16_t axis : {Servo, Stepper}) {
            SCOPED_TRACE(axis == Servo ? "servo" : "stepper");
            MotionConfig m{};
            FilterConfig f{};
            api.ZQGetMotionConfig(h, axis, &m);
            api.ZQGetFilterConfig(h, axis, &f);
            c.edit(m, f);
            std::int16_t motionSet = api.ZQSetMotionConfig(h, axis, &m);
            std::int16_t filterSet = api.ZQSetFilterConfig(h, axis, &f);
            // The 1e12 case marks the upper end of the accepted range; without this check, a
            // library that refused too much would pass unnoticed.
            if (c.accepted) {
                EXPECT_EQ(motionSet, 0);
                EXPECT_EQ(filterSet, 0);
            }
            api.ZQEnableAxis(h, axis, 1);
            api.ZQMoveRelative(h, axis, 10000);
            run(20);
            expectFinite(h, axis, "moving");
            api.ZQStop(h, axis);
            runUntilStopped(h, axis, 10000);
            expectFinite(h, axis, "stopped");
            // Goes the other way and far enough that the axis is checked under way, not at its
            // target.
            api.ZQMoveRelative(h, axis, -1e9);
            run(200);
            expectFinite(h, axis, "long move");

            // No new records are set after this, so the reset alone must make the normal move
            // below possible again.
            ASSERT_EQ(api.ZQReset(h, 0), 0);
            ASSERT_EQ(api.ZQSetPosition(h, axis, 0.0), 0);
            EXPECT_EQ(position(h, axis), 0.0);
            run(100);
            expectFinite(h, axis, "after reset");
            ASSERT_EQ(api.ZQEnableAxis(h, axis, 1), 0);
            ASSERT_EQ(api.ZQMoveAbsolute(h, axis, 500), 0);
            runUntilStopped(h, axis);
            // Gives an axis that lags its command time to settle before the position is compared,
            // within 1 count.
            run(200);
            EXPECT_NEAR(position(h, axis), 500, 1) << "the reset axis moves normally";
        }
    }
}

TEST_F(ZqapiFinite, HugePositionsAndDistancesAreRefusedOrStayFinite)
{
    std::int16_t h = open();
    for (std::int16_t axis : {Servo, Stepper}) {
        api.ZQEnableAxis(h, axis, 1);
        // From -1e308 to 1e308 is a distance of 2e308, more than the largest double of about
        // 1.8e308, so a plain subtraction gives infinity. Two relative moves of 1e308 can overflow
        // a sum in the same way.
        api.ZQSetPosition(h, axis, -1e308);
        api.ZQMoveAbsolute(h, axis, 1e308);
        api.ZQMoveRelative(h, axis, 1e308);
        api.ZQMoveRelative(h, axis, 1e308);
        run(50);
        expectFinite(h, axis, "after huge moves");
        // Repeats the check in velocity mode, where the huge value comes in as a speed and not as
        // a distance.
        api.ZQSelectMode(h, axis, 0, zq::ModeVelocity);
        api.ZQSetSpeed(h, axis, 1e308);
        api.ZQStartMotion(h, axis);
        run(50);
        expectFinite(h, axis, "after a huge speed");
    }
}

TEST_F(ZqapiFinite, TheManualClockRefusesAdvancesItCannotCount)
{
    // The values cover a finite number too large to count, infinity and a step back in time.
    for (double ms : {1e300, 1e20, double(INFINITY), -1.0})
        EXPECT_EQ(hooks.advanceClock(ms), zqsim::ErrBadArgument) << ms;
    // A refused advance must leave the clock where it was, here at 0.
    EXPECT_EQ(hooks.nowMs(), 0.0);
    std::int16_t h = open();
    // 24 x 60 x 60 x 1000 = 86400000 ms, a large step that must still be accepted and counted
    // exactly.
    EXPECT_EQ(hooks.advanceClock(86400000.0), 0) << "a day at once";
    EXPECT_EQ(hooks.nowMs(), 86400000.0);
    expectFinite(h, Servo, "a day later");
}
