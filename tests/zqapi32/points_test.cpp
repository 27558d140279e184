/*
 * Stores axis positions under an index and moves back to them later. Storing takes one axis or
 * AllAxes, while playback is asked for axis by axis and runs as a position move at the programmed
 * speed. Points are kept per axis, so an index filled for the servo is still empty for the
 * stepper.
 */
#include "sim_fixture.h"

using ZqapiPoints = SimTest;

TEST_F(ZqapiPoints, StoredPointsPlayBackPerAxisAtTheProgrammedSpeed)
{
    std::int16_t h = open();
    api.ZQEnableAxis(h, Servo, 1);
    api.ZQEnableAxis(h, Stepper, 1);
    api.ZQMoveAbsolute(h, Servo, 100);
    api.ZQMoveAbsolute(h, Stepper, -200);
    runUntilStopped(h, Servo);
    runUntilStopped(h, Stepper);
    // Lets the servo settle after its profile has ended, before its position is stored.
    run(1000);
    ASSERT_EQ(api.ZQStorePoint(h, zq::AllAxes, 5, 1), 0);
    // The clock has not moved since the store, so this is the stored value, which may lie a
    // fraction off 100.
    double servoStored = position(h, Servo);

    api.ZQMoveAbsolute(h, Servo, 3000);
    api.ZQMoveAbsolute(h, Stepper, 3000);
    runUntilStopped(h, Servo);
    runUntilStopped(h, Stepper);

    api.ZQSetSpeed(h, Stepper, 100000);  // 1000 counts/s
    ASSERT_EQ(api.ZQPlayPoint(h, Servo, 5), 0);
    ASSERT_EQ(api.ZQPlayPoint(h, Stepper, 5), 0);
    EXPECT_EQ(target(h, Servo), servoStored);
    double ms = runUntilStopped(h, Stepper);
    EXPECT_NEAR(ms, 3250, 1);  // 3200 counts at 1000/s plus the 0.05 s ramps
    EXPECT_EQ(position(h, Stepper), -200);
    runUntilStopped(h, Servo);
    run(2000);
    EXPECT_NEAR(position(h, Servo), servoStored, 0.5);
}

TEST_F(ZqapiPoints, CapacityUnstoredPointsAndResetAreErrors)
{
    std::int16_t h = open();
    const unsigned capacity = hooks.pointCapacity();
    EXPECT_EQ(capacity, ZQSIM_POINT_CAPACITY);
    api.ZQEnableAxis(h, Stepper, 1);
    EXPECT_EQ(api.ZQStorePoint(h, zq::AllAxes, capacity - 1, 1), 0);
    EXPECT_EQ(api.ZQStorePoint(h, zq::AllAxes, capacity, 1), zqsim::ErrPointIndex);
    EXPECT_EQ(api.ZQStorePoint(h, zq::AllAxes, 0xFFFFFFFFu, 1), zqsim::ErrPointIndex);
    EXPECT_EQ(api.ZQPlayPoint(h, Stepper, capacity), zqsim::ErrPointIndex);
    EXPECT_EQ(api.ZQPlayPoint(h, Stepper, capacity - 1), 0);
    EXPECT_EQ(api.ZQPlayPoint(h, Stepper, 3), zqsim::ErrPointNotStored);

    // One axis only.
    EXPECT_EQ(api.ZQStorePoint(h, Servo, 3, 1), 0);
    EXPECT_EQ(api.ZQPlayPoint(h, Stepper, 3), zqsim::ErrPointNotStored);

    // Playback needs position mode; a reset forgets every point.
    api.ZQSelectMode(h, Stepper, 0, zq::ModeVelocity);
    // The point exists for this axis, so the mode alone causes the refusal.
    EXPECT_EQ(api.ZQPlayPoint(h, Stepper, capacity - 1), zqsim::ErrWrongMode);
    api.ZQReset(h, 0);
    // The reset switched the axis off and restored position mode; once it is on again, only the
    // missing point can make playback fail.
    api.ZQEnableAxis(h, Stepper, 1);
    EXPECT_EQ(api.ZQPlayPoint(h, Stepper, capacity - 1), zqsim::ErrPointNotStored);
}
