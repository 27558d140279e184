/*
 * Checks the status bits of the simulated controller, first the decoder by itself and then the
 * bits as an axis really sets them. The later tests enable an axis, bring about a condition by a
 * move or through the simulator's hooks, and read single bits with has. Simulated time passes in
 * run, which takes milliseconds, and in runUntilStopped, so a bit that depends on travel is read
 * only after one of them. Expected positions and durations are in counts and follow from the
 * speeds and ramps in use.
 */
#include "sim_fixture.h"

using ZqapiStatus = SimTest;

TEST_F(ZqapiStatus, DecodeAnswersExactlyOneOrZeroForEverySelector)
{
    std::int16_t h = open();
    const std::int16_t selectors[] = {1, 3, 4, 7, 13, 15, 17, 22, 23};
    // Four words per selector: all bits set, none set, its own bit alone, and all but its own. For
    // selector 4 the last two are 0x10 and 0xFFFFFFEF, so a decoder that looked at a neighbouring
    // bit, or returned the masked 16 instead of 1, would fail.
    for (std::int16_t s : selectors) {
        EXPECT_EQ(api.ZQDecodeStatus(h, 0xFFFFFFFFu, s), 1) << s;
        EXPECT_EQ(api.ZQDecodeStatus(h, 0u, s), 0) << s;
        EXPECT_EQ(api.ZQDecodeStatus(h, 1u << s, s), 1) << s;
        EXPECT_EQ(api.ZQDecodeStatus(h, ~(1u << s), s), 0) << s;
    }
}

TEST_F(ZqapiStatus, FreshAxisIsOffWithItsTrajectoryComplete)
{
    std::int16_t h = open();
    for (std::int16_t axis = 1; axis <= 4; ++axis) {
        EXPECT_FALSE(has(h, axis, zq::SelAxisOn));
        // Nothing has been enabled or moved yet, so this bit means that no move is under way, not
        // that one has finished.
        EXPECT_TRUE(has(h, axis, zq::SelTrajectoryComplete));
        for (std::int16_t s : {4, 7, 13, 15, 17, 22, 23})
            EXPECT_FALSE(has(h, axis, s)) << "axis " << axis << " selector " << s;
    }
}

TEST_F(ZqapiStatus, OnDirectionAndIndexFollowTheMotion)
{
    std::int16_t h = open();
    ASSERT_EQ(api.ZQEnableAxis(h, Stepper, 1), 0);
    EXPECT_TRUE(has(h, Stepper, zq::SelAxisOn));

    // Index marks every 2000 counts, at 1000 + k * 2000 from power-up.
    api.ZQMoveAbsolute(h, Stepper, 1000);
    runUntilStopped(h, Stepper);
    EXPECT_TRUE(has(h, Stepper, zq::SelIndex)) << "standing on a mark";
    api.ZQMoveAbsolute(h, Stepper, -6000);
    run(1);
    EXPECT_TRUE(has(h, Stepper, zq::SelNegativeDirection));
    int pulses = 0;
    // The move leaves from the mark at 1000, so the bit may still be set in the first samples.
    // Starting from true keeps that from counting as a fourth pulse.
    bool was = true;
    while (!api.ZQIsStopped(h, Stepper, 0.0)) {
        run(1);
        bool now = has(h, Stepper, zq::SelIndex);
        // Counts rising edges, because a mark can stay under the axis for more than one 1 ms step.
        pulses += now && !was;
        was = now;
    }
    EXPECT_EQ(pulses, 3) << "marks at -1000, -3000, -5000";
    // -6000 lies midway between the marks at -5000 and -7000.
    EXPECT_FALSE(has(h, Stepper, zq::SelIndex));
    EXPECT_TRUE(has(h, Stepper, zq::SelNegativeDirection)) << "kept after the move";
    api.ZQMoveRelative(h, Stepper, 10);
    run(1);
    EXPECT_FALSE(has(h, Stepper, zq::SelNegativeDirection));

    ASSERT_EQ(api.ZQEnableAxis(h, Stepper, 0), 0);
    EXPECT_FALSE(has(h, Stepper, zq::SelAxisOn));
}

