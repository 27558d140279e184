// A HAL controller against the simulated one, side by side in one run: the
// same machine (four axes, 0 1 2 7) once as the HAL sim machine and once
// simulated. One call each, and the panel's 17-call display tick. Starts its
// own HAL session (needs LinuxCNC; scripts/setup installs it).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "hal_session.h"
#include "library_loader.h"
#include "zq_codes.h"

namespace {

ZqApi api;
ZqApi jog;  // bound by ordinal, as stickjog binds: ZQSetSpeed has no name binding
std::int16_t handles[2];  // 0: HAL, 1: simulated
constexpr std::int16_t Axis = 2;

void GetPositionEx(benchmark::State& state)
{
    const std::int16_t h = handles[state.range(0)];
    double position = 0;
    for (auto _ : state) {
        api.ZQGetPositionEx(h, Axis, &position);
        benchmark::DoNotOptimize(position);
    }
}
BENCHMARK(GetPositionEx)->Arg(0)->Arg(1);

void GetStatus(benchmark::State& state)
{
    const std::int16_t h = handles[state.range(0)];
    for (auto _ : state)
        benchmark::DoNotOptimize(api.ZQGetStatus(h, Axis));
}
BENCHMARK(GetStatus)->Arg(0)->Arg(1);

// The library calls of one axispanel Display tick.
void DisplayTick(benchmark::State& state)
{
    const std::int16_t h = handles[state.range(0)];
    const std::int16_t selectors[] = {1, 3, 4, 23, 22, 7, 15, 17, 13, 1, 7};
    for (auto _ : state) {
        double v = 0;
        api.ZQGetPositionEx(h, Axis, &v);
        api.ZQGetOptimalEx(h, Axis, &v);
        api.ZQGetTargetEx(h, Axis, &v);
        api.ZQGetFollowingError(h, Axis, &v);
        std::uint32_t status = api.ZQGetStatus(h, Axis);
        int lit = 0;
        for (std::int16_t selector : selectors)
            lit += api.ZQDecodeStatus(h, status, selector);
        std::int16_t phase = 0;
        api.ZQGetServoOutputPhase(h, Axis, &phase);
        benchmark::DoNotOptimize(v);
        benchmark::DoNotOptimize(lit);
    }
}
BENCHMARK(DisplayTick)->Arg(0)->Arg(1);

// Commands do not wait for the servo thread, which takes them once a period
// (1 ms on the sim machine). A program gives a few commands per period, not
// thousands: every Batch commands the benchmark pauses until they are taken,
// so that the ring of waiting commands never fills. The same for both.
constexpr int Batch = 32;
constexpr int Calls = 200 * Batch;

template <typename F>
void commands(benchmark::State& state, F&& command)
{
    const std::int16_t h = handles[state.range(0)];
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(command(h, n));
        if (++n % Batch == 0) {
            state.PauseTiming();
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            state.ResumeTiming();
        }
    }
}

void Stop(benchmark::State& state) { commands(state, [](std::int16_t h, int) { return api.ZQStop(h, Axis); }); }
BENCHMARK(Stop)->Arg(0)->Arg(1)->Iterations(Calls);

void SetSpeed(benchmark::State& state)
{
    commands(state, [](std::int16_t h, int n) { return jog.ZQSetSpeed(h, Axis, 100000.0 + n % 2); });
}
BENCHMARK(SetSpeed)->Arg(0)->Arg(1)->Iterations(Calls);

// Back and forth by one count, so that the axis stays where it is.
void MoveRelative(benchmark::State& state)
{
    commands(state, [](std::int16_t h, int n) { return api.ZQMoveRelative(h, Axis, n % 2 ? -1.0 : 1.0); });
}
BENCHMARK(MoveRelative)->Arg(0)->Arg(1)->Iterations(Calls);

// A command and the reading a program makes right after it.
void MoveAndIsStopped(benchmark::State& state)
{
    commands(state, [](std::int16_t h, int n) {
        api.ZQMoveRelative(h, Axis, n % 2 ? -1.0 : 1.0);
        return api.ZQIsStopped(h, Axis, 0.0);
    });
}
BENCHMARK(MoveAndIsStopped)->Arg(0)->Arg(1)->Iterations(Calls);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                ns[r.benchmark_name()] = r.real_accumulated_time * 1e9 / double(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    zqtest::HalSession hal;
    if (!hal.ok()) {
        std::fprintf(stderr, "HAL did not start: %s\n", hal.error().c_str());
        return 1;
    }
    const std::string config = "/tmp/zqapi32_hal_bench.ini";
    std::ofstream(config) << "[controller 0]\nhal = sim\naxes = 0, 1, 2, 7\n[controller 1]\naxes = 0, 1, 2, 7\n";
    setenv("ZQSIM_CONFIG", config.c_str(), 1);
    std::string error;
    if (!zq::loadMotionLibrary(api, zq::Binding::ByName, error) || !zq::loadMotionLibrary(jog, zq::Binding::ByOrdinal, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    for (int i = 0; i < 2; ++i) {
        handles[i] = api.ZQOpen(std::int16_t(i), zq::OpenMode, "");
        if (handles[i] <= 0) {
            std::fprintf(stderr, "controller %d did not open: %d\n", i, handles[i]);
            return 1;
        }
        api.ZQEnableAxis(handles[i], Axis, 1);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.ns;
    for (const char* name : {"GetPositionEx", "GetStatus", "DisplayTick", "Stop", "SetSpeed", "MoveRelative", "MoveAndIsStopped"}) {
        std::string onHal = std::string(name) + "/0", simulated = std::string(name) + "/1";
        if (t.count(onHal) == 0) {
            onHal += "/iterations:" + std::to_string(Calls);
            simulated += "/iterations:" + std::to_string(Calls);
        }
        if (t.count(onHal) && t.count(simulated) && t[simulated] > 0)
            std::printf("ratio %-14s HAL / simulated %8.3g  (%.0f ns vs %.0f ns)\n", name, t[onHal] / t[simulated], t[onHal],
                        t[simulated]);
    }
    for (int i = 0; i < 2; ++i)
        api.ZQClose(handles[i]);
    benchmark::Shutdown();
    std::remove(config.c_str());
    return 0;
}
