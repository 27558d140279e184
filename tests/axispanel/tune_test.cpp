// Tuning: the figures, the CSV they are written in, the traced test on the
// simulator (manual clock), the Tune window and zqtrace.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "figures.h"
#include "library_loader.h"
#include "program_start.h"
#include "prompt.h"
#include "trace_csv.h"
#include "trace_run.h"
#include "tune_window.h"
#include "zq_codes.h"
#include "zqsim_control.h"

namespace {

// Same lookup as a plain symbol search, with an unchecked cast: a wrong F still compiles and goes
// wrong at the call, so pass the type that belongs to the name.
template <typename F>
F hook(const char* name)
{
    return reinterpret_cast<F>(zq::findSymbol(zq::motionLibraryPath(), name));
}

// ---- the figures on made-up traces

std::vector<TraceSample> trace(const std::vector<double>& command, const std::vector<double>& actual, double period = 0.001)
{
    // Samples lie one period apart, with the following error worked out as command minus actual
    // and the remaining fields 0. The loop runs over command, so actual must be at least as long.
    std::vector<TraceSample> s;
    for (std::size_t k = 0; k < command.size(); ++k)
        s.push_back({double(k) * period, command[k], actual[k], command[k] - actual[k], 0, 0, 0, 0, 0});
    return s;
}

// NaN stands for a figure that does not exist. It needs its own branch because NaN is near
// nothing, itself included; a NaN where a number is expected still fails in the second branch.
void expectFigure(double got, double expected, const char* name)
{
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(got)) << name << " = " << got;
    else
        EXPECT_NEAR(got, expected, 1e-9) << name;
}

