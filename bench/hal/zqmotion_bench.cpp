// The work of one servo period of zqmotion (its update function, timed alone
// in the stand-in HAL): the worst case, eight programs with full rings of
// the costliest commands on 16 moving axes and a trace recording in every
// program, beside a typical period, a few axes moving and no commands. The summary after the runs gives the ratio and
// the worst case against the budget of 5 % of a 1 ms period.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "axis_rules.h"
#include "zqmotion_machine.h"

using namespace zqm_test;

namespace {

constexpr int Axes = 16;
constexpr double BudgetNs = 0.05 * 1e6;  // 5 % of 1 ms

// Per period; the median is the figure compared: on a shared machine the
// mean and the maximum also hold the times the thread was preempted.
struct Result {
    double median_ns = 0, mean_ns = 0, max_ns = 0;
    bool through_library = true;
};
std::map<std::string, Result> results;

struct Command {
    int op;
    double arg;
};

// A machine of 16 axes, switched on, with `programs` programs attached.
struct Rig {
    Machine m{"names=m axes=16"};
    std::vector<Program*> programs;

    Rig(int count, int mode)
    {
        m.keep_trace = false;
        for (int i = 0; i < count; ++i)
            programs.push_back(&m.attach());
        m.step();
        for (int n = 1; n <= Axes; ++n) {
            m.post(*programs[0], ZQM_OP_ENABLE, n, 1.0);
            m.post(*programs[0], ZQM_OP_SELECT_MODE, n, mode);
        }
        m.run(2);
    }

    bool all_on() const
    {
        for (auto& a : m.last().axes)
            if (!a.enable)
                return false;
        return true;
    }
};

void record(benchmark::State& state, const std::string& name, std::vector<double>& ns, bool through_library)
{
    Result& r = results[name];
    r = Result{};
    r.through_library = through_library;
    if (!ns.empty()) {
        for (double v : ns)
            r.mean_ns += v / double(ns.size());
        r.max_ns = *std::max_element(ns.begin(), ns.end());
        std::nth_element(ns.begin(), ns.begin() + long(ns.size() / 2), ns.end());
        r.median_ns = ns[ns.size() / 2];
    }
    state.counters["median_ns"] = r.median_ns;
    state.counters["mean_ns"] = r.mean_ns;
    state.counters["max_ns"] = r.max_ns;
}

// Times one period and keeps it.
void timed_step(benchmark::State& state, Machine& m, std::vector<double>& ns)
{
    m.step();
    double t = double(m.update_time().count());
    ns.push_back(t);
    state.SetIterationTime(t * 1e-9);
}

void Typical(benchmark::State& state)
{
    Rig rig(2, ZQ_MODE_VELOCITY);
    for (int n = 1; n <= 3; ++n) {
        rig.m.post(*rig.programs[0], ZQM_OP_SET_DIRECTION, n, n % 2 ? ZQ_DIR_POSITIVE : ZQ_DIR_NEGATIVE);
        rig.m.post(*rig.programs[0], ZQM_OP_START_MOTION, n);
    }
    rig.m.run(10);
    std::vector<double> ns;
    for (auto _ : state)
        timed_step(state, rig.m, ns);
    if (!rig.all_on())
        state.SkipWithError("an axis went off");
    record(state, "typical", ns, true);
}

// Eight programs, each with a full ring of the given commands, cycled over
// the axes; every command is carried out in the period timed.
void FullRings(benchmark::State& state, const char* name, int mode, std::vector<Command> commands, bool through_library)
{
    Rig rig(ZQM_MAX_CLIENTS, mode);
    // Every program traces an axis of its own, read as the library does.
    for (std::size_t p = 0; p < rig.programs.size(); ++p)
        rig.m.post(*rig.programs[p], ZQM_OP_TRACE_ARM, int(p) + 1, 1e9);
    rig.m.step();
    for (int n = 1; n <= Axes; ++n)
        rig.m.post(*rig.programs[0], mode == ZQ_MODE_VELOCITY ? ZQM_OP_START_MOTION : ZQM_OP_MOVE_TO, n, 1e6);
    rig.m.run(10);
    for (Program* p : rig.programs)
        if (rig.m.block().clients[p->slot].trace.state != ZQM_TRACE_RECORDING)
            state.SkipWithError("a trace is not recording");
    std::uint8_t motion[ZQM_MOTION_BYTES], filter[ZQM_FILTER_BYTES];
    servo_records(motion, filter);
    std::vector<double> ns;
    long round = 0;
    for (auto _ : state) {
        std::uint32_t last = 0;
        for (std::size_t p = 0; p < rig.programs.size(); ++p) {
            for (int j = 0; j < ZQM_RING; ++j) {
                const Command& c = commands[std::size_t(j) % commands.size()];
                int axis = int((p * ZQM_RING + std::size_t(j)) % Axes) + 1;
                // Alternating targets: every move is a move over a move.
                double arg = (round + j) % 2 ? c.arg : -c.arg;
                if (c.op == ZQM_OP_SELECT_MODE || c.op == ZQM_OP_SET_SPEED)
                    arg = c.arg;
                last = rig.m.post(*rig.programs[p], c.op, axis, arg, motion, sizeof motion);
            }
        }
        timed_step(state, rig.m, ns);
        for (Program* p : rig.programs) {
            zqm_trace& tr = rig.m.block().clients[p->slot].trace;
            tr.read = tr.written;
        }
        if (last == 0 || !rig.m.result(*rig.programs.back(), last)) {
            state.SkipWithError("commands were left in the rings");
            break;
        }
        ++round;
    }
    record(state, name, ns, through_library);
}

}  // namespace

