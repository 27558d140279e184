// The simulator's loop as a trace shows it, its plants, the gains beyond the
// records, and a test's guard.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "sim_fixture.h"
#include "zqtrace.h"

namespace {

// The sample period of loop and trace, in seconds.
constexpr double Period = 0.0005;

// Helpers that start the simulator on a chosen configuration, set the servo's gains and record a
// move. Each helper takes the handle it works on, as a test may hold more than one.
class TuningTest : public TuningSimTest {
protected:

    // Without a text the simulator runs on its built-in setup and controller 0 is opened. With
    // one, the text goes to a file named by ZQSIM_CONFIG and controller 1, which the text
    // describes, is opened. The environment must be set before reload, which is where the
    // simulator takes up the change.
    std::int16_t openOn(const std::string& config = {})
    {
        if (config.empty()) {
            unsetenv("ZQSIM_CONFIG");
        } else {
            // The stream is a temporary, so the file is written out and closed at the end of this
            // statement, before reload reads it.
            std::ofstream(path, std::ios::binary) << config;
            setenv("ZQSIM_CONFIG", path.c_str(), 1);
        }
        EXPECT_EQ(hooks.reload(), 0);
        std::int16_t h = open(config.empty() ? 0 : 1);
        EXPECT_EQ(api.ZQEnableAxis(h, Servo, 1), 0);
        return h;
    }

    std::vector<TraceSample> capture(std::int16_t h, std::int32_t n, double distance)
    {
        EXPECT_EQ(trace.ZQX_TraceArm(h, Servo, n), 0);
        EXPECT_EQ(api.ZQMoveRelative(h, Servo, distance), 0);
        // The samples' own time plus 10 ms: 800 samples run for 410 ms. If the trace still falls
        // short, the vector is shorter too, because it is sized by Captured.
        run(n * Period * 1000 + 10);
        TraceInfo i{};
        EXPECT_EQ(trace.ZQX_TraceInfo(h, &i), 0);
        std::vector<TraceSample> s(std::size_t(i.Captured));
        EXPECT_EQ(trace.ZQX_TraceRead(h, 0, i.Captured, s.data()), 0);
        return s;
    }

    // Reads both records before changing them, so limits and rates keep their values. The
    // proportional gain is in the motion record and the other three are in the filter record. A
    // failed assert here leaves this helper, not the test that called it.
    void setGains(std::int16_t h, double p, double d, double i, double vff)
    {
        MotionConfig m{};
        FilterConfig f{};
        ASSERT_EQ(api.ZQGetMotionConfig(h, Servo, &m), 0);
        ASSERT_EQ(api.ZQGetFilterConfig(h, Servo, &f), 0);
        m.ProportionalGain = p;
        f.DerivativeGain = d;
        f.IntegralGain = i;
        f.VelocityGain = vff;
        ASSERT_EQ(api.ZQSetMotionConfig(h, Servo, &m), 0);
        ASSERT_EQ(api.ZQSetFilterConfig(h, Servo, &f), 0);
    }