TEST(TuneFigures, StepResponses)
{
    // Thirty samples 1 ms apart: the command is 0 in the first and 100 from the second on.
    std::vector<double> step(30, 100.0);
    step[0] = 0;
    // Passes 10 % at sample 2 (20) and 90 % at sample 4 (90), so the rise time is 0.002. The peak
    // of 110 is an overshoot of 10, and 101 at sample 7 is the first value to stay within 2 of the
    // target.
    std::vector<double> settles = {0, 0, 20, 50, 90, 110, 104, 101};
    settles.resize(30, 100.0);
    std::vector<double> hangs = settles;
    // The very last sample is 3 off, outside the band of 2, so there is no settling time although
    // earlier samples were inside; the final error is 100 - 103 = -3.
    hangs.back() = 103;
    std::vector<double> creeps = {0, 0, 5};
    // Stops at 8, short of the 10 % mark at which the rise would begin, so neither a rise nor a
    // settling time exists and 92 counts remain.
    creeps.resize(30, 8.0);

    const double none = NAN;
    // The same trace gives different settling times by mode: a step counts from sample 0 to sample
    // 7, 0.007, a profiled move from the command's end at sample 1, 0.006. A band of 0.5 also
    // shuts out the 101 and moves the end to sample 8. The move's RMS covers samples 0 and 1 with
    // errors 0 and 100: the root of 10000 / 2.
    const struct {
        const char* name;
        std::vector<double> actual;
        double band;
        bool step;
        tune::Figures expected;
    } cases[] = {
        // distance, overshoot, %, rise, settling, peak, RMS, final, saturated %, reversals
        // A step: rise 10-90 %, settling from the step into 2 % of it, no following error figures.
        {"step overshoots and settles", settles, 2, true, {100, 10, 10, 0.002, 0.007, none, none, 0, 0, 0}},
        {"step never settles", hangs, 2, true, {100, 10, 10, 0.002, none, none, none, -3, 0, 0}},
        {"step never rises", creeps, 2, true, {100, 0, 0, none, none, none, none, 92, 0, 0}},
        // A profiled move: no rise time (the profile's own), settling from the command's end into the band.
        {"profiled move", settles, 2, false, {100, 10, 10, none, 0.006, 100, std::sqrt(5000.0), 0, 0, 0}},
        {"narrower band", settles, 0.5, false, {100, 10, 10, none, 0.007, 100, std::sqrt(5000.0), 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TraceSample> s = trace(step, c.actual);
        ASSERT_EQ(tune::splitLegs(s).size(), 1u);
        const tune::Figures f = tune::legFigures(s, {0, s.size()}, c.band, c.step);
        // Walks the table of member pointers, so a figure added to FigureRows is compared here
        // without a further line.
        for (const tune::FigureRow& row : tune::FigureRows)
            expectFigure(f.*row.field, c.expected.*row.field, row.csvName);
    }
}

// Saturation, an output that swings at standstill, and no settling are
// flagged; small swings of a loop that holds are not.
TEST(TuneFigures, FlagsWhatMakesFiguresUntrustworthy)
{
    std::vector<double> command(40, 100.0), actual(40, 100.0);
    command[0] = actual[0] = 0;
    std::vector<TraceSample> s = trace(command, actual);
    for (std::size_t k = 0; k < s.size(); ++k) {
        // The sign flips at every sample, at full size for the first four and at 50 afterwards.
        // Four saturated samples of 40 are the 10 % expected below; from the command's end at
        // sample 1 to sample 39 there are 38 changes of sign.
        s[k].Output = (k % 2 ? 1.0 : -1.0) * (k < 4 ? 1000.0 : 50.0);
        s[k].Saturated = k < 4;
    }
    // Ends 20 counts off with a band of 5, so the leg never settles; that is the third warning.
    s.back().Actual = 120;
    const tune::Figures f = tune::legFigures(s, {0, s.size()}, 5, false);
    EXPECT_EQ(f.saturatedPercent, 10);
    EXPECT_EQ(f.standstillReversals, 38);
    EXPECT_EQ(tune::legWarnings(f).size(), 3u);
    for (TraceSample& x : s) {
        // The swings of 5 lie below 1 % of the peak of 1000 and do not count as reversals. With
        // the saturation cleared and the actual position on the command, no reason for a warning
        // is left.
        x.Output = x.Time < 0.004 ? 1000.0 : (x.Output > 0 ? 5.0 : -5.0);
        x.Saturated = 0;
        x.Actual = x.Command;
    }
    EXPECT_TRUE(tune::legWarnings(tune::legFigures(s, {0, s.size()}, 5, false)).empty());
}

TEST(TuneFigures, LegsSplitWhereTheStandingCommandMovesAgain)
{
    // The command stands at 100 in samples 2 to 4 and leaves it at sample 5. The second leg begins
    // at sample 4, the last one standing, so that its first command is 100 and its distance 0 -
    // 100 = -100.
    const std::vector<double> command = {0, 50, 100, 100, 100, 50, 0, 0};
    const std::vector<TraceSample> s = trace(command, command);
    const std::vector<tune::Leg> legs = tune::splitLegs(s);
    ASSERT_EQ(legs.size(), 2u);
    EXPECT_EQ(legs[0].begin, 0u);
    EXPECT_EQ(legs[0].end, 4u);
    EXPECT_EQ(legs[1].begin, 4u);
    EXPECT_EQ(legs[1].end, 8u);
    const std::vector<tune::Figures> f = tune::runFigures(s, 1, false);
    EXPECT_EQ(f[0].distance, 100);
    EXPECT_EQ(f[1].distance, -100);
    EXPECT_EQ(f[1].overshootCounts, 0);
    EXPECT_EQ(f[1].settlingTime, 0);  // in the band the moment the command ends
    // An empty trace gives no legs, rather than one leg without samples.
    EXPECT_TRUE(tune::splitLegs({}).empty());
}

// ---- the test on the simulator

class SimulatedTune : public testing::Test {
protected:
    void SetUp() override
    {
        // Done before the library is loaded, so that a configuration named in the caller's
        // environment does not reach these tests and shift their numbers.
        unsetenv("ZQSIM_CONFIG");
        std::string error;
        ASSERT_TRUE(zq::loadMotionLibrary(state.api, zq::Binding::ByName, error)) << error;
        ASSERT_TRUE(zq::loadDialogLibrary(state.dlg, zq::Binding::ByName, error)) << error;
        // The trace functions come from the same library as the motion functions but fill a table
        // of their own, which the window tests can empty separately.
        ASSERT_TRUE(zq::loadTraceExtension(state.trace, zq::motionLibraryPath()));
        auto useManual = hook<ZQSIM_UseManualClock_t>("ZQSIM_UseManualClock");
        auto reload = hook<ZQSIM_Reload_t>("ZQSIM_Reload");
        advance = hook<ZQSIM_AdvanceClock_t>("ZQSIM_AdvanceClock");
        fault = hook<ZQSIM_InjectAmplifierFault_t>("ZQSIM_InjectAmplifierFault");
        ASSERT_TRUE(useManual && reload && advance && fault);
        // The clock is made manual before the controller is opened, so no simulated time passes in
        // these tests except through advance().
        useManual(1);
        ASSERT_EQ(reload(), 0);
        state.ControllerHandle = state.api.ZQOpen(0, 2, "");
        ASSERT_GT(state.ControllerHandle, 0);
        // Only axis 1 is switched on; the refusal test relies on axis 2 still being off.
        ASSERT_EQ(state.api.ZQEnableAxis(state.ControllerHandle, 1, 1), 0);
    }

    // Polls as the window's timer does, every 50 ms of the simulator's time.
    void runToEnd(tune::TraceRun& run)
    {
        // Polls first and advances after, so a run that has ended costs no further time. The limit
        // is 2000 rounds of 50 ms, 100 seconds of simulated time: a run that never ends leaves the
        // loop, and the caller's check of the state fails instead of the test hanging.
        for (int i = 0; i < 2000 && run.poll(); ++i)
            advance(50);
    }

    // Makes a complete run and returns the figures of its first leg. EXPECT is used because ASSERT
    // cannot leave a function that returns a value; at() throws if a failed run has no figures.
    tune::Figures figuresOfRun(double distance = 4000)
    {
        tune::TraceRun run(lib, state.ControllerHandle);
        tune::TestSettings settings;
        settings.distance = distance;
        settings.band = 2;
        EXPECT_TRUE(run.start(settings)) << run.message();
        runToEnd(run);
        EXPECT_EQ(run.state(), tune::TraceRun::State::Finished) << run.message();
        return run.figures().at(0);
    }

    void setProportionalGain(double gain)
    {
        // The record is read whole and written back whole, so everything but the gain keeps its
        // value.
        MotionConfig m{};
        state.api.ZQGetMotionConfig(state.ControllerHandle, 1, &m);
        m.ProportionalGain = gain;
        ASSERT_EQ(state.api.ZQSetMotionConfig(state.ControllerHandle, 1, &m), 0);
    }

    panel::PanelState state;
    // Holds the addresses of the two tables in state, so what SetUp loads later, or a test
    // empties, is seen through it.
    tune::TestLibrary lib{&state.api, &state.trace};
    ZQSIM_AdvanceClock_t advance = nullptr;
    ZQSIM_InjectAmplifierFault_t fault = nullptr;
};

// Reads the CSV and its sidecar back with nothing of the code that wrote them.
struct ParsedCsv {
    std::string header;
    std::vector<std::vector<double>> rows;
    std::map<std::string, std::vector<double>> figures;  // by name, a value per leg (one for a run's own)
};

// Does not check the numbers: text that is not a number reads as 0 and a file that cannot be
// opened gives no rows, so callers check the sizes first.
ParsedCsv parseCsv(const std::string& path)
{
    ParsedCsv csv;
    std::ifstream in(path);
    std::getline(in, csv.header);
    std::string line;
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        std::string field;
        std::vector<double> values;
        while (std::getline(fields, field, ','))
            values.push_back(std::strtod(field.c_str(), nullptr));
        csv.rows.push_back(values);
    }
    // Cuts the four characters of .csv, so run.csv leads to run.figures.csv; the path must end in
    // that extension.
    std::ifstream side(path.substr(0, path.size() - 4) + ".figures.csv");
    std::getline(side, line);
    EXPECT_EQ(line, "quantity,leg,value");
    while (std::getline(side, line)) {
        // The value starts after the second comma. The leg number between the commas is not kept:
        // values are appended in file order, so leg 1 is found at index 0.
        const std::size_t a = line.find(','), b = line.find(',', a + 1);
        csv.figures[line.substr(0, a)].push_back(std::strtod(line.c_str() + b + 1, nullptr));
    }
    return csv;
}

// The figures of a profiled move by their written definitions, over the rows
// of one leg.
tune::Figures recompute(const std::vector<std::vector<double>>& rows, double band)
{
    // The columns in the order of the CSV header; the leg number that follows them at index 8 has
    // been used up by the caller.
    enum { T, Cmd, Act, Fe, Out, Vel, ActVel, Sat };
    const double from = rows.front()[Cmd], to = rows.back()[Cmd], d = to - from, span = std::fabs(d);
    // Mirrors a move in the negative direction so that overshoot is positive either way: with a
    // target of -3000 and an actual of -3004, -1 * (-3004 + 3000) = 4.
    const double dir = d < 0 ? -1 : 1;
    std::size_t end = rows.size();
    std::size_t moving = 0;  // the command's last sample off its end point, + 1
    for (std::size_t k = 0; k < end; ++k)
        if (rows[k][Cmd] != to)
            moving = k + 1;
    // The index of the first sample that stands at the end point: commands 0, 50, 100, 100 give 2.
    // The error figures run up to it and the settling time counts from it.
    const std::size_t commandEnd = std::min(moving, end - 1);
    tune::Figures f{};
    f.distance = d;
    double sum = 0;
    for (std::size_t k = 0; k <= commandEnd; ++k) {
        f.peakFollowingError = std::max(f.peakFollowingError, std::fabs(rows[k][Fe]));
        sum += rows[k][Fe] * rows[k][Fe];
    }
    // Divides by commandEnd + 1 because the sum includes the sample at the command's end.
    f.rmsFollowingError = std::sqrt(sum / double(commandEnd + 1));
    // The figure starts at 0, so an axis that never passes its target has an overshoot of 0 and
    // not a negative one.
    for (const auto& r : rows)
        f.overshootCounts = std::max(f.overshootCounts, dir * (r[Act] - to));
    f.overshootPercent = 100 * f.overshootCounts / span;
    f.riseTime = NAN;
    std::size_t lastOut = 0;
    // Tells an axis that was never outside the band from one that was outside at sample 0 only;
    // lastOut is 0 for both.
    bool out = false;
    for (std::size_t k = 0; k < end; ++k)
        if (std::fabs(rows[k][Act] - to) > band) {
            lastOut = k;
            out = true;
        }
    // An axis inside the band before the command ends counts as settled at its end, with time 0.
    // If the last sample is outside, settled equals the number of rows and there is no time to
    // give.
    const std::size_t settled = std::max(commandEnd, out ? lastOut + 1 : 0);
    f.settlingTime = settled >= end ? NAN : rows[settled][T] - rows[commandEnd][T];
    f.finalError = to - rows.back()[Act];
    double peakOutput = 0, saturated = 0;
    // The peak is taken over the whole leg, the acceleration included, and sets the scale for the
    // reversals counted below.
    for (const auto& r : rows) {
        peakOutput = std::max(peakOutput, std::fabs(r[Out]));
        saturated += r[Sat];
    }
    f.saturatedPercent = 100 * saturated / double(rows.size());
    double last = 0;
    for (std::size_t k = commandEnd; k < end; ++k) {
        // Outputs up to 1 % of the peak are passed over and leave last as it is: with a peak of
        // 1000, the outputs 50, 3, -50 are one reversal, and 5, -5, 5 are none.
        if (std::fabs(rows[k][Out]) <= 0.01 * peakOutput)
            continue;
        if (last != 0 && (rows[k][Out] > 0) != (last > 0))
            f.standstillReversals += 1;
        last = rows[k][Out];
    }
    return f;
}

TEST_F(SimulatedTune, TheExportedCsvGivesTheSameFiguresWhenRecomputed)
{
    tune::TraceRun run(lib, state.ControllerHandle);
    tune::TestSettings settings;
    // Negative, so the out leg runs downwards and the back leg upwards; both signs go through the
    // figures in one run.
    settings.distance = -3000;
    settings.band = 1.5;
    ASSERT_TRUE(run.start(settings)) << run.message();
    runToEnd(run);
    ASSERT_EQ(run.state(), tune::TraceRun::State::Finished) << run.message();

    QTemporaryDir dir;
    const std::string path = dir.filePath("run.csv").toStdString();
    std::string why;
    ASSERT_TRUE(tune::writeCsv(path, run.record(), why)) << why;
    const ParsedCsv csv = parseCsv(path);
    // Finding the text at position 0 means the header begins with it; the columns after output are
    // left open here.
    EXPECT_EQ(csv.header.rfind("time_s,command_counts,actual_counts,following_error_counts,output,", 0), 0u) << csv.header;
    ASSERT_GE(csv.rows.size(), 4000u);
    EXPECT_EQ(csv.rows.size(), run.record().samples.size());

    // Legs as the last column says.
    std::vector<std::vector<std::vector<double>>> legs(2);
    for (const auto& r : csv.rows) {
        ASSERT_EQ(r.size(), 9u);
        // Checked before the leg number is used as an index, since there are just two lists to put
        // rows in.
        ASSERT_TRUE(r[8] == 1 || r[8] == 2);
        legs[std::size_t(r[8]) - 1].push_back(r);
    }
    const std::vector<tune::Figures> shown = run.figures();
    ASSERT_EQ(shown.size(), 2u);
    for (std::size_t leg = 0; leg < 2; ++leg) {
        // Three sources have to agree: the figures the run gives, those in the figures file, and
        // those worked out here from the CSV rows alone.
        const tune::Figures again = recompute(legs[leg], settings.band);
        for (const tune::FigureRow& row : tune::FigureRows) {
            SCOPED_TRACE(std::string(row.csvName) + " leg " + std::to_string(leg + 1));
            expectFigure(shown[leg].*row.field, again.*row.field, row.csvName);
            ASSERT_EQ(csv.figures.at(row.csvName).size(), 2u);
            expectFigure(csv.figures.at(row.csvName)[leg], again.*row.field, row.csvName);
        }
    }
    EXPECT_EQ(shown[0].distance, -3000);
    EXPECT_EQ(shown[1].distance, 3000);
    // Agreement alone would also hold for a trace of zeros; a real following error and a settling
    // time show that there was something to compare.
    EXPECT_GT(shown[0].peakFollowingError, 1.0);
    EXPECT_FALSE(std::isnan(shown[0].settlingTime));
    EXPECT_EQ(csv.figures.at("missed_samples"), std::vector<double>{0});
}

TEST_F(SimulatedTune, HalvingTheProportionalGainChangesTheFigures)
{
    // Measured before the gain is touched, with the same distance and band as the second run, so
    // the gain is the only setting that differs.
    const tune::Figures full = figuresOfRun();
    MotionConfig m{};
    state.api.ZQGetMotionConfig(state.ControllerHandle, 1, &m);
    setProportionalGain(m.ProportionalGain / 2);
    const tune::Figures half = figuresOfRun();
    // Asks for a fifth more, not merely more, so that a tiny difference between the runs does not
    // pass as an effect of the gain.
    EXPECT_GT(half.peakFollowingError, full.peakFollowingError * 1.2);
    EXPECT_GT(half.rmsFollowingError, full.rmsFollowingError * 1.2);
    EXPECT_NE(half.settlingTime, full.settlingTime);
}

TEST_F(SimulatedTune, RefusedAndEndedRunsSayWhy)
{
    const std::int16_t h = state.ControllerHandle;
    tune::TestSettings base;
    base.distance = 2000;
    // The settings are given in field order. The first entry asks for 2000 in a window from -100
    // to 1000, and the third takes axis 2, which SetUp did not switch on. The texts are parts of
    // the messages, looked up with find.
    const struct {
        const char* name;
        tune::TestSettings settings;
        const char* says;
    } refusals[] = {
        {"travel window", {1, 2000, false, -100, 1000, 10, 0.5}, "would leave the travel window"},
        {"no distance", {1, 0, false, -1e6, 1e6, 10, 0.5}, "distance"},
        {"stepper axis off", {2, 100, false, -1e6, 1e6, 10, 0.5}, "The axis is switched off"},
        {"axis out of range", {9, 100, false, -1e6, 1e6, 10, 0.5}, "Axis number out of range"},
    };
    for (const auto& r : refusals) {
        tune::TraceRun run(lib, h);
        EXPECT_FALSE(run.start(r.settings)) << r.name;
        EXPECT_NE(run.message().find(r.says), std::string::npos) << r.name << ": " << run.message();
        EXPECT_EQ(run.state(), tune::TraceRun::State::Failed);
    }

    // A fault during the run ends it with the library's text.
    tune::TraceRun faulted(lib, h);
    ASSERT_TRUE(faulted.start(base));
    // Lets the run get under way and shows it healthy, so that the failing poll further down can
    // be put down to the fault.
    advance(100);
    ASSERT_TRUE(faulted.poll());
    fault(0, 1, 1);
    advance(50);
    EXPECT_FALSE(faulted.poll());
    EXPECT_EQ(faulted.message(), "Amplifier fault (-16)");
    // Cut short in its out leg: incomplete, and no figures.
    EXPECT_FALSE(faulted.record().complete);
    EXPECT_TRUE(faulted.figures().empty());
    // The fault has to be withdrawn before the axis is enabled again; it switched the axis off,
    // and the next run needs it on.
    fault(0, 1, 0);
    ASSERT_EQ(state.api.ZQEnableAxis(h, 1, 1), 0);

    // Stop: the axis decelerates and no back leg follows.
    double start = 0;
    // Read and not taken as 0, because the faulted run left the axis somewhere along its out leg.
    state.api.ZQGetTargetEx(h, 1, &start);
    tune::TraceRun stopped(lib, h);
    ASSERT_TRUE(stopped.start(base));
    advance(100);
    ASSERT_TRUE(stopped.poll());
    stopped.stop();
    EXPECT_EQ(stopped.state(), tune::TraceRun::State::Stopped);
    // Two seconds are enough for the axis to come to rest and for a back leg to show itself if one
    // were started.
    advance(2000);
    EXPECT_FALSE(stopped.poll());
    double end = 0;
    state.api.ZQGetTargetEx(h, 1, &end);
    // A target beyond the start but short of the full distance means that the move began, was cut
    // short and was not driven back.
    EXPECT_GT(end, start);
    EXPECT_LT(end, start + 2000);
    EXPECT_GT(stopped.record().samples.size(), 100u);
}

// A step takes its rates from the test's guard: the records and the speed are
// never written, not even while it runs (a program killed mid-step leaves
// nothing behind).
TEST_F(SimulatedTune, AStepNeverWritesTheRecordsOrTheSpeed)
{
    const std::int16_t h = state.ControllerHandle;
    MotionConfig before{}, after{};
    double speedBefore = 0, speedAfter = 0;
    state.api.ZQGetMotionConfig(h, 1, &before);
    state.trace.ZQReadSpeed(h, 1, &speedBefore);
    tune::TraceRun run(lib, h);
    tune::TestSettings settings;
    settings.distance = 500;
    settings.step = true;
    ASSERT_TRUE(run.start(settings)) << run.message();
    // Reads the records in the middle of the step, 20 ms in, since a check at the end alone would
    // also pass if they were changed and then restored.
    advance(20);
    ASSERT_TRUE(run.poll());
    state.api.ZQGetMotionConfig(h, 1, &after);
    state.trace.ZQReadSpeed(h, 1, &speedAfter);
    // Compares all bytes of the record, so a change to any field would show, not just one to the
    // rates.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_EQ(speedBefore, speedAfter);
    runToEnd(run);
    ASSERT_EQ(run.state(), tune::TraceRun::State::Finished) << run.message();
    state.api.ZQGetMotionConfig(h, 1, &after);
    state.trace.ZQReadSpeed(h, 1, &speedAfter);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_EQ(speedBefore, speedAfter);
    // The command jumps: the out leg's command is at its end within a sample or two.
    const std::vector<TraceSample>& s = run.record().samples;
    ASSERT_GE(s.size(), 4000u);
    // Sample 3 leaves room for the jump to come a sample or two late, yet is far too early for a
    // profiled move over 500 counts.
    EXPECT_EQ(s[3].Command, s[0].Command + 500);
    EXPECT_EQ(run.figures().size(), 2u);
}

// A second test on an axis under test is refused with the library's code;
// a step the default axis cannot survive is said before it runs.
TEST_F(SimulatedTune, OneTestPerAxisAndAWarningForAStepThatTrips)
{
    const std::int16_t h = state.ControllerHandle;
    tune::TestSettings settings;
    settings.distance = 2000;
    tune::TraceRun first(lib, h);
    ASSERT_TRUE(first.start(settings)) << first.message();
    // Opens the same controller a second time. The refusal that follows therefore belongs to the
    // axis and not to the handle that started the first test.
    const std::int16_t other = state.api.ZQOpen(0, zq::OpenMode, "");
    ASSERT_GT(other, 0);
    tune::TraceRun second(lib, other);
    EXPECT_FALSE(second.start(settings));
    EXPECT_NE(second.message().find("(-35)"), std::string::npos) << second.message();
    runToEnd(first);
    EXPECT_EQ(first.state(), tune::TraceRun::State::Finished) << first.message();
    // The same object that was refused can start once the first run has finished and released the
    // axis.
    EXPECT_TRUE(second.start(settings)) << second.message();
    // Stopped before its handle is closed, as the run works through that handle.
    second.stop();
    state.api.ZQClose(other);

    settings.step = true;
    settings.distance = 4000;
    // Worked out from the settings without starting anything: a step of 4000 gives one warning, a
    // step of 500 none.
    const std::vector<std::string> warned = tune::testWarnings(lib, h, settings);
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_NE(warned[0].find("following-error limit"), std::string::npos);
    settings.distance = 500;
    EXPECT_TRUE(tune::testWarnings(lib, h, settings).empty());
}

// ---- the window

class TuneWindowTest : public SimulatedTune {
protected:
    void SetUp() override
    {
        SimulatedTune::SetUp();
        // The base class opened a controller of its own. It is closed first because createForms
        // opens one itself and leaves that handle in state, where the enable below picks it up.
        state.api.ZQClose(state.ControllerHandle);
        panel::setPromptHandler([](const panel::Prompt&) {});
        int status = 0;
        ASSERT_TRUE(panel::createForms(state, forms, status));
        // With the panel's refresh stopped, nothing but the tests' own calls moves the panel
        // along.
        main().Display->stop();
        ASSERT_EQ(state.api.ZQEnableAxis(state.ControllerHandle, 1, 1), 0);
    }
    void TearDown() override
    {
        forms = panel::PanelForms{};
        panel::setPromptHandler({});
    }
    panel::TMain& main() { return *forms.Main; }
    void selectAxis(int axis)
    {
        main().AxisList->setCurrentIndex(axis - 1);
        emit main().AxisList->activated(axis - 1);
    }
    panel::TTuneWindow& openTune()
    {
        // The window is asked for after the trigger, so the returned reference is to the one the
        // menu item has opened.
        main().Tune->trigger();
        return *main().tuneWindow();
    }
    void finishRun(panel::TTuneWindow& w)
    {
        // Does by hand what the window's timer would do and ends when the window stops that timer.
        // The limit of 2000 rounds turns a run without end into a failure of the check below.
        for (int i = 0; i < 2000 && w.Poll->isActive(); ++i) {
            advance(50);
            w.PollTimer();
        }
        EXPECT_FALSE(w.Poll->isActive());
    }

    panel::PanelForms forms;
};

TEST_F(TuneWindowTest, TheItemFollowsConfigureAxisAndIsOfferedForServoAxesWithACapture)
{
    // Separators show up as empty captions, so the list pins the grouping of the menu as well as
    // its order.
    QStringList captions;
    for (QAction* a : main().Setup->actions())
        captions << a->text();
    EXPECT_EQ(captions, (QStringList{"&Configure Axis...", "&Tune Axis...", "&Reset Controller", "", "ZQDLG Configure Axis...",
                                     "ZQDLG Controller Info...", "ZQDLG Scaling...", "", "E&xit"}));
    EXPECT_TRUE(main().Tune->isEnabled());
    selectAxis(2);
    EXPECT_FALSE(main().Tune->isEnabled());
    EXPECT_TRUE(main().Tune->toolTip().contains("stepper"));
    // Empties the table of trace functions. Choosing an axis works out the item's state anew, and
    // axis 3 is a servo, so the lack of a capture is the one thing that can disable it.
    state.trace = ZqTraceApi{};
    selectAxis(3);
    EXPECT_FALSE(main().Tune->isEnabled());
    EXPECT_TRUE(main().Tune->toolTip().contains("no trace capture"));
}

TEST_F(TuneWindowTest, ApplyWritesTheGainsAndRunsRevertBringsTheRecordsBackByteForByte)
{
    const std::int16_t h = state.ControllerHandle;
    MotionConfig motionBefore{}, motionAfter{};
    FilterConfig filterBefore{}, filterAfter{};
    state.api.ZQGetMotionConfig(h, 1, &motionBefore);
    state.api.ZQGetFilterConfig(h, 1, &filterBefore);

    panel::TTuneWindow& w = openTune();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.windowTitle(), "Tune Axis 1");
    EXPECT_EQ(w.GainEdit->text(), "40");
    EXPECT_EQ(w.VelGainEdit->text(), "0.9");
    EXPECT_TRUE(w.PidUnits->text().contains("pgain 4000, igain 4000, dgain 68, ff1 18, ff2 0, bias 0, maxoutput 1000000"))
        << w.PidUnits->text().toStdString();
    w.RunButton->click();
    EXPECT_TRUE(w.Poll->isActive());
    finishRun(w);
    EXPECT_TRUE(w.Status->text().startsWith("Done")) << w.Status->text().toStdString();
    // Row 5 is the peak following error, in the order of the figures; column 0 is the out leg of
    // the latest run. A dash would mean no value.
    const QString peak = w.Figures[5][0]->text();
    EXPECT_NE(peak, "-");

    // Three gains that are stored in three places: the motion record, the filter record and the
    // extra gains, each read back by its own call below.
    w.GainEdit->setText("20");
    w.DerivEdit->setText("34.5");
    w.AccFeedEdit->setText("0.5");
    EXPECT_EQ(w.ApplyButton->text(), "&Apply and Run");
    w.ApplyButton->click();
    EXPECT_TRUE(w.Poll->isActive());
    finishRun(w);
    // A different peak shows that the second run used the new gains and that its figures replaced
    // the first ones.
    EXPECT_NE(w.Figures[5][0]->text(), peak);
    state.api.ZQGetMotionConfig(h, 1, &motionAfter);
    state.api.ZQGetFilterConfig(h, 1, &filterAfter);
    // Copied out first: the packed records' fields may lie unaligned.
    const double gain = motionAfter.ProportionalGain, derivative = filterAfter.DerivativeGain;
    EXPECT_EQ(gain, 20);
    EXPECT_EQ(derivative, 34.5);
    ExtraGains extra{};
    ASSERT_EQ(state.trace.ZQX_ReadExtraGains(h, 1, &extra), 0);
    EXPECT_EQ(extra.AccelerationFeedforward, 0.5);
    // Only the gains' bytes changed.
    motionAfter.ProportionalGain = motionBefore.ProportionalGain;
    filterAfter.DerivativeGain = filterBefore.DerivativeGain;
    EXPECT_EQ(std::memcmp(&motionAfter, &motionBefore, sizeof motionAfter), 0);
    EXPECT_EQ(std::memcmp(&filterAfter, &filterBefore, sizeof filterAfter), 0);

    // A bad gain writes nothing.
    w.IntGainEdit->setText("abc");
    w.ApplyButton->click();
    EXPECT_FALSE(w.Poll->isActive());
    EXPECT_TRUE(w.Status->text().contains("'abc' is not a valid floating point value"));

    // Revert brings back the gains only: a setup edit made since stays.
    MotionConfig edited = motionAfter;
    // Stands for a change made in the setup dialog while the Tune window is open; a Revert that
    // wrote back its whole saved record would lose it.
    edited.Acceleration = 4000000;
    ASSERT_EQ(state.api.ZQSetMotionConfig(h, 1, &edited), 0);
    w.RevertButton->click();
    state.api.ZQGetMotionConfig(h, 1, &motionAfter);
    state.api.ZQGetFilterConfig(h, 1, &filterAfter);
    const double acceleration = motionAfter.Acceleration;
    EXPECT_EQ(acceleration, 4000000);
    // The edit is taken out again before the comparison, so what remains must equal the records
    // from before the window was opened.
    motionAfter.Acceleration = motionBefore.Acceleration;
    EXPECT_EQ(std::memcmp(&motionAfter, &motionBefore, sizeof motionAfter), 0);
    EXPECT_EQ(std::memcmp(&filterAfter, &filterBefore, sizeof filterAfter), 0);
    ASSERT_EQ(state.trace.ZQX_ReadExtraGains(h, 1, &extra), 0);
    EXPECT_EQ(extra.AccelerationFeedforward, 0);
    EXPECT_EQ(w.GainEdit->text(), "40");

    QTemporaryDir dir;
    // Set beforehand so that the click writes to this path.
    w.exportPath = dir.filePath("export.csv");
    w.ExportButton->click();
    std::ifstream in(w.exportPath.toStdString());
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header, tune::CsvHeader);
}