TEST_F(ZqapiStatus, LimitSwitchesStopTheAxisAndHoldWhileItStandsOnThem)
{
    std::int16_t h = open();
    ASSERT_EQ(hooks.setLimits(0, Stepper, -1000, 1500), 0);
    api.ZQEnableAxis(h, Stepper, 1);
    api.ZQMoveAbsolute(h, Stepper, 3000);
    runUntilStopped(h, Stepper);
    double stoppedAt = position(h, Stepper);
    EXPECT_GE(stoppedAt, 1500);
    // The stop must be abrupt. Braking from 5000 counts/s at 20000 counts/s^2, the figures behind
    // the homing time further down, would take 625 counts, not under 5.
    EXPECT_LT(stoppedAt, 1505);
    EXPECT_TRUE(has(h, Stepper, zq::SelPositiveLimit));
    // The bit is a level, not an event: it has to last as long as the axis stands on the switch.
    run(500);
    EXPECT_TRUE(has(h, Stepper, zq::SelPositiveLimit));

    // Further into the limit: no travel. Away from it: allowed.
    api.ZQMoveRelative(h, Stepper, 100);
    runUntilStopped(h, Stepper);
    EXPECT_LT(position(h, Stepper), stoppedAt + 5);
    api.ZQMoveAbsolute(h, Stepper, 0);
    runUntilStopped(h, Stepper);
    EXPECT_EQ(position(h, Stepper), 0);
    EXPECT_FALSE(has(h, Stepper, zq::SelPositiveLimit));

    api.ZQMoveAbsolute(h, Stepper, -5000);
    runUntilStopped(h, Stepper);
    EXPECT_LE(position(h, Stepper), -1000);
    EXPECT_TRUE(has(h, Stepper, zq::SelNegativeLimit));
    EXPECT_FALSE(has(h, Stepper, zq::SelPositiveLimit));

    // The servo stops on its switch too and stays on it.
    ASSERT_EQ(hooks.setLimits(0, Servo, -1000, 800), 0);
    api.ZQEnableAxis(h, Servo, 1);
    api.ZQMoveAbsolute(h, Servo, 5000);
    runUntilStopped(h, Servo);
    // A servo can still swing after its trajectory has stopped, so the loop gets a second to
    // settle. It must then rest between the switch at 800 and 900, a wider band than the
    // stepper's.
    run(1000);
    EXPECT_TRUE(has(h, Servo, zq::SelPositiveLimit));
    EXPECT_LT(position(h, Servo), 900);
}

TEST_F(ZqapiStatus, HomingFindsTheSwitchAndZeroesThePosition)
{
    std::int16_t h = open();
    api.ZQEnableAxis(h, Stepper, 1);
    // Renaming the present place 7000 puts the switch at 2500 a distance of 4500 counts away, on
    // the negative side.
    api.ZQSetPosition(h, Stepper, 7000);
    ASSERT_EQ(hooks.setHomeSwitch(0, Stepper, 2500), 0);
    EXPECT_FALSE(has(h, Stepper, zq::SelHome));
    ASSERT_EQ(api.ZQGoHome(h, Stepper), 0);
    run(1);
    EXPECT_FALSE(has(h, Stepper, zq::SelTrajectoryComplete));
    double ms = runUntilStopped(h, Stepper);
    // 4500 counts at half speed (2500 counts/s) with 0.125 s ramps: 1.925 s.
    EXPECT_NEAR(ms, 1925, 1);
    // Homing makes the switch the new zero, for the target as well, so the move to 500 below is
    // measured from the switch and leaves it.
    EXPECT_EQ(position(h, Stepper), 0.0);
    EXPECT_EQ(target(h, Stepper), 0.0);
    EXPECT_TRUE(has(h, Stepper, zq::SelHome));
    api.ZQMoveAbsolute(h, Stepper, 500);
    runUntilStopped(h, Stepper);
    EXPECT_FALSE(has(h, Stepper, zq::SelHome));

    // The servo homes onto the built-in switch.
    api.ZQEnableAxis(h, Servo, 1);
    api.ZQGoHome(h, Servo);
    runUntilStopped(h, Servo);
    run(1000);
    EXPECT_NEAR(position(h, Servo), 0.0, 0.5);
    EXPECT_TRUE(has(h, Servo, zq::SelHome));
}

