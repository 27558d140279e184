// The trace extension on the simulator: armed by the next motion command,
// every 0.5 ms sample with none missing, and its refusals.
#include <algorithm>
#include <cstring>
#include <vector>

#include "sim_fixture.h"
#include "zqtrace.h"

namespace {

// Gives the tests an open handle with the servo enabled and the trace entry points loaded from the
// motion library itself. The asserts in SetUp are fatal, so a test body does not run if any of
// this fails.
class TraceTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        ASSERT_TRUE(zq::loadTraceExtension(trace, zq::motionLibraryPath()));
        h = open();
        ASSERT_EQ(api.ZQEnableAxis(h, Servo, 1), 0);
    }

    TraceInfo info()
    {
        TraceInfo i{};
        EXPECT_EQ(trace.ZQX_TraceInfo(h, &i), 0);
        return i;
    }

    // Sizes the buffer by what has been captured so far, so it returns the whole capture, or the
    // part taken before a cancel.
    std::vector<TraceSample> read()
    {
        std::vector<TraceSample> s(std::size_t(info().Captured));
        EXPECT_EQ(trace.ZQX_TraceRead(h, 0, std::int32_t(s.size()), s.data()), 0);
        return s;
    }

    ZqTraceApi trace;
    std::int16_t h = 0;
};

TEST_F(TraceTest, StartsWithTheNextMotionCommandAndKeepsEverySample)
{
    run(10);
    ASSERT_EQ(api.ZQMoveRelative(h, Servo, 500), 0);  // before arming: not the trigger
    runUntilStopped(h, Servo);
    run(500);
    // 6000 samples at 0.5 ms last 3 s. The capture is therefore still recording 1000 ms after the
    // move starts and is done after 3100 ms.
    ASSERT_EQ(trace.ZQX_TraceArm(h, Servo, 6000), 0);
    run(100);
    TraceInfo armed = info();
    EXPECT_EQ(armed.State, TraceArmed);
    EXPECT_EQ(armed.Captured, 0);
    EXPECT_EQ(armed.Axis, Servo);
    EXPECT_DOUBLE_EQ(armed.SamplePeriod, 0.0005);

    // Command and feedback are noted separately because a servo at rest may stand slightly off its
    // command.
    const double start = optimal(h, Servo), actualStart = position(h, Servo);
    ASSERT_EQ(api.ZQMoveRelative(h, Servo, 4000), 0);
    run(1000);
    EXPECT_EQ(info().State, TraceRecording);
    run(2100);
    const TraceInfo done = info();
    EXPECT_EQ(done.State, TraceDone);
    EXPECT_EQ(done.Captured, 6000);
    EXPECT_EQ(done.Missed, 0);
    EXPECT_EQ(done.OutputKind, TraceServoOutput);

    const std::vector<TraceSample> s = read();
    ASSERT_EQ(s.size(), 6000u);
    // Sample 0 is the instant the command took effect: nothing has moved yet.
    EXPECT_EQ(s[0].Time, 0.0);
    EXPECT_DOUBLE_EQ(s[0].Command, start);
    EXPECT_DOUBLE_EQ(s[0].Actual, actualStart);
    for (std::size_t k = 1; k < s.size(); ++k) {
        // Times are computed from the index, not added up: sample 2 is at 0.001 s and sample 5999
        // at 2.9995 s. One lost sample would shift all that follow.
        ASSERT_DOUBLE_EQ(s[k].Time, double(k) * 0.0005) << "gap before sample " << k;
        ASSERT_DOUBLE_EQ(s[k].FollowingError, s[k].Command - s[k].Actual) << k;
    }
    EXPECT_DOUBLE_EQ(s.back().Command, start + 4000);
    EXPECT_NEAR(s.back().Actual, start + 4000, 1.0);
    double peakVelocity = 0, peakOutput = 0;
    for (const TraceSample& x : s) {
        peakVelocity = std::max(peakVelocity, x.Velocity);
        // The move runs in the positive direction, so the velocity peak needs no magnitude, but
        // the output changes sign when the motor brakes.
        peakOutput = std::max(peakOutput, std::fabs(x.Output));
    }
    EXPECT_NEAR(peakVelocity, 10000.0, 1e-6);  // MaxVelocity 1000000 hundredths
    EXPECT_GT(peakOutput, 0.0);
    // Read in parts gives the same samples.
    std::vector<TraceSample> part(100);
    // 5900 + 100 ends exactly at the last sample, the furthest a read of this length can reach.
    ASSERT_EQ(trace.ZQX_TraceRead(h, 5900, 100, part.data()), 0);
    EXPECT_EQ(std::memcmp(part.data(), s.data() + 5900, sizeof(TraceSample) * 100), 0);
}

