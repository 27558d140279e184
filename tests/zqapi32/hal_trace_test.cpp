// Traces on a HAL controller: the samples come from the servo thread of the
// sim machine, whose servo axes are a pid driving a motor, through the same
// test run the Tune window and zqtrace use.
#include <cmath>
#include <fstream>

#include "hal_fixture.h"
#include "trace_run.h"
#include "zqtrace.h"

using namespace zqsim;
using namespace zqhal;

namespace {

class HalTrace : public HalTest {
protected:
    static void SetUpTestSuite() { session = std::make_unique<zqtest::HalSession>(); }
    static void TearDownTestSuite() { session.reset(); }

    void SetUp() override
    {
        ZQ_REQUIRE_HAL(*session);
        ASSERT_TRUE(zq::loadTraceExtension(trace, zq::motionLibraryPath()));
        attach();
    }

    // One test move out and back, run to its end as the window runs it.
    std::vector<tune::Figures> run(std::int16_t axis, double distance, tune::RunRecord* record = nullptr)
    {
        tune::TraceRun test({&api, &trace}, h);
        tune::TestSettings settings;
        settings.axis = axis;
        settings.distance = distance;
        settings.band = 5;
        EXPECT_TRUE(test.start(settings)) << test.message();
        while (test.poll())
            sleepMs(20);
        EXPECT_EQ(test.state(), tune::TraceRun::State::Finished) << test.message();
        if (record)
            *record = test.record();
        return test.figures();
    }

    void setProportionalGain(double gain)
    {
        MotionConfig m{};
        ASSERT_EQ(api.ZQGetMotionConfig(h, HalServo, &m), 0);
        m.ProportionalGain = gain;
        ASSERT_EQ(api.ZQSetMotionConfig(h, HalServo, &m), 0);
    }

    static std::unique_ptr<zqtest::HalSession> session;
    ZqTraceApi trace;
};

std::unique_ptr<zqtest::HalSession> HalTrace::session;

TEST_F(HalTrace, EveryServoPeriodIsCapturedWithoutAGap)
{
    ASSERT_EQ(api.ZQEnableAxis(h, HalServo, 1), 0);
    tune::RunRecord record;
    std::vector<tune::Figures> figures = run(HalServo, 2000, &record);
    const std::vector<TraceSample>& s = record.samples;
    ASSERT_GE(s.size(), std::size_t(tune::MinimumSamples));
    EXPECT_EQ(record.info.Missed, 0);
    EXPECT_EQ(record.info.OutputKind, TraceServoOutput);
    EXPECT_NEAR(record.info.SamplePeriod, 0.001, 1e-9);
    EXPECT_EQ(s.front().Time, 0.0) << "sample 0 is the period of the command";
    int gaps = 0;
    for (std::size_t k = 1; k < s.size(); ++k)
        gaps += std::fabs(s[k].Time - s[k - 1].Time - record.info.SamplePeriod) > 1e-9;
    EXPECT_EQ(gaps, 0);
    double peakOutput = 0;
    for (const TraceSample& x : s)
        peakOutput = std::max(peakOutput, std::fabs(x.Output));
    EXPECT_GT(peakOutput, 1000) << "the pid's output reaches the trace";
    ASSERT_EQ(figures.size(), 2u) << "out and back";
    EXPECT_NEAR(figures[0].distance, 2000, 1e-6);
    EXPECT_GT(figures[0].peakFollowingError, 1.0);
}

TEST_F(HalTrace, HalvingTheProportionalGainChangesTheFigures)
{
    ASSERT_EQ(api.ZQEnableAxis(h, HalServo, 1), 0);
    MotionConfig m{};
    ASSERT_EQ(api.ZQGetMotionConfig(h, HalServo, &m), 0);
    const double gain = m.ProportionalGain;
    tune::Figures before = run(HalServo, 2000).at(0);
    setProportionalGain(gain / 2);
    tune::Figures after = run(HalServo, 2000).at(0);
    setProportionalGain(gain);
    EXPECT_GT(after.peakFollowingError, before.peakFollowingError * 1.2)
        << before.peakFollowingError << " then " << after.peakFollowingError;
    EXPECT_GT(after.rmsFollowingError, before.rmsFollowingError * 1.2);
}

// Another program jogs a stepper of the same machine the whole time, as
// stickjog does, while this one takes capture after capture.
TEST_F(HalTrace, CaptureAfterCaptureBesideAnotherProgramLosesNoSample)
{
    api.ZQClose(h);
    ASSERT_NO_FATAL_FAILURE(attach(controllersFile("two-programs", TwoPrograms)));
    std::int16_t other = open(1);
    ASSERT_GT(other, 0);
    ASSERT_EQ(api.ZQEnableAxis(other, HalStepper, 1), 0);
    ASSERT_EQ(api.ZQSelectMode(other, HalStepper, 0, zq::ModeVelocity), 0);
    ASSERT_EQ(api.ZQSetSpeed(other, HalStepper, 20000), 0);  // 200 counts/s
    ASSERT_EQ(api.ZQStartMotion(other, HalStepper), 0);
    ASSERT_EQ(api.ZQEnableAxis(h, HalServo, 1), 0);

    constexpr int Captures = 100, Samples = 100;
    int missed = 0, short_ = 0, gaps = 0;
    for (int n = 0; n < Captures; ++n) {
        ASSERT_EQ(trace.ZQX_TraceArm(h, HalServo, Samples), 0);
        ASSERT_EQ(api.ZQMoveRelative(h, HalServo, n % 2 ? -50 : 50), 0);
        TraceInfo info{};
        ASSERT_TRUE(waitFor(
            [&] {
                api.ZQIsStopped(other, HalStepper, 0.0);  // the other program polls too
                return trace.ZQX_TraceInfo(h, &info) == 0 && info.State == TraceDone;
            },
            2000))
            << "capture " << n;
        std::vector<TraceSample> s(std::size_t(info.Captured));
        ASSERT_EQ(trace.ZQX_TraceRead(h, 0, info.Captured, s.data()), 0);
        missed += info.Missed;
        short_ += info.Captured != Samples;
        for (std::size_t k = 1; k < s.size(); ++k)
            gaps += std::fabs(s[k].Time - s[k - 1].Time - info.SamplePeriod) > 1e-9;
    }
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(short_, 0);
    EXPECT_EQ(gaps, 0);
    EXPECT_FALSE(api.ZQIsStopped(other, HalStepper, 0.0)) << "the other program's jog ran on";
    ASSERT_EQ(api.ZQStop(other, HalStepper), 0);
    api.ZQClose(other);
}

}  // namespace
