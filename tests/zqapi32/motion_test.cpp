/*
 * Compares simulated motion with trajectories worked out by hand: a test commands a move, advances
 * the manual clock by an exact time and reads the positions. The stepper serves for exact
 * comparisons, while the servo tests allow for lag. Positions and distances are passed in counts,
 * but speeds and accelerations are passed as 100 times their value in counts, so 300000 means 3000
 * counts/s. An axis is enabled before it moves; velocity mode is then driven by setting direction
 * and speed and calling ZQStartMotion.
 */
#include <cstring>

#include "sim_fixture.h"

using ZqapiMotion = SimTest;

namespace {
constexpr double Tol = 1e-6;
}

// Closed-form trapezoids on the stepper (which follows the profile exactly):
// a = 20000 counts/s^2, v = 5000 counts/s unless changed.
TEST_F(ZqapiMotion, MovesFollowTheClosedFormTrapezoid)
{
    // Times count from the start of the move, not from the previous sample; positions are in
    // counts.
    struct Sample {
        double ms, position;
    };
    struct Case {
        const char* name;
        double deceleration;  // interface units
        double distance;
        std::vector<Sample> samples;
        double doneMs;
    };
    // The short move peaks at sqrt(20000 * 800) = 4000 counts/s. In the steep stop the cruise
    // covers 10000 - 625 - 312.5 = 9062.5 counts in 1812.5 ms, so braking starts at 2062.5 ms from
    // 9687.5. At 2125 ms it has lasted 62.5 ms: 9687.5 + 312.5 - 78.125 = 9921.875.
    const Case cases[] = {
        // Reaches 5000: 0.25 s ramp (625 counts), cruise 8750 counts in 1.75 s, ramp down.
        {"long", 2000000, 10000, {{250, 625}, {1000, 4375}, {2000, 9375}}, 2250},
        // Never reaches 5000: peaks at 4000 after 0.2 s.
        {"short", 2000000, 800, {{100, 100}, {200, 400}, {300, 700}}, 400},
        // Twice the deceleration: 0.125 s down, 312.5 counts.
        {"steep stop", 4000000, 10000, {{250, 625}, {2125, 9921.875}}, 2187.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must start at position 0 with default settings; otherwise the previous move
        // and deceleration would carry over.
        ASSERT_EQ(hooks.reload(), 0);
        std::int16_t h = open();
        MotionConfig m{};
        // Edits the stored record instead of an empty one, because ZQSetMotionConfig refuses a
        // zero acceleration or velocity.
        api.ZQGetMotionConfig(h, Stepper, &m);
        m.Deceleration = c.deceleration;
        ASSERT_EQ(api.ZQSetMotionConfig(h, Stepper, &m), 0);
        ASSERT_EQ(api.ZQEnableAxis(h, Stepper, 1), 0);
        ASSERT_EQ(api.ZQMoveRelative(h, Stepper, c.distance), 0);
        EXPECT_NEAR(target(h, Stepper), c.distance, Tol);
        double now = 0;
        for (const Sample& s : c.samples) {
            run(s.ms - now);
            now = s.ms;
            EXPECT_NEAR(optimal(h, Stepper), s.position, Tol) << "at " << s.ms << " ms";
            EXPECT_NEAR(position(h, Stepper), s.position, Tol) << "at " << s.ms << " ms";
            EXPECT_EQ(followingError(h, Stepper), 0.0);
            EXPECT_FALSE(api.ZQIsStopped(h, Stepper, 0.0));
            EXPECT_FALSE(has(h, Stepper, zq::SelTrajectoryComplete));
        }
        run(c.doneMs - 0.5 - now);
        EXPECT_FALSE(api.ZQIsStopped(h, Stepper, 0.0)) << "half a sample before the end";
        run(0.5);
        EXPECT_TRUE(api.ZQIsStopped(h, Stepper, 0.0));
        EXPECT_TRUE(has(h, Stepper, zq::SelTrajectoryComplete));
        // Compared without Tol: a finished profile must sit exactly on the target.
        EXPECT_EQ(position(h, Stepper), c.distance);
    }
}

TEST_F(ZqapiMotion, ServoLagsWhileMovingAndSettlesOnTheTarget)
{
    std::int16_t h = open();
    api.ZQEnableAxis(h, Servo, 1);
    ASSERT_EQ(api.ZQMoveAbsolute(h, Servo, 20000), 0);
    double largest = 0;
    for (int i = 0; i < 1000; ++i) {
        run(1);
        double fe = followingError(h, Servo);
        largest = std::max(largest, std::fabs(fe));
        // The clock stands still between these reads, so all three values belong to the same
        // instant.
        EXPECT_NEAR(fe, optimal(h, Servo) - position(h, Servo), 1e-9);
    }
    EXPECT_GT(largest, 1.0) << "a visible following error while moving";
    EXPECT_LT(largest, 100.0);
    runUntilStopped(h, Servo);
    // A finished profile does not mean the servo has arrived, so it gets two more seconds to catch
    // up.
    run(2000);
    // Within half a count: the integral term takes the last fraction away slowly.
    EXPECT_NEAR(position(h, Servo), 20000, 0.5);
    EXPECT_NEAR(followingError(h, Servo), 0, 0.5);
    EXPECT_FALSE(has(h, Servo, zq::SelAxisError));
}

TEST_F(ZqapiMotion, RelativeMovesAddToTheTargetAndSpeedLimitsTheMove)
{
    std::int16_t h = open();
    api.ZQEnableAxis(h, Stepper, 1);
    api.ZQMoveRelative(h, Stepper, 1000);
    run(10);
    // Issued in mid-move. It adds to the target of 1000, not to the actual position, which after
    // 10 ms is only 20000 * 0.01^2 / 2 = 1 count.
    api.ZQMoveRelative(h, Stepper, 1000);
    EXPECT_EQ(target(h, Stepper), 2000);
    runUntilStopped(h, Stepper);
    EXPECT_EQ(position(h, Stepper), 2000);

    // A programmed speed below MaxVelocity slows position moves: 1000 counts/s.
    ASSERT_EQ(api.ZQSetSpeed(h, Stepper, 100000), 0);
    api.ZQMoveRelative(h, Stepper, 2000);
    double ms = runUntilStopped(h, Stepper);
    EXPECT_NEAR(ms, 2050, 1);  // 2000 counts at 1000/s plus half of each 0.05 s ramp
    // ZQSetSpeed accepts 0; the error appears only when a position move is then asked for.
    ASSERT_EQ(api.ZQSetSpeed(h, Stepper, 0), 0);
    EXPECT_EQ(api.ZQMoveRelative(h, Stepper, 10), zqsim::ErrNoSpeed);
}

TEST_F(ZqapiMotion, StopDeceleratesAbortStopsAtOnce)
{
    std::int16_t h = open();
    api.ZQEnableAxis(h, Stepper, 1);
    api.ZQMoveAbsolute(h, Stepper, 10000);
    run(1000);
    // The axis is cruising at 4375. ZQStop puts the target where braking will end, 625 counts
    // further on, and the stop takes 5000 / 20000 = 0.25 s.
    ASSERT_EQ(api.ZQStop(h, Stepper), 0);
    EXPECT_NEAR(target(h, Stepper), 5000, Tol);  // 4375 + 5000^2 / (2 * 20000)
    EXPECT_NEAR(runUntilStopped(h, Stepper), 250, 1);
    EXPECT_NEAR(position(h, Stepper), 5000, Tol);

    api.ZQMoveAbsolute(h, Stepper, 0);
    run(1000);
    // The way from 5000 to 0 takes 1250 ms, so the axis is still at full speed here. The abort
    // must make this very position the target.
    double at = optimal(h, Stepper);
    ASSERT_EQ(api.ZQAbort(h, Stepper), 0);
    EXPECT_TRUE(api.ZQIsStopped(h, Stepper, 0.0));
    EXPECT_EQ(target(h, Stepper), at);
    run(100);
    EXPECT_EQ(position(h, Stepper), at);
    EXPECT_TRUE(has(h, Stepper, zq::SelAxisOn)) << "abort leaves the axis on";

    // Halting all axes decelerates each.
    api.ZQMoveAbsolute(h, Stepper, 20000);
    // Past the 250 ms ramp, so the halt brakes from full speed and takes another 250 ms.
    run(500);
    ASSERT_EQ(api.ZQHaltAll(h, zq::AllAxes), 0);
    EXPECT_NEAR(runUntilStopped(h, Stepper), 250, 1);
}

TEST_F(ZqapiMotion, VelocityModeRampsToTheCommandedSpeed)
{
    std::int16_t h = open();
    api.ZQEnableAxis(h, Stepper, 1);
    ASSERT_EQ(api.ZQSelectMode(h, Stepper, 0, zq::ModeVelocity), 0);
    EXPECT_EQ(api.ZQMoveRelative(h, Stepper, 100), zqsim::ErrWrongMode);
    ASSERT_EQ(api.ZQSetJogDirection(h, Stepper, zq::DirNegative), 0);
    ASSERT_EQ(api.ZQSetSpeed(h, Stepper, 300000), 0);  // 3000 counts/s
    ASSERT_EQ(api.ZQStartMotion(h, Stepper), 0);
    run(1150);  // 0.15 s ramp (225 counts), then 1 s at 3000
    EXPECT_NEAR(position(h, Stepper), -3225, Tol);
    double speed = 0;
    api.ZQReadSpeed(h, Stepper, &speed);
    EXPECT_EQ(speed, 300000);
    EXPECT_TRUE(has(h, Stepper, zq::SelNegativeDirection));
    EXPECT_FALSE(has(h, Stepper, zq::SelTrajectoryComplete));
    EXPECT_FALSE(api.ZQIsStopped(h, Stepper, 0.0));

    // Reversal: through 0 with the deceleration, then up with the acceleration.
    api.ZQSetJogDirection(h, Stepper, zq::DirPositive);
    api.ZQStartMotion(h, Stepper);
    // Braking from 3000 counts/s takes 150 ms and 225 counts, down to -3450; the next 150 ms climb
    // the same 225 counts back.
    run(150);
    EXPECT_NEAR(position(h, Stepper), -3450, Tol);
    run(150);
    EXPECT_NEAR(position(h, Stepper), -3225, Tol);
    EXPECT_FALSE(has(h, Stepper, zq::SelNegativeDirection));

    // Speed 0 ramps down and completes the trajectory.
    api.ZQSetSpeed(h, Stepper, 0);
    api.ZQStartMotion(h, Stepper);
    run(150);
    EXPECT_TRUE(has(h, Stepper, zq::SelTrajectoryComplete));
    EXPECT_NEAR(position(h, Stepper), -3000, Tol);

    // Speed is capped by MaxVelocity (5000 counts/s).
    api.ZQSetSpeed(h, Stepper, 5000000);
    api.ZQStartMotion(h, Stepper);
    // The commanded 50000 counts/s is cut to 5000: 625 counts during the 250 ms ramp, then 5000 in
    // the remaining second.
    run(1250);
    EXPECT_NEAR(position(h, Stepper), -3000 + 625 + 5000, Tol);
}

TEST_F(ZqapiMotion, SetPositionRedefinesAllThreePositions)
{
    std::int16_t h = open();
    api.ZQEnableAxis(h, Servo, 1);
    api.ZQMoveAbsolute(h, Servo, 3000);
    runUntilStopped(h, Servo);
    // The servo may still trail its profile here, so exact zeros mean the three positions are set
    // equal, not shifted by a common offset.
    ASSERT_EQ(api.ZQSetPosition(h, Servo, 0.0), 0);
    EXPECT_EQ(position(h, Servo), 0.0);
    EXPECT_EQ(optimal(h, Servo), 0.0);
    EXPECT_EQ(target(h, Servo), 0.0);
    EXPECT_EQ(followingError(h, Servo), 0.0);
}

TEST_F(ZqapiMotion, ResetSwitchesOffAndRestoresDefaultsButKeepsPositions)
{
    std::int16_t h = open();
    api.ZQEnableAxis(h, Stepper, 1);
    MotionConfig m{}, defaults{};
    api.ZQGetMotionConfig(h, Stepper, &defaults);
    m = defaults;
    m.MaxVelocity = 123456;
    api.ZQSetMotionConfig(h, Stepper, &m);
    api.ZQSelectMode(h, Stepper, 0, zq::ModeVelocity);
    api.ZQSetSpeed(h, Stepper, 200000);
    api.ZQStartMotion(h, Stepper);
    run(500);
    double before = position(h, Stepper);
    ASSERT_EQ(api.ZQReset(h, 0), 0);
    // Time runs on after the reset, so an unchanged position also shows that the motion has ended.
    run(100);
    EXPECT_EQ(position(h, Stepper), before);
    EXPECT_FALSE(has(h, Stepper, zq::SelAxisOn));
    api.ZQGetMotionConfig(h, Stepper, &m);
    // Compares whole records, so the unused bytes must return to their defaults too.
    EXPECT_EQ(std::memcmp(&m, &defaults, sizeof m), 0);
    double speed = 0;
    api.ZQReadSpeed(h, Stepper, &speed);
    // The programmed speed goes back to the default MaxVelocity, not to the 200000 or 123456 set
    // above.
    EXPECT_EQ(speed, defaults.MaxVelocity);
    api.ZQEnableAxis(h, Stepper, 1);
    EXPECT_EQ(api.ZQMoveRelative(h, Stepper, 10), 0) << "back in position mode";
}

TEST_F(ZqapiMotion, TwoHandlesShareOneController)
{
    std::int16_t a = open(0), b = open(0);
    EXPECT_NE(a, b);
    api.ZQEnableAxis(a, Stepper, 1);
    // Axis state belongs to the controller, not the handle: what a switches on is seen through b
    // and outlives the closing of a.
    EXPECT_TRUE(has(b, Stepper, zq::SelAxisOn));
    EXPECT_EQ(api.ZQClose(a), 0);
    EXPECT_TRUE(has(b, Stepper, zq::SelAxisOn));
    EXPECT_EQ(api.ZQClose(a), zqsim::ErrBadHandle);
}
