// One Display tick against the bare cost of its 17 library calls, both
// against the simulated controller (manual clock, axis on and standing).
// Prints the ratio tick / bare calls at the end. Then the Tune window's
// redraw of a 4000-sample run (with the previous run drawn faintly) against
// the same tick and against the tick's 100 ms period.
#include <QApplication>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "library_loader.h"
#include "program_start.h"
#include "tune_window.h"
#include "prompt.h"
#include "zq_codes.h"
#include "zqsim_control.h"

namespace {

// Times three things on one shared panel: the plain library calls, a display tick and a redraw of
// the Tune window. The benchmark functions take nothing but their State, so the panel lives in
// globals that main fills before running them. RatioReporter collects the times as they are
// reported, and main divides them afterwards. The clock is advanced only while the two runs are
// recorded, so the timed code works on a standing axis.
panel::PanelState g_state;
panel::PanelForms g_forms;

void bareCalls(benchmark::State& s)
{
    const ZqApi& api = g_state.api;
    const std::int16_t h = g_state.ControllerHandle, axis = g_state.axis();
    // Nine lamps decoded here, two more status bits below, and six calls that read values make the
    // 17. Keep this in step with the tick's own calls, or the ratio loses its meaning.
    const std::int16_t selectors[] = {1, 3, 4, 23, 22, 7, 15, 17, 13};
    for (auto _ : s) {
        double v = 0;
        api.ZQGetPositionEx(h, axis, &v);
        api.ZQGetOptimalEx(h, axis, &v);
        api.ZQGetTargetEx(h, axis, &v);
        api.ZQGetFollowingError(h, axis, &v);
        std::uint32_t status = api.ZQGetStatus(h, axis);
        int lit = 0;
        for (std::int16_t selector : selectors)
            lit += api.ZQDecodeStatus(h, status, selector);
        std::int16_t phase = 0;
        api.ZQGetServoOutputPhase(h, axis, &phase);
        lit += api.ZQDecodeStatus(h, status, zq::SelAxisOn) + api.ZQDecodeStatus(h, status, zq::SelAxisError);
        // Without these the compiler could drop results that nothing reads.
        benchmark::DoNotOptimize(v);
        benchmark::DoNotOptimize(lit);
    }
}
BENCHMARK(bareCalls);

void displayTick(benchmark::State& s)
{
    for (auto _ : s)
        g_forms.Main->DisplayTimerTick();
}
BENCHMARK(displayTick);

// A widget, so it can be created only after the QApplication and must be gone before it; main does
// both explicitly.
std::unique_ptr<panel::TTuneWindow> g_tune;

void tuneRedraw(benchmark::State& s)
{
    for (auto _ : s)
        g_tune->drawRuns();
}
BENCHMARK(tuneRedraw);

// A real 4000-sample run of axis 1, taken on the manual clock.
tune::RunRecord traceRun(ZQSIM_AdvanceClock_t advance)
{
    tune::TestLibrary lib{&g_state.api, &g_state.trace};
    tune::TraceRun run(lib, g_state.ControllerHandle);
    tune::TestSettings settings;
    settings.distance = 2000;
    if (!run.start(settings))
        std::fprintf(stderr, "%s\n", run.message().c_str());
    while (run.poll())
        advance(50);
    return run.record();
}

// Prints as the console reporter does and keeps the times by function name for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // With repetitions the mean stands for the benchmark.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "mean")
                perIteration[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> perIteration;
};

}  // namespace

int main(int argc, char** argv)
{
    // The platform must be chosen before the QApplication is built; a value already set by the
    // user wins.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    std::string error;
    if (!zq::loadMotionLibrary(g_state.api, zq::Binding::ByName, error) ||
        !zq::loadDialogLibrary(g_state.dlg, zq::Binding::ByName, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    auto manual = reinterpret_cast<ZQSIM_UseManualClock_t>(zq::findSymbol(zq::motionLibraryPath(), "ZQSIM_UseManualClock"));
    if (manual)
        manual(1);
    int status = 0;
    if (!panel::createForms(g_state, g_forms, status))
        return 1;
    // With the panel's own timer stopped, ticks come only from the benchmark and can't disturb the
    // other timings.
    g_forms.Main->Display->stop();
    g_forms.Main->show();
    g_state.api.ZQEnableAxis(g_state.ControllerHandle, g_state.axis(), 1);

    zq::loadTraceExtension(g_state.trace, zq::motionLibraryPath());
    auto advance = reinterpret_cast<ZQSIM_AdvanceClock_t>(zq::findSymbol(zq::motionLibraryPath(), "ZQSIM_AdvanceClock"));
    if (!g_state.trace.available() || !advance)
        return 1;
    g_tune = std::make_unique<panel::TTuneWindow>(g_state);
    g_tune->open();
    // Two runs are needed: showing the second makes the first the previous run, so the redraw has
    // both curves to draw.
    const tune::RunRecord previous = traceRun(advance);
    g_tune->showRun(previous);
    g_tune->showRun(traceRun(advance));
    std::printf("Tune window: runs of %zu samples\n", previous.samples.size());

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto bare = reporter.perIteration.find("bareCalls");
    auto tick = reporter.perIteration.find("displayTick");
    // A benchmark filter on the command line can leave either one out, so both are looked up
    // before dividing.
    if (bare != reporter.perIteration.end() && tick != reporter.perIteration.end() && bare->second > 0)
        std::printf("ratio displayTick / bareCalls = %.2f\n", tick->second / bare->second);
    auto redraw = reporter.perIteration.find("tuneRedraw");
    // Needs the tick's time as well, even for the line on the display period. A redraw of 500000
    // ns gives 500000 / 1e8 = 0.005 there.
    if (redraw != reporter.perIteration.end() && tick != reporter.perIteration.end() && tick->second > 0) {
        std::printf("ratio tuneRedraw / displayTick = %.1f\n", redraw->second / tick->second);
        // Reported times are in ns: a tick's period is 1e8.
        std::printf("ratio tuneRedraw / 100 ms display period = %.4f\n", redraw->second / 1e8);
    }
    // Both globals would outlive the QApplication, a local of main, so their widgets are destroyed
    // here, the Tune window before the forms.
    g_tune.reset();
    g_forms = panel::PanelForms{};
    return 0;
}