// The opening status, Alt+G, the window that follows the axis, a refused Run
// that keeps Export, a warned step, and a test that waits out a dialog.
TEST_F(TuneWindowTest, RunsWhereTheAxisIsAndWaitsForDialogs)
{
    panel::TTuneWindow& w = openTune();
    EXPECT_FALSE(w.Status->text().contains("Switch the axis on")) << w.Status->text().toStdString();
    // Alt+G needs both halves on the same label: the & before the G makes the key, and the buddy
    // is the edit that Qt then gives the focus to.
    bool buddy = false;
    for (QLabel* l : w.findChildren<QLabel*>())
        buddy = buddy || (l->buddy() == w.GainEdit && l->text().contains("&G"));
    EXPECT_TRUE(buddy) << "Alt+G goes to the first gain";

    // A panel move far away: the window follows the axis at the next Run.
    const std::int16_t h = state.ControllerHandle;
    // Sent straight to the library, past the window, and given three seconds to finish, so the
    // window has to find the new position by itself.
    ASSERT_EQ(state.api.ZQMoveRelative(h, 1, 20000), 0);
    advance(3000);
    w.DistanceEdit->setText("2000");
    w.RunButton->click();
    ASSERT_TRUE(w.Poll->isActive()) << w.Status->text().toStdString();

    // A dialog open: the test waits, no leg starts.
    QDialog dialog(&w);
    dialog.setModal(true);
    dialog.show();
    // Asserted first, because without an active modal dialog the loop below would prove nothing.
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
    const std::size_t before = w.run().record().samples.size();
    // Two seconds of simulated time with the timer's function called all along; the number of
    // samples standing still shows that the test waits.
    for (int i = 0; i < 40; ++i) {
        advance(50);
        w.PollTimer();
    }
    EXPECT_EQ(w.run().record().samples.size(), before);
    dialog.close();
    finishRun(w);
    EXPECT_TRUE(w.Status->text().startsWith("Done")) << w.Status->text().toStdString();
    const QString peak = w.Figures[5][0]->text();

    // Refused: the figures stay and can still be exported.
    w.DistanceEdit->setText("0");
    w.RunButton->click();
    EXPECT_FALSE(w.Poll->isActive());
    EXPECT_TRUE(w.ExportButton->isEnabled());
    EXPECT_EQ(w.Figures[5][0]->text(), peak);

    // A step at the following-error limit is said first; Run again runs it.
    w.DistanceEdit->setText("1000");
    w.StepCheck->setChecked(true);
    // The first click only shows the warning and starts nothing; the second click, with the same
    // settings, goes ahead.
    w.RunButton->click();
    EXPECT_FALSE(w.Poll->isActive());
    EXPECT_TRUE(w.Status->text().contains("following-error limit")) << w.Status->text().toStdString();
    w.RunButton->click();
    EXPECT_TRUE(w.Poll->isActive());
    finishRun(w);
    // The previous run's figures beside these.
    EXPECT_EQ(w.Figures[5][2]->text(), peak);
}

