// Traces on a HAL controller: the samples come from the servo thread of the
// sim machine, whose servo axes are a pid driving a motor, through the same
// test run the Tune window and zqtrace use.
#include <algorithm>
#include <cmath>
#include <fstream>

#include <QJsonDocument>
#include <QJsonObject>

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
    // Times are measured: a period HAL ran late shows, none is lost.
    int backwards = 0, wrong = 0;
    for (std::size_t k = 1; k < s.size(); ++k) {
        double dt = s[k].Time - s[k - 1].Time;
        backwards += !(dt > 0.0);
        // The measured velocity is over the servo period, as the loop's own.
        wrong += std::fabs(s[k].FollowingError - (s[k].Command - s[k].Actual)) > 1e-9 ||
                 std::fabs(s[k].ActualVelocity - (s[k].Actual - s[k - 1].Actual) / record.info.SamplePeriod) >
                     1e-6 * (1.0 + std::fabs(s[k].ActualVelocity));
    }
    EXPECT_EQ(backwards, 0);
    EXPECT_EQ(wrong, 0) << "following error or measured velocity not as the samples say";
    EXPECT_NEAR((s.back().Time - s.front().Time) / double(s.size() - 1), record.info.SamplePeriod, 0.1 * record.info.SamplePeriod);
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
        // (times are measured: a gap is a time that does not move forward)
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
            gaps += !(s[k].Time > s[k - 1].Time);
    }
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(short_, 0);
    EXPECT_EQ(gaps, 0);
    EXPECT_FALSE(api.ZQIsStopped(other, HalStepper, 0.0)) << "the other program's jog ran on";
    ASSERT_EQ(api.ZQStop(other, HalStepper), 0);
    api.ZQClose(other);
}

// Each sample's output is the one the pid computed from that sample's
// feedback: with P alone (and error-previous-target, as the sim machine
// sets it) it is Pgain times the sample's following error. At MaxTorque the
// sample says it saturated.
TEST_F(HalTrace, TheOutputIsPairedWithItsSampleAndSaturationShows)
{
    ASSERT_EQ(api.ZQEnableAxis(h, HalServo, 1), 0);
    MotionConfig m{}, m0{};
    FilterConfig f{}, f0{};
    ASSERT_EQ(api.ZQGetMotionConfig(h, HalServo, &m0), 0);
    ASSERT_EQ(api.ZQGetFilterConfig(h, HalServo, &f0), 0);
    m = m0;
    f = f0;
    f.DerivativeGain = f.IntegralGain = f.VelocityGain = 0;
    m.MaxTorque = 0.5;  // 5000 counts/s²: bites during the move
    ASSERT_EQ(api.ZQSetFilterConfig(h, HalServo, &f), 0);
    ASSERT_EQ(api.ZQSetMotionConfig(h, HalServo, &m), 0);
    tune::RunRecord record;
    run(HalServo, 500, &record);
    ASSERT_EQ(api.ZQSetFilterConfig(h, HalServo, &f0), 0);
    ASSERT_EQ(api.ZQSetMotionConfig(h, HalServo, &m0), 0);
    const double pgain = m.ProportionalGain * 100.0, limit = m.MaxTorque * 10000.0;
    int unpaired = 0, saturated = 0, misjudged = 0;
    for (const TraceSample& x : record.samples) {
        double expected = std::clamp(pgain * x.FollowingError, -limit, limit);
        unpaired += std::fabs(x.Output - expected) > 1e-6 * (1.0 + std::fabs(expected));
        saturated += x.Saturated;
        misjudged += (x.Saturated != 0) != (std::fabs(x.Output) >= limit * (1 - 1e-9));
    }
    EXPECT_EQ(unpaired, 0) << "of " << record.samples.size() << " samples, the output is not the one computed from them";
    EXPECT_GT(saturated, 0);
    EXPECT_EQ(misjudged, 0);
}

// The extra gains reach the sim machine's pid, which the component says its
// gain pins do.
TEST_F(HalTrace, TheExtraGainsReachThePid)
{
    ASSERT_TRUE(trace.tuning());
    ExtraGains g{};
    ASSERT_EQ(trace.ZQX_ReadExtraGains(h, HalServo, &g), 0);
    EXPECT_EQ(g.ReachLoop, 1);
    const ExtraGains before = g;
    g.AccelerationFeedforward = 0.98;
    g.Bias = 12.5;
    ASSERT_EQ(trace.ZQX_SetExtraGains(h, HalServo, &g), 0);
    EXPECT_DOUBLE_EQ(session->number("sim-pid-1.FF2"), 0.98);
    EXPECT_DOUBLE_EQ(session->number("sim-pid-1.bias"), 12.5);
    ASSERT_EQ(trace.ZQX_SetExtraGains(h, HalServo, &before), 0);
    EXPECT_DOUBLE_EQ(session->number("sim-pid-1.FF2"), before.AccelerationFeedforward);
    ASSERT_EQ(trace.ZQX_ReadExtraGains(h, HalStepper, &g), 0);
    EXPECT_EQ(g.ReachLoop, 0) << "a stepper has no loop of ours";
}

// The automatic tuner on the sim machine's servo axis, whose motor was made
// heavier and loaded as by gravity: it identifies both, proposes, applies and
// verifies within five guarded moves, without a trip or leaving its window.
TEST_F(HalTrace, TheTunerTunesAHeavierLoadedAxis)
{
    session->setp("sim-motor-1.inertia", "2.5");
    session->setp("sim-motor-1.load", "3000");
    int status = -1;
    const std::string out = zqtest::shell("ZQSIM_CONFIG='" + zqtest::HalSession::simFile("controllers.ini") + "' " +
                                              binFile("zqtrace") + " --autotune --controller 0 --axis 1 --apply --json 2>/dev/null",
                                          &status);
    session->setp("sim-motor-1.inertia", "1");
    session->setp("sim-motor-1.load", "0");
    EXPECT_EQ(status, 0) << out;
    const QByteArray last = QByteArray::fromStdString(out).trimmed().split('\n').last();
    const QJsonObject o = QJsonDocument::fromJson(last).object();
    ASSERT_FALSE(o.isEmpty()) << out;
    EXPECT_LE(o["moves"].toInt(), 5);
    EXPECT_FALSE(o["tripped"].toBool());
    EXPECT_FALSE(o["left_window"].toBool());
    EXPECT_TRUE(o["applied"].toBool()) << last.toStdString();
    const QJsonObject model = o["model"].toObject();
    EXPECT_NEAR(model["inertia"].toDouble(), 2.5, 0.25) << last.toStdString();
    EXPECT_NEAR(model["load"].toDouble(), 3000, 300) << last.toStdString();
    const QJsonObject measured = o["measured"].toObject();
    EXPECT_TRUE(measured["overshoot_pct"].toDouble() <= 2.0 || measured["overshoot_counts"].toDouble() <= 3.0) << last.toStdString();
}

}  // namespace