BENCHMARK(Typical)->UseManualTime()->Unit(benchmark::kNanosecond);
// Through the library: commands a program posts without waiting.
BENCHMARK_CAPTURE(FullRings, move_to, "move_to", ZQ_MODE_POSITION, {{ZQM_OP_MOVE_TO, 50000}}, true)
    ->UseManualTime()->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(FullRings, move_by, "move_by", ZQ_MODE_POSITION, {{ZQM_OP_MOVE_BY, 1000}}, true)
    ->UseManualTime()->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(FullRings, move_then_stop, "move_then_stop", ZQ_MODE_POSITION, {{ZQM_OP_MOVE_TO, 50000}, {ZQM_OP_STOP, 0}}, true)
    ->UseManualTime()->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(FullRings, move_then_abort, "move_then_abort", ZQ_MODE_POSITION, {{ZQM_OP_MOVE_TO, 50000}, {ZQM_OP_ABORT, 0}}, true)
    ->UseManualTime()->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(FullRings, jog_start, "jog_start", ZQ_MODE_VELOCITY, {{ZQM_OP_SET_SPEED, 5e5}, {ZQM_OP_START_MOTION, 0}, {ZQM_OP_SET_SPEED, 1e6}, {ZQM_OP_START_MOTION, 0}}, true)
    ->UseManualTime()->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(FullRings, go_home, "go_home", ZQ_MODE_POSITION, {{ZQM_OP_GO_HOME, 0}}, true)
    ->UseManualTime()->Unit(benchmark::kNanosecond);
// Beyond the library, which waits for each of these before the next: a
// program writing the block itself.
BENCHMARK_CAPTURE(FullRings, set_motion, "set_motion", ZQ_MODE_POSITION, {{ZQM_OP_SET_MOTION, 0}}, false)
    ->UseManualTime()->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(FullRings, reset, "reset", ZQ_MODE_POSITION, {{ZQM_OP_RESET, 0}}, false)
    ->UseManualTime()->Unit(benchmark::kNanosecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    auto typical = results.find("typical");
    std::string worst_name;
    double worst = 0;
    for (auto& [name, r] : results)
        if (name != "typical" && r.through_library && r.median_ns > worst) {
            worst = r.median_ns;
            worst_name = name;
        }
    if (typical == results.end() || worst_name.empty())
        return 0;
    std::printf("\nOne servo period of zqmotion, 16 axes (update function only, median of the periods):\n");
    std::printf("  typical (3 axes jogging, no commands): %.0f ns\n", typical->second.median_ns);
    std::printf("  worst case (8 programs x %d commands, 8 traces recording, %s): %.0f ns (mean %.0f ns, slowest period %.0f ns)\n", ZQM_RING,
                worst_name.c_str(), worst, results[worst_name].mean_ns, results[worst_name].max_ns);
    std::printf("  ratio worst/typical: %.1f\n", worst / typical->second.median_ns);
    std::printf("  worst case against 5 %% of a 1 ms period (%.0f ns): %.1f %% of the period, %s\n", BudgetNs, worst / 1e4,
                worst <= BudgetNs ? "within" : "OVER");
    for (auto& [name, r] : results)
        if (!r.through_library)
            std::printf("  beyond the library (%s rings): %.0f ns, %.1f %% of the period\n", name.c_str(), r.median_ns, r.median_ns / 1e4);
    return 0;
}
