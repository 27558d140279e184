// The automatic tuner measured against the field, on the simulated library
// with the manual clock and each plant from a controllers file. For every
// plant, four sets of gains run the standard move (4000 counts out and back
// at the axis's own rates): the defaults; a relay-feedback test with
// Ziegler-Nichols rules (the baseline); the best of a grid search on the true
// plant (the reference); ours. Prints one table row per plant and gain set,
// then whether every goal held.
//   autotune_bench [--markdown]
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "library_loader.h"
#include "prediction.h"
#include "proposal.h"
#include "servo_law.h"
#include "servo_loop.h"
#include "trace_run.h"
#include "tuner.h"
#include "zq_codes.h"
#include "zqsim_control.h"

namespace {

// Each row of Plants feeds both sides of the comparison: openPlant writes its model to a
// controllers file for the simulated library, while relayZieglerNichols, gridSearch and the
// predictions of the fixed sets use the same model in memory. Fixed gain sets go through
// writeGains and measure; the tuner gets only a handle and finds its gains by its own moves. Both
// routes end in a Result holding measured and predicted figures. Simulated time is moved on by
// Library::advance, so a loop that polls a run must also advance the clock. The goals are judged
// per plant once its rows are printed.
struct Plant {
    const char* name;
    tune::PlantModel model;
    double maxTorque;  // the record's; 100 is the default, 1e6 counts/s^2 of output
};

// The inner braces hold inertia, viscous friction, Coulomb friction and load, with an optional
// fifth value for the encoder step; rows without it take the model's own default. A new row needs
// no other change, since main walks the whole table.
const Plant Plants[] = {
    {"light, low friction", {0.5, 6, 0, 0}, 100},
    {"heavy, low friction", {5, 6, 0, 0}, 100},
    {"light, high friction", {0.5, 60, 0, 0}, 100},
    {"heavy, high friction", {5, 60, 0, 0}, 100},
    {"default motor", {1, 20, 0, 0}, 100},
    {"Coulomb friction", {1, 20, 20000, 0}, 100},
    {"Coulomb friction and load", {2, 40, 10000, 50000}, 100},
    {"output limit bites", {2, 20, 0, 0}, 26},
    {"heavy, load, limit bites", {5, 20, 5000, 30000}, 45},
    {"1-count encoder", {1, 20, 0, 0, 1}, 100},
};

// Shared by the measured runs, the predictions and the tuner's settings. They must stay the same
// for all three, or the figures in a row would describe different moves.
constexpr double Distance = 4000;
constexpr double Band = 10;
// Simulated time passed between two polls, not time spent waiting.
constexpr double PollMs = 50;

struct Library {
    ZqApi api{};
    ZqTraceApi trace{};
    ZQSIM_AdvanceClock_t advance = nullptr;
    ZQSIM_Reload_t reload = nullptr;
    // Hands out pointers to this object's own tables, so the Library must outlive and stay in
    // place for every TraceRun or AutoTuner built from it.
    tune::TestLibrary lib() const { return {&api, &trace}; }
};

// The moves field is the cost of finding the gains, not of measuring them: 0 for the defaults and
// the grid, 1 for the relay test, the tuner's own count for ours. The text in why is printed only
// when failed is set.
struct Result {
    const char* gains;
    int moves = 0;
    bool tripped = false, leftWindow = false, failed = false;
    std::string why;
    tune::Figures measured{}, predicted{};
};

// ---- the baseline: a relay test on the true plant, then Ziegler-Nichols

// The relay switches the output between +-Amplitude around a standing
// setpoint with a hysteresis of Hysteresis counts; its limit cycle gives
// the ultimate gain and period.
constexpr double RelayShare = 0.2;   // of the output limit
constexpr double Hysteresis = 1;     // counts

tune::Gains relayZieglerNichols(const tune::PlantModel& plant, double outputLimit, double period, const tune::Gains& defaults)
{
    const zq_plant m = tune::motor(plant);
    zq_servo_state s{};
    zq_servo_rest(&s, &m, 0);
    zq_servo_gains relay{};
    // The loop gains stay zero, so the output comes from the bias alone and the servo step can
    // serve as a plain relay.
    relay.max_output = outputLimit;
    const double d = RelayShare * outputLimit;
    // The axis starts at rest with zero error, inside the hysteresis where neither branch below
    // changes u. Starting at +d instead of 0 is what sets the oscillation going.
    double u = d;
    std::vector<double> x;
    for (int k = 0; k < 20000; ++k) {
        const double e = 0 - s.feedback;
        // Between the two thresholds u keeps its last value. With 1 count of hysteresis the output
        // stays at +d until the feedback is above 1, then at -d until it is below -1.
        if (e > Hysteresis)
            u = d;
        else if (e < -Hysteresis)
            u = -d;
        relay.bias = u + plant.load;  // the relay centred on the load, as a test at standstill would find it
        zq_servo_step(&s, &relay, &m, period, 1, 0, 0, 0);
        x.push_back(s.feedback);
    }
    // The last half: amplitude and the period from upward zero crossings of the mean-free position.
    const std::size_t from = x.size() / 2;
    double mean = 0, high = -1e300, low = 1e300;
    for (std::size_t k = from; k < x.size(); ++k) {
        mean += x[k] / double(x.size() - from);
        high = std::max(high, x[k]);
        low = std::min(low, x[k]);
    }
    // Sample numbers where the position rises through its mean, one per cycle of the oscillation.
    std::vector<std::size_t> ups;
    for (std::size_t k = from + 1; k < x.size(); ++k)
        if (x[k - 1] < mean && x[k] >= mean)
            ups.push_back(k);
    const double a = (high - low) / 2;
    // Averages over whole cycles: n crossings span n - 1 of them. Crossings at samples 10010,
    // 10060 and 10110 give 100 / 2 = 50 servo periods.
    const double tu = ups.size() > 1 ? double(ups.back() - ups.front()) / double(ups.size() - 1) * period : 0;
    // The describing function of a relay: output amplitude 4d/pi over position amplitude a. With d
    // = 200000 and a = 10 counts, ku is about 25465.
    const double ku = 4 * d / (std::numbers::pi * a);
    // Starting from the defaults keeps the gains that the rules below don't set.
    zq_servo_gains g = tune::loopGains(defaults, outputLimit);
    // The classic PID rules, with integral time tu / 2 and derivative time tu / 8 turned into
    // parallel gains. For ku = 100 and tu = 0.02 s: p = 60, i = 60 / 0.01 = 6000, d = 60 * 0.02 /
    // 8 = 0.15.
    g.p = 0.6 * ku;
    g.i = g.p / (tu / 2);
    g.d = g.p * tu / 8;
    return tune::recordGains(g);
}

// ---- the reference: a grid search on the true plant

// Finer than the tuner's own search, on the true plant, held to the same
// margins (a loop with less is no gain set an engineer would keep).
tune::Gains gridSearch(const tune::PlantModel& plant, const tune::LoopSetting& loop, const tune::StandardMove& move)
{
    // Returned as it stands if no candidate meets the margins and the limits on the move.
    tune::Gains best{};
    double bestRms = INFINITY;
    // Crossovers run from the Nyquist frequency in rad/s down to 10 in steps of 4 %. With a 1 ms
    // period that is 3142, 3021 and so on, 147 values, times 7 * 6 zero placements: 6174 designs.
    for (double w = std::numbers::pi / loop.period; w > 10; w /= 1.04) {
        for (double derivativeZero : {1.5, 2.0, 2.5, 3.0, 4.0, 6.0, 8.0}) {
            for (double integralZero : {1.5, 2.0, 3.0, 4.0, 8.0, 16.0}) {
                const tune::Gains g = tune::loopDesign(plant, loop, {w, derivativeZero, integralZero});
                // Only the verdict of robustMargins is used; designs that fail it are dropped
                // before their move is simulated.
                tune::Margins nominal, worst;
                if (!tune::robustMargins(plant, g, loop, nominal, worst))
                    continue;
                const tune::Figures f = tune::runSummary(tune::predictRun(plant, g, loop, move), Band);
                // A settling time of NaN means the move never settled, so such a design is
                // rejected however small its RMS. The strict comparison keeps the earlier design,
                // the one with the higher crossover, on a tie.
                if (f.overshootCounts <= 3 && !std::isnan(f.settlingTime) && f.rmsFollowingError < bestRms) {
                    bestRms = f.rmsFollowingError;
                    best = g;
                }
            }
        }
    }
    return best;
}

// ---- measuring on the simulated library

void writeGains(const Library& L, std::int16_t h, const tune::Gains& g)
{
    // Each record is read, changed and written back whole, so the fields that the gains don't
    // cover, such as the rates and the torque limit, keep their values.
    MotionConfig m{};
    FilterConfig f{};
    ExtraGains x{};
    L.api.ZQGetMotionConfig(h, 1, &m);
    L.api.ZQGetFilterConfig(h, 1, &f);
    L.trace.ZQX_ReadExtraGains(h, 1, &x);
    m.ProportionalGain = g.proportional;
    f.IntegralGain = g.integral;
    f.IntegrationLimit = g.integrationLimit;
    f.DerivativeGain = g.derivative;
    f.VelocityGain = g.velocity;
    x.AccelerationFeedforward = g.accelerationFeedforward;
    x.Bias = g.bias;
    L.api.ZQSetMotionConfig(h, 1, &m);
    L.api.ZQSetFilterConfig(h, 1, &f);
    L.trace.ZQX_SetExtraGains(h, 1, &x);
}

bool inError(const Library& L, std::int16_t h)
{
    return L.api.ZQDecodeStatus(h, L.api.ZQGetStatus(h, 1), zq::SelAxisError) == 1;
}

// The standard move with the gains in place, inside a guard of the travel window.
void measure(const Library& L, std::int16_t h, Result& r)
{
    L.advance(1000);  // settles with the gains
    // The move spans 0 to 4000, so the window of -2000 to 6000 leaves half a move of room on both
    // sides. The run gets the same limits below.
    const TestGuard guard{-Distance / 2, Distance * 1.5, 0, 0, 0};
    L.trace.ZQX_TestBegin(h, 1, &guard);
    tune::TraceRun run(L.lib(), h);
    tune::TestSettings t;
    t.distance = Distance;
    t.band = Band;
    t.holdSeconds = 0.3;
    t.travelMin = guard.Min;
    t.travelMax = guard.Max;
    if (!run.start(t)) {
        r.failed = true;
        r.why = run.message();
    }
    while (run.poll())
        L.advance(PollMs);
    // The guard is asked for its event before ZQX_TestEnd closes it.
    const std::int16_t event = L.trace.ZQX_TestCheck(h, 1);
    r.leftWindow = event == TestWindowCode;
    r.tripped = inError(L, h);
    // A failure to start has already stored its message, which must not be overwritten here.
    if (run.state() != tune::TraceRun::State::Finished && !r.failed) {
        r.failed = true;
        r.why = run.message();
    }
    L.trace.ZQX_TestEnd(h, 1);
    r.measured = tune::runSummary(run.record().samples, Band);
}

std::int16_t openPlant(const Library& L, const Plant& p, const std::string& path)
{
    // The stream is a temporary, destroyed at the end of this statement, so the file is written
    // out and closed before the reload reads it.
    std::ofstream(path, std::ios::binary) << "[controller 1]\naxes = servo:0\n[controller 1 axis 1]\ninertia = " << p.model.inertia
                                          << "\nviscous_friction = " << p.model.viscous << "\ncoulomb_friction = " << p.model.coulomb
                                          << "\nload = " << p.model.load << "\nencoder_resolution = " << p.model.encoderStep << "\n";
    setenv("ZQSIM_CONFIG", path.c_str(), 1);
    L.reload();
    const std::int16_t h = L.api.ZQOpen(1, zq::OpenMode, "");
    MotionConfig m{};
    L.api.ZQGetMotionConfig(h, 1, &m);
    // The torque limit is not part of the plant's file, so it goes in through the motion record,
    // before the axis is switched on.
    m.MaxTorque = p.maxTorque;
    L.api.ZQSetMotionConfig(h, 1, &m);
    L.api.ZQEnableAxis(h, 1, 1);
    L.advance(500);
    return h;
}

std::string cell(double v, const char* format = "%.3g")
{
    if (std::isnan(v))
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool markdown = argc > 1 && std::strcmp(argv[1], "--markdown") == 0;
    Library L;
    std::string error;
    // The extension must come from the same library as the API, since both act on the same
    // handles.
    if (!zq::loadMotionLibrary(L.api, zq::Binding::ByName, error) || !zq::loadTraceExtension(L.trace, zq::motionLibraryPath()) ||
        !L.trace.tuning()) {
        std::fprintf(stderr, "no simulated library with the tuning extension: %s\n", error.c_str());
        return 1;
    }
    const std::string lib = zq::motionLibraryPath();
    auto manual = reinterpret_cast<ZQSIM_UseManualClock_t>(zq::findSymbol(lib, "ZQSIM_UseManualClock"));
    L.advance = reinterpret_cast<ZQSIM_AdvanceClock_t>(zq::findSymbol(lib, "ZQSIM_AdvanceClock"));
    L.reload = reinterpret_cast<ZQSIM_Reload_t>(zq::findSymbol(lib, "ZQSIM_Reload"));
    if (!manual || !L.advance || !L.reload)
        return 1;
    manual(1);
    const std::string path = "/tmp/autotune_bench_" + std::to_string(getpid()) + ".ini";

    // The markdown header contains no conversions; printf then ignores the column names passed
    // after it.
    std::printf(markdown ? "| plant | gains | moves | trips | exits | overshoot (counts) | peak ferror | RMS ferror | settling (ms) | predicted RMS |\n"
                           "| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |\n"
                         : "%-28s %-14s %5s %5s %5s %10s %10s %10s %9s %10s\n",
                "plant", "gains", "moves", "trips", "exits", "overshoot", "peak fe", "RMS fe", "settle ms", "pred RMS");
    int goalsMissed = 0;
    std::vector<std::string> misses, identified;
    for (const Plant& p : Plants) {
        // Opened first to read the gains and rates the library gives a fresh axis.
        std::int16_t h = openPlant(L, p, path);
        MotionConfig motion{};
        FilterConfig filter{};
        L.api.ZQGetMotionConfig(h, 1, &motion);
        L.api.ZQGetFilterConfig(h, 1, &filter);
        const tune::Gains defaults{motion.ProportionalGain, filter.IntegralGain, filter.IntegrationLimit, filter.DerivativeGain,
                                        filter.VelocityGain, 0, 0};
        tune::LoopSetting loop;
        loop.outputLimit = tune::outputLimit(motion.MaxTorque);
        const tune::StandardMove move{Distance, motion.MaxVelocity / 100, motion.Acceleration / 100, motion.Deceleration / 100, 0.3};

        std::vector<Result> results;
        // Reopens the plant for each gain set, so that none inherits the position, integrator or
        // gains of the one before. The prediction here uses the true model, while the tuner's
        // comes from what it identified.
        auto fixed = [&](const char* name, const tune::Gains& g, int moves) {
            h = openPlant(L, p, path);
            Result r;
            r.gains = name;
            r.moves = moves;
            writeGains(L, h, g);
            measure(L, h, r);
            r.predicted = tune::runSummary(tune::predictRun(p.model, g, loop, move), Band);
            L.api.ZQClose(h);
            results.push_back(r);
        };
        // The order matters: the goals below find the relay at results[1] and the grid at
        // results[2].
        fixed("default", defaults, 0);
        fixed("relay/ZN", relayZieglerNichols(p.model, loop.outputLimit, loop.period, defaults), 1);
        fixed("grid (true)", gridSearch(p.model, loop, move), 0);

        h = openPlant(L, p, path);
        Result ours;
        ours.gains = "ours";
        tune::AutoTuner tuner(L.lib(), h);
        tune::AutoTuneSettings settings;
        settings.distance = Distance;
        settings.band = Band;
        bool ok = tuner.start(settings);
        while (tuner.poll())
            L.advance(PollMs);
        // The short circuit lets apply() run only after a start that succeeded and a proposal that
        // was reached. The second polling loop then carries the verification to its end.
        ok = ok && tuner.state() == tune::AutoTuner::State::Proposed && tuner.apply();
        while (tuner.poll())
            L.advance(PollMs);
        ours.moves = tuner.moves();
        ours.tripped = tuner.tripped() || inError(L, h);
        ours.leftWindow = tuner.leftWindow();
        ours.failed = !ok || tuner.state() != tune::AutoTuner::State::Verified;
        ours.why = tuner.message();
        ours.measured = tuner.measuredFigures();
        ours.predicted = tuner.predictedFigures();
        const tune::Identification& id = tuner.identification();
        identified.push_back(std::string(p.name) + ": inertia " + cell(id.model.inertia, "%.4g") + ", viscous " +
                             cell(id.model.viscous, "%.4g") + ", Coulomb " + cell(id.model.coulomb, "%.4g") + ", load " +
                             cell(id.model.load, "%.4g") + ", R^2 " + cell(id.fit, "%.6f") + "; crossover " +
                             cell(tuner.proposal().crossover, "%.0f") + " rad/s, phase margin " +
                             cell(tuner.proposal().worst.phase, "%.0f") + " deg, gain margin " +
                             cell(tuner.proposal().worst.gain, "%.1f") + " dB");
        L.api.ZQClose(h);
        results.push_back(ours);

        for (const Result& r : results) {
            const tune::Figures& f = r.measured;
            std::printf(markdown ? "| %s | %s | %d | %d | %d | %s | %s | %s | %s | %s |\n" : "%-28s %-14s %5d %5d %5d %10s %10s %10s %9s %10s\n", p.name,
                        r.gains, r.moves, int(r.tripped), int(r.leftWindow), cell(f.overshootCounts).c_str(),
                        cell(f.peakFollowingError).c_str(), cell(f.rmsFollowingError).c_str(),
                        cell(f.settlingTime * 1000, "%.0f").c_str(), cell(r.predicted.rmsFollowingError).c_str());
            if (r.failed && !markdown)
                std::printf("    (%s)\n", r.why.c_str());
        }
        const Result& relay = results[1];
        const Result& grid = results[2];
        // Conditions are written as !(a <= b) so that a NaN figure counts as a miss.
        auto miss = [&](bool bad, const std::string& what) {
            if (bad) {
                ++goalsMissed;
                misses.push_back(std::string(p.name) + ": " + what);
            }
        };
        const tune::Figures& m = ours.measured;
        miss(ours.failed, "not verified: " + ours.why);
        miss(ours.moves > 5, "more than 5 moves");
        miss(ours.tripped || ours.leftWindow, "tripped or left the window");
        // For 4000 counts this allows max(3, 80) = 80 counts.
        miss(!(m.overshootCounts <= std::max(3.0, 0.02 * Distance)), "overshoot");
        miss(!(m.rmsFollowingError <= 1.25 * grid.measured.rmsFollowingError), "RMS not within 25 % of the grid's");
        // A relay loop that tripped or failed has no RMS worth beating, so the goal is waived.
        miss(!(m.rmsFollowingError < relay.measured.rmsFollowingError) && !relay.tripped && !relay.failed, "RMS not better than relay/ZN");
        miss(!(std::fabs(ours.predicted.rmsFollowingError - m.rmsFollowingError) <= 0.3 * m.rmsFollowingError),
             "predicted RMS not within 30 % of measured");
    }
    std::remove(path.c_str());
    std::printf("\nIdentified (true plants above):\n");
    for (const std::string& m : identified)
        std::printf("%s%s\n", markdown ? "- " : "", m.c_str());
    for (const std::string& m : misses)
        std::printf("missed: %s\n", m.c_str());
    std::printf("goals missed: %d\n", goalsMissed);
    // Exit code 2 means missed goals; 1 is kept for a setup that could not run.
    return goalsMissed == 0 ? 0 : 2;
}
