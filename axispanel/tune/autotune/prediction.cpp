#include "prediction.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "profile_core.h"
#include "servo_law.h"
#include "trace_run.h"

namespace tune {

std::vector<TraceSample> predictRun(const PlantModel& plant, const TunedGains& gains, const LoopSetting& loop,
                                    const StandardMove& move)
{
    const double h = loop.period;
    const double legSeconds = moveSeconds(move.distance, move.speed, move.acceleration, move.deceleration) + move.holdSeconds;
    const auto total = std::max<std::size_t>(MinimumSamples, std::size_t(std::ceil(2 * legSeconds / h)));
    const std::size_t back = total / 2;

    ServoAxis axis;
    axis.plant = plant;
    axis.loop = coefficients(gains);
    axis.outputLimit = loop.outputLimit;
    // The axis stands at rest against its load, the integral holding it.
    if (axis.loop.ki > 0) {
        const double held = std::clamp((plant.load - axis.loop.bias) / axis.loop.ki, -axis.loop.integralLimit,
                                       axis.loop.integralLimit);
        axis.integral = held;
        axis.output = axis.loop.bias + axis.loop.ki * held;
    }
    // Outputs computed but not yet at the motor.
    std::deque<double> pending(std::size_t(std::max(0, loop.extraDelay)), axis.output);

    zq_profile profile{};
    zq_profile_hold(&profile, 0, 0);
    zq_profile_move_to(&profile, 0, move.distance, move.speed, move.acceleration, move.deceleration);
    std::vector<TraceSample> samples;
    samples.reserve(total);
    double previousActual = 0;
    for (std::size_t k = 1; k <= total; ++k) {
        const double t = double(k) * h;
        if (k == back + 1)
            zq_profile_move_to(&profile, t - h, 0, move.speed, move.acceleration, move.deceleration);
        const double command = zq_profile_position(&profile, t);
        const double velocity = zq_profile_velocity(&profile, t);
        const double acceleration = (zq_profile_velocity(&profile, t + h) - velocity) / h;
        if (!pending.empty()) {
            pending.push_back(axis.output);
            axis.output = pending.front();
            pending.pop_front();
        }
        axis.step(h, command, velocity, acceleration);
        const double actual = axis.position;
        samples.push_back(TraceSample{t - h, command, actual, command - actual, axis.output, velocity, (actual - previousActual) / h,
                                      axis.saturated ? 1 : 0, 0});
        previousActual = actual;
    }
    return samples;
}

Figures runSummary(const std::vector<TraceSample>& samples, double band)
{
    const std::vector<Figures> legs = runFigures(samples, band);
    Figures f;
    if (legs.empty())
        return f;
    f = legs.front();
    double squares = 0;
    for (const Figures& leg : legs) {
        auto worse = [](double& into, double value) {
            if (std::isnan(value) || value > into)
                into = value;
        };
        worse(f.overshootCounts, leg.overshootCounts);
        worse(f.overshootPercent, leg.overshootPercent);
        worse(f.settlingTime, leg.settlingTime);
        worse(f.peakFollowingError, leg.peakFollowingError);
        worse(f.riseTime, leg.riseTime);
        if (!(std::fabs(leg.finalError) <= std::fabs(f.finalError)))
            f.finalError = leg.finalError;
        squares += leg.rmsFollowingError * leg.rmsFollowingError;
    }
    // The legs of a run out and back last equally long.
    f.rmsFollowingError = std::sqrt(squares / double(legs.size()));
    return f;
}

}  // namespace tune
