// A HAL controller against the simulated one, side by side in one run: the
// same machine (four axes, 0 1 2 7) once as the HAL sim machine and once
// simulated. One call each, and the panel's 17-call display tick. Starts its
// own HAL session (needs LinuxCNC; scripts/setup installs it).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "hal_session.h"
#include "library_loader.h"
#include "zq_codes.h"

namespace {

ZqApi api;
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

// A command waits for the servo thread (1 ms period on the sim machine).
void Stop(benchmark::State& state)
{
    const std::int16_t h = handles[state.range(0)];
    for (auto _ : state)
        benchmark::DoNotOptimize(api.ZQStop(h, Axis));
}
BENCHMARK(Stop)->Arg(0)->Arg(1)->Iterations(200);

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
    if (!zq::loadMotionLibrary(api, zq::Binding::ByName, error)) {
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
    for (const char* name : {"GetPositionEx", "GetStatus", "DisplayTick", "Stop"}) {
        std::string onHal = std::string(name) + "/0", simulated = std::string(name) + "/1";
        if (name == std::string("Stop"))
            onHal += "/iterations:200", simulated += "/iterations:200";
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