TEST_F(TraceTest, AStepperTracesItsCommandedVelocityAndOtherAxesDoNotTrigger)
{
    ASSERT_EQ(api.ZQEnableAxis(h, Stepper, 1), 0);
    ASSERT_EQ(trace.ZQX_TraceArm(h, Stepper, 10), 0);
    // A motion command on the servo must leave the stepper's capture armed.
    ASSERT_EQ(api.ZQMoveRelative(h, Servo, 100), 0);
    run(50);
    EXPECT_EQ(info().State, TraceArmed);
    ASSERT_EQ(api.ZQSelectMode(h, Stepper, 0, zq::ModeVelocity), 0);
    // Starting velocity mode triggers the capture just as a move does. Ten samples need only 5 ms
    // of the 50 run here.
    ASSERT_EQ(api.ZQStartMotion(h, Stepper), 0);
    run(50);
    const TraceInfo i = info();
    EXPECT_EQ(i.State, TraceDone);
    EXPECT_EQ(i.OutputKind, TraceCommandedVelocity);
    const std::vector<TraceSample> s = read();
    ASSERT_EQ(s.size(), 10u);
    EXPECT_GT(s[9].Output, 0.0);
    // A stepper has no feedback loop, so the output column repeats the commanded velocity and the
    // following error is exactly zero.
    EXPECT_DOUBLE_EQ(s[9].Output, s[9].Velocity);
    EXPECT_EQ(s[9].FollowingError, 0.0);
}

TEST_F(TraceTest, RefusalsAndCancel)
{
    TraceSample sample{};
    TraceInfo i{};
    // The calls run while the table is being built, in the order of its rows. The first read is
    // refused because nothing has been captured, the second for its negative start although it
    // asks for no samples. 65537 is one more than the capacity checked below.
    const struct {
        std::int16_t got;
        std::int16_t expected;
    } cases[] = {
        {trace.ZQX_TraceArm(h, 0, 100), zqsim::ErrAxisRange},
        {trace.ZQX_TraceArm(h, 5, 100), zqsim::ErrAxisRange},
        {trace.ZQX_TraceArm(h, Servo, 0), zqsim::ErrBadArgument},
        {trace.ZQX_TraceArm(h, Servo, 65537), zqsim::ErrBadArgument},
        {trace.ZQX_TraceArm(999, Servo, 100), zqsim::ErrBadHandle},
        {trace.ZQX_TraceInfo(h, nullptr), zqsim::ErrNullPointer},
        {trace.ZQX_TraceRead(h, 0, 1, &sample), zqsim::ErrBadArgument},
        {trace.ZQX_TraceRead(h, -1, 0, &sample), zqsim::ErrBadArgument},
        {trace.ZQX_TraceRead(h, 0, 1, nullptr), zqsim::ErrNullPointer},
        {trace.ZQX_TraceCancel(999), zqsim::ErrBadHandle},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k)
        EXPECT_EQ(cases[k].got, cases[k].expected) << "case " << k;
    EXPECT_EQ(info().Capacity, 65536);

    // Cancelled while armed: nothing; while recording: what was taken stays.
    ASSERT_EQ(trace.ZQX_TraceArm(h, Servo, 4000), 0);
    // A capture cancelled before its trigger goes back to idle, and the move that follows must not
    // start it.
    ASSERT_EQ(trace.ZQX_TraceCancel(h), 0);
    ASSERT_EQ(api.ZQMoveRelative(h, Servo, 100), 0);
    run(10);
    EXPECT_EQ(info().State, TraceIdle);
    ASSERT_EQ(trace.ZQX_TraceArm(h, Servo, 4000), 0);
    ASSERT_EQ(api.ZQMoveRelative(h, Servo, 100), 0);
    run(10);
    ASSERT_EQ(trace.ZQX_TraceCancel(h), 0);
    run(10);
    // 10 ms at 0.5 ms gives 20 samples after the first one. The 10 ms run after the cancel must
    // add none, so the count stays at 21.
    ASSERT_EQ(trace.ZQX_TraceInfo(h, &i), 0);
    EXPECT_EQ(i.State, TraceDone);
    EXPECT_EQ(i.Captured, 21);  // the command's sample and 20 after it
    // Another handle on the same controller has a capture of its own.
    const std::int16_t other = open();
    ASSERT_EQ(trace.ZQX_TraceInfo(other, &i), 0);
    EXPECT_EQ(i.State, TraceIdle);
    EXPECT_EQ(i.Captured, 0);
}

}  // namespace
