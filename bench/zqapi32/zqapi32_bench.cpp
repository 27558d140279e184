// Cost of the simulated library: one status read through the loaded library
// against a plain call, and one simulated second of 16 moving axes against
// real time. Ratios are printed after the runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "library_loader.h"
#include "zq_codes.h"
#include "zqsim_control.h"
#include "zqtrace.h"

namespace {

ZqApi api;
ZqTraceApi trace;
ZQSIM_UseManualClock_t useManualClock;
ZQSIM_AdvanceClock_t advanceClock;
ZQSIM_Reload_t reload;

bool load()
{
    std::string error;
    if (!zq::loadMotionLibrary(api, zq::Binding::ByName, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    std::string path = zq::motionLibraryPath();
    useManualClock = reinterpret_cast<ZQSIM_UseManualClock_t>(zq::findSymbol(path, "ZQSIM_UseManualClock"));
    advanceClock = reinterpret_cast<ZQSIM_AdvanceClock_t>(zq::findSymbol(path, "ZQSIM_AdvanceClock"));
    reload = reinterpret_cast<ZQSIM_Reload_t>(zq::findSymbol(path, "ZQSIM_Reload"));
    return useManualClock && advanceClock && reload && zq::loadTraceExtension(trace, path);
}

// The baseline: a call the compiler cannot see through or drop.
__attribute__((noinline)) std::uint32_t plainStatus(std::int16_t handle, std::int16_t axis)
{
    benchmark::ClobberMemory();
    return std::uint32_t(handle) << 8 | std::uint32_t(axis);
}

void BM_PlainCall(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(plainStatus(1, 2));
}
BENCHMARK(BM_PlainCall);

std::int16_t openController(std::int16_t id)
{
    useManualClock(1);
    reload();
    return api.ZQOpen(id, zq::OpenMode, "");
}

void BM_GetStatus(benchmark::State& state)
{
    std::int16_t h = openController(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(api.ZQGetStatus(h, 2));
}
BENCHMARK(BM_GetStatus);

void BM_GetPositionEx(benchmark::State& state)
{
    std::int16_t h = openController(0);
    double position = 0;
    for (auto _ : state) {
        api.ZQGetPositionEx(h, 1, &position);
        benchmark::DoNotOptimize(position);
    }
}
BENCHMARK(BM_GetPositionEx);

// Controller 3: 16 axes, each on and moving back and forth, stepped 1 ms at
// a time for one simulated second per iteration. The trace's states beside
// the baseline (no trace operation ever called): a capture that is not
// running (armed once and cancelled, as the Tune window leaves it) must cost
// nothing; one recording costs what its samples cost.
enum class Trace { Never, Idle, Recording };

void sixteenAxes(benchmark::State& state, Trace kind)
{
    std::int16_t h = openController(3);
    for (std::int16_t axis = 1; axis <= 16; ++axis)
        api.ZQEnableAxis(h, axis, 1);
    if (kind == Trace::Idle) {
        trace.ZQX_TraceArm(h, 1, 100);
        trace.ZQX_TraceCancel(h);
    }
    double sign = 1;
    for (auto _ : state) {
        if (kind == Trace::Recording) {
            state.PauseTiming();
            trace.ZQX_TraceArm(h, 1, 2000);
            state.ResumeTiming();
        }
        for (std::int16_t axis = 1; axis <= 16; ++axis)
            api.ZQMoveRelative(h, axis, sign * 4000);
        sign = -sign;
        for (int ms = 0; ms < 1000; ++ms)
            advanceClock(1);
    }
}

void BM_SixteenAxesOneSecond(benchmark::State& state) { sixteenAxes(state, Trace::Never); }
BENCHMARK(BM_SixteenAxesOneSecond)->Unit(benchmark::kMillisecond);
void BM_SixteenAxesIdleCapture(benchmark::State& state) { sixteenAxes(state, Trace::Idle); }
BENCHMARK(BM_SixteenAxesIdleCapture)->Unit(benchmark::kMillisecond);
void BM_SixteenAxesRecording(benchmark::State& state) { sixteenAxes(state, Trace::Recording); }
BENCHMARK(BM_SixteenAxesRecording)->Unit(benchmark::kMillisecond);

// A call with a capture not running, against BM_GetStatus.
void BM_GetStatusIdleCapture(benchmark::State& state)
{
    std::int16_t h = openController(0);
    trace.ZQX_TraceArm(h, 1, 100);
    trace.ZQX_TraceCancel(h);
    for (auto _ : state)
        benchmark::DoNotOptimize(api.ZQGetStatus(h, 2));
}
BENCHMARK(BM_GetStatusIdleCapture);

// Keeps every run's time per iteration (ns) for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> nsPerIteration;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                nsPerIteration[r.benchmark_name()] = r.real_accumulated_time * 1e9 / double(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (!load())
        return 1;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.nsPerIteration;
    auto ratio = [&](const char* what, const char* run, const char* baseline, double baselineNs) {
        if (t.count(run) && baselineNs > 0)
            std::printf("ratio %-50s %10.4g  (%s vs %s)\n", what, t[run] / baselineNs, run, baseline);
    };
    double plain = t.count("BM_PlainCall") ? t["BM_PlainCall"] : 0;
    ratio("ZQGetStatus through the library / plain call", "BM_GetStatus", "BM_PlainCall", plain);
    ratio("ZQGetPositionEx through the library / plain call", "BM_GetPositionEx", "BM_PlainCall", plain);
    ratio("16 axes: wall time / simulated time", "BM_SixteenAxesOneSecond", "1 s", 1e9);
    // Goal: a capture that is not running costs nothing (ratios of 1).
    ratio("ZQGetStatus, idle capture / never traced", "BM_GetStatusIdleCapture", "BM_GetStatus", t["BM_GetStatus"]);
    ratio("16 axes, idle capture / never traced", "BM_SixteenAxesIdleCapture", "BM_SixteenAxesOneSecond",
          t["BM_SixteenAxesOneSecond"]);
    ratio("16 axes, one axis recording / never traced", "BM_SixteenAxesRecording", "BM_SixteenAxesOneSecond",
          t["BM_SixteenAxesOneSecond"]);
    benchmark::Shutdown();
    return 0;
}