TEST_F(ZqapiStatus, FollowingErrorTripHoldsTheAxisUntilItIsSwitchedOnAgain)
{
    std::int16_t h = open();
    FilterConfig f{};
    // The record is read first so that the limit is the one field that changes.
    api.ZQGetFilterConfig(h, Servo, &f);
    f.FollowingError = 2.0;
    ASSERT_EQ(api.ZQSetFilterConfig(h, Servo, &f), 0);
    api.ZQEnableAxis(h, Servo, 1);
    // The long move makes the motor lag more than 2 counts, which trips the axis well before its
    // target. The position below 2000 later shows that it was cut short.
    api.ZQMoveAbsolute(h, Servo, 50000);
    run(200);
    EXPECT_TRUE(has(h, Servo, zq::SelAxisError));
    EXPECT_TRUE(has(h, Servo, zq::SelAxisOn)) << "on and in error together";
    EXPECT_TRUE(api.ZQIsStopped(h, Servo, 0.0));
    EXPECT_EQ(api.ZQMoveRelative(h, Servo, 10), zqsim::ErrAxisInError);
    run(1000);
    double held = position(h, Servo);
    EXPECT_LT(held, 2000);
    run(500);
    EXPECT_NEAR(position(h, Servo), held, 1.0);

    // The axis is still on here. It is the repeated enable that clears the error, and moves are
    // accepted again.
    ASSERT_EQ(api.ZQEnableAxis(h, Servo, 1), 0);
    EXPECT_FALSE(has(h, Servo, zq::SelAxisError));
    EXPECT_EQ(api.ZQMoveRelative(h, Servo, 1), 0);
}

TEST_F(ZqapiStatus, AmplifierFaultSwitchesTheDriveOffUntilRemoved)
{
    std::int16_t h = open();
    api.ZQEnableAxis(h, Servo, 1);
    api.ZQMoveRelative(h, Servo, 10000);
    run(100);
    ASSERT_EQ(hooks.injectAmplifierFault(0, Servo, 1), 0);
    // No time is run after the hook, so the fault must show and the drive must be off at once.
    EXPECT_TRUE(has(h, Servo, zq::SelAmplifier));
    EXPECT_FALSE(has(h, Servo, zq::SelAxisOn));
    EXPECT_EQ(api.ZQEnableAxis(h, Servo, 1), zqsim::ErrAmplifierFault);
    EXPECT_EQ(api.ZQMoveRelative(h, Servo, 10), zqsim::ErrAmplifierFault);
    ASSERT_EQ(hooks.injectAmplifierFault(0, Servo, 0), 0);
    EXPECT_FALSE(has(h, Servo, zq::SelAmplifier));
    EXPECT_EQ(api.ZQEnableAxis(h, Servo, 1), 0);
}

TEST_F(ZqapiStatus, OutputPhaseShowsASaturatedServoOutput)
{
    std::int16_t h = open();
    MotionConfig m{};
    api.ZQGetMotionConfig(h, Servo, &m);
    m.MaxTorque = 0.5;  // 5000 counts/s^2 of drive, a tenth of the ramp asked for
    ASSERT_EQ(api.ZQSetMotionConfig(h, Servo, &m), 0);
    api.ZQEnableAxis(h, Servo, 1);
    api.ZQEnableAxis(h, Stepper, 1);
    std::int16_t phase = -1;
    api.ZQGetServoOutputPhase(h, Servo, &phase);
    EXPECT_EQ(phase, 0);
    api.ZQMoveRelative(h, Servo, 300);
    api.ZQMoveRelative(h, Stepper, 300);
    // After 20 ms the command is 0.5 * 50000 * 0.02^2 = 10 counts ahead, while the limited drive
    // can have moved the motor 1 count at most. The loop therefore asks for more than it may give.
    // The stepper moves at the same time but has no loop to saturate.
    run(20);
    api.ZQGetServoOutputPhase(h, Servo, &phase);
    EXPECT_EQ(phase, 1);
    api.ZQGetServoOutputPhase(h, Stepper, &phase);
    EXPECT_EQ(phase, 0);
    run(5000);
    api.ZQGetServoOutputPhase(h, Servo, &phase);
    EXPECT_EQ(phase, 0);
}