    static double peakError(const std::vector<TraceSample>& s)
    {
        double peak = 0;
        for (const TraceSample& x : s)
            peak = std::max(peak, std::fabs(x.FollowingError));
        return peak;
    }

};

// A sample holds the command the loop regulated its feedback against and the
// output the loop computed from them (with P alone: P times the error).
TEST_F(TuningTest, EachSamplePairsTheLoopsCommandFeedbackAndOutput)
{
    std::int16_t h = openOn();
    setGains(h, 40, 0, 0, 0);
    const std::vector<TraceSample> s = capture(h, 800, 2000);
    ASSERT_EQ(s.size(), 800u);
    bool moved = false;
    // Starts at 1 because velocity and time are compared with the sample before.
    for (std::size_t k = 1; k + 1 < s.size(); ++k) {
        ASSERT_EQ(s[k].FollowingError, s[k].Command - s[k].Actual) << k;
        // One unit of proportional gain gives 100 units of output per count, so a gain of 40 gives
        // 4000. An error of 2 counts must show an output of 8000. The tolerance grows with the
        // output, as rounding does.
        ASSERT_NEAR(s[k].Output, 4000 * s[k].FollowingError, 1e-6 * std::max(1.0, std::fabs(s[k].Output))) << k;
        ASSERT_NEAR(s[k].ActualVelocity, (s[k].Actual - s[k - 1].Actual) / Period, 1e-6) << k;
        ASSERT_NEAR(s[k].Time - s[k - 1].Time, Period, 1e-12) << k;
        // Guards against a trace that stands still, where all the comparisons above would hold
        // with zeros.
        moved = moved || s[k].ActualVelocity > 1000;
    }
    EXPECT_TRUE(moved);
}

TEST_F(TuningTest, ASaturatedOutputIsFlaggedAtItsLimit)
{
    std::int16_t h = openOn();
    // This gain asks for 1e8 per count, so an error of a hundredth of a count already reaches the
    // limit of 1000000.
    setGains(h, 1e6, 0, 0, 0);
    const std::vector<TraceSample> s = capture(h, 400, 2000);
    int saturated = 0;
    for (const TraceSample& x : s) {
        if (x.Saturated) {
            ++saturated;
            ASSERT_DOUBLE_EQ(std::fabs(x.Output), 100 * 10000.0);
        }
    }
    EXPECT_GT(saturated, 100);
    // The defaults never reach the limit on this move.
    setGains(h, 40, 68, 4, 0.9);
    // Lets the loop settle after the saturated move, so that the next capture shows the default
    // gains alone.
    run(1000);
    for (const TraceSample& x : capture(h, 400, 2000))
        ASSERT_EQ(x.Saturated, 0);
}

TEST_F(TuningTest, AccelerationFeedforwardAndBiasReachTheLoop)
{
    std::int16_t h = openOn();
    ExtraGains g{};
    ASSERT_EQ(trace.ZQX_ReadExtraGains(h, Servo, &g), 0);
    EXPECT_EQ(g.AccelerationFeedforward, 0);
    EXPECT_EQ(g.Bias, 0);
    EXPECT_EQ(g.ReachLoop, 1);
    EXPECT_EQ(g.FixedLimits, 1);
    ASSERT_EQ(trace.ZQX_ReadExtraGains(h, Stepper, &g), 0);
    // A stepper runs no loop for these gains to reach.
    EXPECT_EQ(g.ReachLoop, 0);

    setGains(h, 40, 68, 4, 1.0);
    const double without = peakError(capture(h, 2000, 4000));
    g = ExtraGains{1.0, 0, 0, 0};
    ASSERT_EQ(trace.ZQX_SetExtraGains(h, Servo, &g), 0);
    // The way back has the same length, and peakError takes magnitudes, so the two peaks can be
    // compared.
    const double with = peakError(capture(h, 2000, -4000));
    EXPECT_LT(with, without / 10) << "the feedforward of the motor's inertia leaves almost no error";

    // A bias alone pushes a P-only loop off its command by bias / P.
    setGains(h, 40, 0, 0, 0);
    g = ExtraGains{0, 4000, 0, 0};
    ASSERT_EQ(trace.ZQX_SetExtraGains(h, Servo, &g), 0);
    run(2000);
    // 4000 / (40 * 100) = 1 count. The error is command minus position, and a positive bias pushes
    // the motor ahead, hence the minus sign.
    EXPECT_NEAR(followingError(h, Servo), -1.0, 0.01);

    // Unusable values are refused and change nothing; a reset clears them.
    g = ExtraGains{INFINITY, 0, 0, 0};
    EXPECT_EQ(trace.ZQX_SetExtraGains(h, Servo, &g), zqsim::ErrBadArgument);
    EXPECT_EQ(trace.ZQX_SetExtraGains(h, Servo, nullptr), zqsim::ErrNullPointer);
    EXPECT_EQ(trace.ZQX_ReadExtraGains(h, 9, &g), zqsim::ErrAxisRange);
    // The refused write must have left the earlier bias in place, so it is read back from the
    // simulator into g.
    ASSERT_EQ(trace.ZQX_ReadExtraGains(h, Servo, &g), 0);
    EXPECT_EQ(g.Bias, 4000);
    ASSERT_EQ(api.ZQReset(h, 0), 0);
    ASSERT_EQ(trace.ZQX_ReadExtraGains(h, Servo, &g), 0);
    EXPECT_EQ(g.Bias, 0);
}

TEST_F(TuningTest, APlantIsSetPerAxis)
{
    // Ends with the axis section's heading, so each case only has to append one or more key lines
    // for the servo.
    const std::string servo = "[controller 1]\naxes = 0\n[controller 1 axis 1]\n";
    {
        // Coulomb friction holds the motor against an output below it.
        std::int16_t h = openOn(servo + "coulomb_friction = 2000000\n");
        ASSERT_EQ(api.ZQMoveRelative(h, Servo, 500), 0);
        run(100);
        EXPECT_EQ(position(h, Servo), 0);
        api.ZQClose(h);
    }
    {
        // A load is held off by P alone at load / P counts below the command.
        std::int16_t h = openOn(servo + "load = 8000\n");
        // The integral gain is zero because an integrator would remove the very offset being
        // measured: 8000 / (40 * 100) = 2 counts.
        setGains(h, 40, 68, 0, 0.9);
        run(3000);
        EXPECT_NEAR(followingError(h, Servo), 2.0, 0.01);
        api.ZQClose(h);
    }
    {
        // The encoder reads in whole steps; the loop holds within one.
        std::int16_t h = openOn(servo + "encoder_resolution = 4\n");
        // 1001 is not a multiple of 4, so the encoder cannot show the target itself, only a step
        // near it such as 1000 or 1004.
        const std::vector<TraceSample> s = capture(h, 3000, 1001);
        for (const TraceSample& x : s)
            ASSERT_EQ(std::fmod(x.Actual, 4.0), 0.0) << x.Actual;
        EXPECT_NEAR(s.back().Actual, 1001, 4.0);
        api.ZQClose(h);
    }
    {
        // A heavier motor lags further behind the same gains.
        std::int16_t light = openOn();
        const double lightError = peakError(capture(light, 1000, 4000));
        api.ZQClose(light);
        std::int16_t heavy = openOn(servo + "inertia = 4\nviscous_friction = 20\n");
        EXPECT_GT(peakError(capture(heavy, 1000, 4000)), 2 * lightError);
    }
    // One unusable line is enough for reload to report the file as malformed: a zero or negative
    // inertia, a negative friction or step, text that is not a number, a load out of range, and
    // nan.
    for (const char* bad : {"inertia = 0", "inertia = -1", "viscous_friction = -1", "coulomb_friction = x",
                            "encoder_resolution = -0.5", "load = 1e13", "load = nan"}) {
        std::ofstream(path, std::ios::binary) << servo << bad << "\n";
        setenv("ZQSIM_CONFIG", path.c_str(), 1);
        EXPECT_EQ(hooks.reload(), zqsim::ErrConfigMalformed) << bad;
    }
}

// A test gets its rates from the guard, never from the records, and the
// simulator keeps the axis inside the window.
TEST_F(TuningTest, AGuardGivesTheTestsRatesAndKeepsItsWindow)
{
    std::int16_t h = openOn();
    MotionConfig before{};
    ASSERT_EQ(api.ZQGetMotionConfig(h, Servo, &before), 0);
    // A window of -1000 to 1000 and three rates so high that the command covers 500 counts within
    // a millisecond.
    TestGuard guard{-1000, 1000, 1e12, 1e12, 1e12};
    ASSERT_EQ(trace.ZQX_TestBegin(h, Servo, &guard), 0);
    ASSERT_EQ(api.ZQMoveRelative(h, Servo, 500), 0);
    run(1);
    EXPECT_DOUBLE_EQ(optimal(h, Servo), 500) << "a step at the guard's rates";
    MotionConfig during{};
    ASSERT_EQ(api.ZQGetMotionConfig(h, Servo, &during), 0);
    // The records must read the same byte for byte during the test, so nothing of the guard has
    // been written into them.
    EXPECT_EQ(std::memcmp(&before, &during, sizeof before), 0);
    run(500);
    EXPECT_EQ(trace.ZQX_TestCheck(h, Servo), 0);

    // A move out of the window ends at its edge.
    ASSERT_EQ(api.ZQMoveAbsolute(h, Servo, 5000), 0);
    runUntilStopped(h, Servo);
    // The target itself is cut from 5000 to 1000, so the axis ends its move at the edge. The check
    // goes on reporting this until the test is ended.
    EXPECT_DOUBLE_EQ(target(h, Servo), 1000);
    EXPECT_EQ(trace.ZQX_TestCheck(h, Servo), TestWindowCode);
    ASSERT_EQ(trace.ZQX_TestEnd(h, Servo), 0);
    EXPECT_EQ(trace.ZQX_TestCheck(h, Servo), 0);

    // Endless motion brakes in time at the records' rates.
    guard = TestGuard{-1000, 6000, 0, 0, 0};
    ASSERT_EQ(trace.ZQX_TestBegin(h, Servo, &guard), 0);
    ASSERT_EQ(api.ZQSelectMode(h, Servo, 0, zq::ModeVelocity), 0);
    ASSERT_EQ(api.ZQSetSpeed(h, Servo, 2000000), 0);
    ASSERT_EQ(api.ZQStartMotion(h, Servo), 0);
    double highest = 0;
    // Looks at the command each millisecond, so an overshoot that was later taken back would still
    // be caught. The two bounds ask for a stop inside the window but less than 100 counts short of
    // its edge.
    for (int ms = 0; ms < 1000; ++ms) {
        run(1);
        highest = std::max(highest, optimal(h, Servo));
    }
    EXPECT_LE(highest, 6000);
    EXPECT_GT(highest, 5900);
    EXPECT_EQ(trace.ZQX_TestCheck(h, Servo), TestWindowCode);
    EXPECT_TRUE(api.ZQIsStopped(h, Servo, 0.0));
}

TEST_F(TuningTest, OneTestAtATimeAndItsEndingsAndFaults)
{
    // openOn reloads the simulator, so it has to come first. The declarations run from left to
    // right, and the second handle then opens on the reloaded controller.
    std::int16_t a = openOn(), b = open();
    TestGuard guard{-5000, 5000, 0, 0, 0};
    ASSERT_EQ(trace.ZQX_TestBegin(a, Servo, &guard), 0);
    EXPECT_EQ(trace.ZQX_TestBegin(a, Servo, &guard), 0) << "the same handle replaces its guard";
    EXPECT_EQ(trace.ZQX_TestBegin(b, Servo, &guard), AxisUnderTestCode);
    EXPECT_EQ(trace.ZQX_TestBegin(b, 3, &guard), 0) << "another axis is free";
    EXPECT_EQ(trace.ZQX_TestEnd(b, Servo), 0) << "ending another's test is nothing";
    // The call above returned 0 without releasing the axis: the first handle's test still keeps
    // others out.
    EXPECT_EQ(trace.ZQX_TestBegin(b, Servo, &guard), AxisUnderTestCode);
    api.ZQClose(a);
    EXPECT_EQ(trace.ZQX_TestBegin(b, Servo, &guard), 0) << "closing the handle ends its test";

    // What the controller did on its own: the first thing, by its code.
    ASSERT_EQ(api.ZQEnableAxis(b, Servo, 1), 0);
    hooks.injectAmplifierFault(0, Servo, 1);
    run(1);
    EXPECT_EQ(trace.ZQX_TestCheck(b, Servo), zqsim::ErrAmplifierFault);
    hooks.injectAmplifierFault(0, Servo, 0);
    // A new test starts with a clear report, so the amplifier fault does not hide the following
    // error provoked next.
    ASSERT_EQ(trace.ZQX_TestBegin(b, Servo, &guard), 0);
    ASSERT_EQ(api.ZQEnableAxis(b, Servo, 1), 0);
    // With a gain of 1 the loop gives 100 units per count, too little to follow a move of 4000
    // counts, and the axis trips on its following error.
    setGains(b, 1, 0, 0, 0);
    ASSERT_EQ(api.ZQMoveRelative(b, Servo, 4000), 0);
    runUntilStopped(b, Servo);
    EXPECT_EQ(trace.ZQX_TestCheck(b, Servo), zqsim::ErrAxisInError);

    // An empty window, an edge that is not a number, a negative rate and a rate that is too large.
    // This handle already has a test on axis 3, so the refusals come from the values and not from
    // another owner.
    for (TestGuard bad : {TestGuard{5, 5, 0, 0, 0}, TestGuard{0, NAN, 0, 0, 0}, TestGuard{-5, 5, -1, 0, 0},
                          TestGuard{-5, 5, 0, 1e13, 0}})
        EXPECT_EQ(trace.ZQX_TestBegin(b, 3, &bad), zqsim::ErrBadArgument);
    // Axis 3 has never been moved, so it stands far below 10000.
    TestGuard away{10000, 20000, 0, 0, 0};
    EXPECT_EQ(trace.ZQX_TestBegin(b, 3, &away), TestWindowCode) << "the axis stands outside the window";
}

}  // namespace
