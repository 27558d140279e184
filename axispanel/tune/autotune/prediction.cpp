/*
 * Simulates the standard test move out and back on a plant model and reduces samples to one set of
 * figures. predictRun starts the axis at rest, then for each servo sample reads the profile,
 * applies the output delay, steps the servo law and records a TraceSample. Its samples have the
 * form of a captured trace, so runSummary can judge predicted and measured moves alike.
 */
#include "prediction.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "profile_core.h"
#include "servo_law.h"
#include "servo_loop.h"
#include "trace_run.h"

namespace tune {

std::vector<TraceSample> predictRun(const PlantModel& plant, const Gains& gains, const LoopSetting& loop,
                                    const StandardMove& move)
{
    const double h = loop.period;
    const double legSeconds = moveSeconds(move.distance, move.speed, move.acceleration, move.deceleration) + move.holdSeconds;
    // Two legs, rounded up: a leg of 1 s at a period of 0.5 ms gives 4000 samples and the return
    // at sample 2000, unless MinimumSamples is larger.
    const auto total = std::max<std::size_t>(MinimumSamples, std::size_t(std::ceil(2 * legSeconds / h)));
    const std::size_t back = total / 2;

    const zq_servo_gains g = loopGains(gains, loop.outputLimit);
    const zq_plant m = motor(plant);
    zq_servo_state axis{};
    zq_servo_rest(&axis, &m, 0);
    // The axis stands at rest against its load, the integral holding it.
    if (g.i > 0) {
        // With load 500, bias 300 and i 40 the integral starts at 5, so the output 300 + 40 * 5
        // equals the load. The clamp can leave it short of that. Without integral gain there is
        // nothing to divide by.
        axis.integral = std::clamp((plant.load - g.bias) / g.i, -g.integration_limit, g.integration_limit);
        axis.output = g.bias + g.i * axis.integral;
    }
    // Outputs computed but not yet at the motor.
    std::deque<double> pending(std::size_t(std::max(0, loop.extraDelay)), axis.output);

    zq_profile profile{};
    zq_profile_hold(&profile, 0, 0);
    zq_profile_move_to(&profile, 0, move.distance, move.speed, move.acceleration, move.deceleration);
    std::vector<TraceSample> samples;
    samples.reserve(total);
    // As a trace shows it: the first sample where the move is commanded, the
    // command the loop regulated each reading against.
    auto take = [&](double t, double command) {
        TraceSample s{};
        s.Time = t;
        s.Command = command;
        s.Actual = axis.feedback;
        s.FollowingError = command - axis.feedback;
        s.Output = axis.output;
        s.Velocity = zq_profile_velocity(&profile, t);
        s.ActualVelocity = axis.measured_velocity;
        s.Saturated = axis.saturated;
        samples.push_back(s);
    };
    take(0, 0);
    for (std::size_t k = 1; k < total; ++k) {
        const double t = double(k) * h;
        if (k == back)
            zq_profile_move_to(&profile, t - h, 0, move.speed, move.acceleration, move.deceleration);
        const double command = zq_profile_position(&profile, t);
        // The queue keeps its length: with extraDelay 2, step k starts from the output step k-3
        // left, not step k-1. This must come before the step.
        if (!pending.empty()) {
            pending.push_back(axis.output);
            axis.output = pending.front();
            pending.pop_front();
        }
        zq_servo_step(&axis, &g, &m, h, 1, command, zq_profile_velocity(&profile, t), zq_profile_acceleration(&profile, t));
        take(t, command);
    }
    return samples;
}

Figures runSummary(const std::vector<TraceSample>& samples, double band)
{
    const std::vector<Figures> legs = runFigures(samples, band, false);
    Figures f;
    if (legs.empty())
        return f;
    f = legs.front();
    double squares = 0;
    for (const Figures& leg : legs) {
        // NaN counts as worst and sticks, as no later value compares greater than it.
        auto worse = [](double& into, double value) {
            if (std::isnan(value) || value > into)
                into = value;
        };
        worse(f.overshootCounts, leg.overshootCounts);
        worse(f.overshootPercent, leg.overshootPercent);
        worse(f.settlingTime, leg.settlingTime);
        worse(f.peakFollowingError, leg.peakFollowingError);
        worse(f.riseTime, leg.riseTime);
        worse(f.saturatedPercent, leg.saturatedPercent);
        worse(f.standstillReversals, leg.standstillReversals);
        // Compared by size but kept with its sign: 2 and -5 give -5.
        if (!(std::fabs(leg.finalError) <= std::fabs(f.finalError)))
            f.finalError = leg.finalError;
        // Mean squares are averaged, not the RMS values: legs of 3 and 4 give sqrt(12.5), about
        // 3.54.
        squares += leg.rmsFollowingError * leg.rmsFollowingError;
    }
    // The legs of a run out and back last equally long.
    f.rmsFollowingError = std::sqrt(squares / double(legs.size()));
    return f;
}

}  // namespace tune