TEST_F(TuneWindowTest, FollowsThePanelsAxisAndLeavesTheCycleToTheTest)
{
    panel::TTuneWindow& w = openTune();
    selectAxis(3);
    EXPECT_EQ(w.windowTitle(), "Tune Axis 3");
    EXPECT_TRUE(w.RunButton->isEnabled());
    selectAxis(2);
    EXPECT_EQ(w.windowTitle(), "Tune Axis 2");
    EXPECT_FALSE(w.RunButton->isEnabled());
    EXPECT_TRUE(w.Status->text().contains("stepper"));

    // Switching axis while a test runs stops it.
    selectAxis(1);
    // Set after the axis is chosen, because choosing an axis clears it. Run has to clear it as
    // well, or the panel's cycle would go on starting moves during the test.
    state.CycleSign = 1;
    w.RunButton->click();
    EXPECT_EQ(state.CycleSign, 0);
    ASSERT_TRUE(w.Poll->isActive());
    advance(100);
    w.PollTimer();
    // Choosing another axis must both stop the window's timer and end the run itself, so the two
    // are checked separately.
    selectAxis(3);
    EXPECT_FALSE(w.Poll->isActive());
    EXPECT_FALSE(w.run().running());
}

TEST(Zqtrace, WritesTheCsvAndPrintsTheFigures)
{
    // The directory of the built programs comes from the environment, so the test has to be
    // started with ZQ_TEST_BIN set.
    const QString bin = QString::fromLocal8Bit(qgetenv("ZQ_TEST_BIN"));
    QTemporaryDir dir;
    const QString csv = dir.filePath("axis1.csv");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The program runs in a process of its own with its own copy of the simulator: the manual
    // clock does not reach it, and the variable has to be taken out of the environment it
    // inherits.
    env.remove("ZQSIM_CONFIG");
    p.setProcessEnvironment(env);
    p.start(bin + "/zqtrace", {"--controller", "0", "--axis", "1", "--distance", "2000", "--csv", csv, "--gains", "vff=1,ff2=1"});
    // Also false when the program could not be started at all, so a missing binary ends the test
    // here.
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    EXPECT_TRUE(out.contains("Overshoot (counts)")) << out.toStdString();
    EXPECT_FALSE(out.contains("warning")) << out.toStdString();
    std::ifstream in(csv.toStdString());
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header, tune::CsvHeader);
    const ParsedCsv parsed = parseCsv(csv.toStdString());
    // The gains given on the command line come back in the figures file, as does the mark that
    // both legs were completed.
    EXPECT_EQ(parsed.figures.at("acceleration_feedforward"), std::vector<double>{1});
    EXPECT_EQ(parsed.figures.at("velocity_gain"), std::vector<double>{1});
    EXPECT_EQ(parsed.figures.at("complete"), std::vector<double>{1});

    p.start(bin + "/zqtrace", {"--help"});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(p.readAllStandardOutput().startsWith("usage: zqtrace"));

    // A step that trips: refused unless forced; forced, it ends early and says so.
    const QStringList step = {"--controller", "0", "--axis", "1", "--distance", "4000", "--csv", csv, "--step"};
    p.start(bin + "/zqtrace", step);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(p.readAllStandardError().contains("--force"));
    p.start(bin + "/zqtrace", step + QStringList{"--force"});
    ASSERT_TRUE(p.waitForFinished(30000));
    // Forced, the run still exits with 1 because the axis trips. The reason goes to the error
    // output, while the part that was recorded is reported on the standard output.
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(p.readAllStandardError().contains("(-14)"));
    EXPECT_TRUE(p.readAllStandardOutput().contains("incomplete run"));

    // Status 2 stands for a command line that cannot be used, such as 12abc for a number, a
    // missing option or an unknown gain; status 1 for a well-formed request that is refused, such
    // as 100 counts in a window from 0 to 50.
    const struct {
        QStringList args;
        int status;
        const char* says;
    } bad[] = {
        {{"--controller", "0", "--axis", "1", "--distance", "12abc", "--csv", csv}, 2, "bad value for --distance"},
        {{"--controller", "0", "--axis", "1"}, 2, "are needed"},
        {{"--controller", "0", "--axis", "1", "--csv", csv}, 2, "--distance"},
        {{"--controller", "0", "--axis", "1", "--distance", "100", "--csv", csv, "--gains", "q=1"}, 2, "--gains"},
        {{"--controller", "0", "--axis", "2", "--distance", "100", "--csv", csv, "--travel", "0,50"}, 1, "travel window"},
        {{"--controller", "7", "--axis", "1", "--distance", "100", "--csv", csv}, 1, "Controller not found"},
    };
    for (const auto& b : bad) {
        p.start(bin + "/zqtrace", b.args);
        ASSERT_TRUE(p.waitForFinished(30000));
        // The arguments are added to the message because the cases share this line and would
        // otherwise look alike in a failure.
        EXPECT_EQ(p.exitCode(), b.status) << b.args.join(' ').toStdString();
        EXPECT_TRUE(p.readAllStandardError().contains(b.says)) << b.says;
    }
}

}  // namespace
