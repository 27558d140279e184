#include "identification.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace tune {

namespace {

constexpr std::size_t Half = 32;           // samples in each of a row's two spans
constexpr std::size_t MinimumRows = 40;
constexpr double MinimumTravel = 50;       // counts
constexpr double MovingShare = 0.02;       // of the peak speed: below it the axis may stick
constexpr double MaximumSaturated = 0.2;
constexpr double MinimumFit = 0.9;
constexpr double MaximumInertiaSpread = 0.05;

// The regressors (acceleration, velocity, direction, 1), the output, and the
// instruments: the same quantities of the command, which no encoder step or
// noise touches.
struct Row {
    std::array<double, 4> x;
    double y;
    std::array<double, 4> z;
};
using Matrix = std::array<std::array<double, 4>, 4>;

std::string percent(double share)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f %%", 100 * share);
    return text;
}

// Solves a 4x4 system in place; false when it is singular for its scale.
bool solve(Matrix a, std::array<double, 4> b, std::array<double, 4>& x)
{
    double scale = 0;
    for (const auto& r : a)
        for (double v : r)
            scale = std::max(scale, std::fabs(v));
    for (int c = 0; c < 4; ++c) {
        int p = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c]))
                p = r;
        if (!(std::fabs(a[p][c]) > 1e-12 * scale))
            return false;
        std::swap(a[p], a[c]);
        std::swap(b[p], b[c]);
        for (int r = 0; r < 4; ++r) {
            if (r == c)
                continue;
            const double f = a[r][c] / a[c][c];
            for (int k = c; k < 4; ++k)
                a[r][k] -= f * a[c][k];
            b[r] -= f * b[c];
        }
    }
    for (int c = 0; c < 4; ++c)
        x[c] = b[c] / a[c][c];
    return true;
}

// The step every reading is a whole number of, from the first: an encoder's
// resolution (0 when the readings are finer than a thousandth of a count).
double encoderStep(const std::vector<std::vector<TraceSample>>& runs)
{
    double step = INFINITY;
    for (const auto& run : runs)
        for (std::size_t k = 1; k < run.size(); ++k)
            if (const double d = std::fabs(run[k].Actual - run[k - 1].Actual); d > 1e-3)
                step = std::min(step, d);
    if (!std::isfinite(step))
        return 0;
    for (const auto& run : runs)
        for (const TraceSample& s : run) {
            const double steps = (s.Actual - run.front().Actual) / step;
            if (std::fabs(steps - std::round(steps)) > 1e-6)
                return 0;
        }
    return step;
}

}  // namespace

Identification identify(const std::vector<std::vector<TraceSample>>& runs)
{
    Identification id;
    double peakSpeed = 0, travel = 0;
    for (const auto& run : runs) {
        for (const TraceSample& s : run) {
            if (std::isfinite(s.ActualVelocity))
                peakSpeed = std::max(peakSpeed, std::fabs(s.ActualVelocity));
            if (std::isfinite(s.Actual))
                travel = std::max(travel, std::fabs(s.Actual - run.front().Actual));
        }
    }
    const double moving = MovingShare * peakSpeed;

    // Rows from two adjacent spans of Half samples each: the change of their
    // mean velocities (each the travel over the span: an encoder's steps count
    // once per span) against the output, velocity and direction weighted as
    // the motion sums them, a triangle over both spans. Exact for the loop's
    // motor; with its noise divided by the spans' length.
    std::vector<Row> rows;
    std::size_t movingSamples = 0, saturatedSamples = 0;
    const double weights = double(Half) * double(Half);
    for (const auto& run : runs) {
        // The loop's own time base: the mean sample spacing. A HAL thread
        // without realtime priority runs periods late by milliseconds (the
        // measured times show it), but its loop and a simulated motor count
        // every period as one.
        const double spacing = run.size() > 1 ? (run.back().Time - run.front().Time) / double(run.size() - 1) : 0.0;
        for (std::size_t k = 0; k + 2 * Half < run.size(); k += Half) {
            const TraceSample& first = run[k];
            const TraceSample& middle = run[k + Half];
            const TraceSample& last = run[k + 2 * Half];
            const double measuredA = middle.Time - first.Time, measuredB = last.Time - middle.Time;
            const double spanA = double(Half) * spacing, spanB = spanA;
            // A missed sample leaves a gap of a whole period or more.
            if (!(spanA > 0 && measuredA > 0 && measuredB > 0 && std::fabs(measuredA - measuredB) < 0.5 * spanA))
                continue;
            const double meanA = (middle.Actual - first.Actual) / spanA, meanB = (last.Actual - middle.Actual) / spanB;
            if (!(std::fabs(meanA) > moving && std::fabs(meanB) > moving && (meanA > 0) == (meanB > 0)))
                continue;
            double output = 0, velocity = 0, commanded = 0;
            std::size_t saturated = 0;
            bool usable = true;
            for (std::size_t d = 1; d < 2 * Half; ++d) {
                const TraceSample& s = run[k + d];
                const double w = double(std::min(d, 2 * Half - d));
                output += w * s.Output;
                velocity += w * s.ActualVelocity;
                commanded += w * s.Velocity;
                saturated += s.Saturated != 0;
                usable = usable && std::isfinite(s.Output) && std::isfinite(s.ActualVelocity) && std::isfinite(s.Velocity);
            }
            const double commandA = (middle.Command - first.Command) / spanA, commandB = (last.Command - middle.Command) / spanB;
            if (!usable || !std::isfinite(commandA) || !std::isfinite(commandB))
                continue;
            movingSamples += 2 * Half - 1;
            saturatedSamples += saturated;
            const double span = (spanA + spanB) / 2, direction = meanA > 0 ? 1.0 : -1.0;
            rows.push_back({{(meanB - meanA) / span, velocity / weights, direction, 1.0},
                            output / weights,
                            {(commandB - commandA) / span, commanded / weights, direction, 1.0}});
        }
    }
    id.rows = rows.size();
    if (!(peakSpeed > 0) || travel < MinimumTravel || rows.size() < MinimumRows) {
        id.reason = "Too little motion to identify the axis: the moves need to be longer or faster";
        return id;
    }
    id.saturated = double(saturatedSamples) / double(movingSamples);
    if (id.saturated > MaximumSaturated) {
        id.reason = "The output stood at its limit in " + percent(id.saturated) +
                    " of the moving samples: the moves must be gentler (or the output limit higher)";
        return id;
    }

    // Instrumental variables: Z'X b = Z'y, with the columns scaled to unit
    // size so that the system stays well conditioned. Noise in the measured
    // acceleration would bias a plain least-squares inertia low; the command
    // is free of it.
    std::array<double, 4> sx{}, sz{};
    for (const Row& r : rows)
        for (int c = 0; c < 4; ++c) {
            sx[c] = std::max(sx[c], std::fabs(r.x[c]));
            sz[c] = std::max(sz[c], std::fabs(r.z[c]));
        }
    for (auto* s : {&sx, &sz})
        for (double& v : *s)
            v = v > 0 ? v : 1;
    Matrix zx{}, zz{};
    std::array<double, 4> zy{};
    double meanOutput = 0;
    for (const Row& r : rows) {
        meanOutput += r.y / double(rows.size());
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                zx[i][j] += r.z[i] / sz[i] * r.x[j] / sx[j];
                zz[i][j] += r.z[i] / sz[i] * r.z[j] / sz[j];
            }
            zy[i] += r.z[i] / sz[i] * r.y;
        }
    }
    std::array<double, 4> x{};
    if (!solve(zx, zy, x)) {
        id.reason = "The moves cannot tell friction from load: they need to go both ways";
        return id;
    }
    for (int c = 0; c < 4; ++c)
        x[c] /= sx[c];

    double squares = 0, total = 0;
    for (const Row& r : rows) {
        const double residual = r.y - (x[0] * r.x[0] + x[1] * r.x[1] + x[2] * r.x[2] + x[3]);
        squares += residual * residual;
        total += (r.y - meanOutput) * (r.y - meanOutput);
    }
    id.model = {x[0], x[1], x[2], x[3]};
    id.residualRms = std::sqrt(squares / double(rows.size()));
    id.fit = total > 0 ? 1 - squares / total : 0;

    // The inertia's standard error: the residual variance through
    // (Z'X)^-1 Z'Z (X'Z)^-1, its first diagonal entry.
    Matrix inverse{};  // rows: (Z'X)^-1's columns
    bool invertible = rows.size() > 4;
    for (int c = 0; c < 4 && invertible; ++c) {
        std::array<double, 4> unit{};
        unit[c] = 1;
        invertible = solve(zx, unit, inverse[c]);
    }
    if (invertible) {
        // Row 0 of (Z'X)^-1 is column 0 of the transposed solutions.
        std::array<double, 4> m0{};
        for (int c = 0; c < 4; ++c)
            m0[c] = inverse[c][0];
        double v = 0;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                v += m0[i] * zz[i][j] * m0[j];
        const double variance = squares / double(rows.size() - 4);
        id.inertiaSpread = std::sqrt(std::max(0.0, variance * v)) / sx[0] / std::fabs(x[0]);
    }
    if (!(id.model.inertia > 0) || !std::isfinite(id.model.inertia)) {
        id.reason = "The fit gives no positive inertia: the moves did not accelerate the axis measurably";
        return id;
    }
    if (id.fit < MinimumFit || !(id.inertiaSpread <= MaximumInertiaSpread)) {
        id.reason = "The model explains only " + percent(std::max(0.0, id.fit)) + " of the output (inertia to within " +
                    percent(id.inertiaSpread) + "): the signals are too noisy for a model";
        return id;
    }
    id.model.encoderStep = encoderStep(runs);
    // Friction that the fit puts below 0 is noise about none.
    id.model.viscous = std::max(0.0, id.model.viscous);
    id.model.coulomb = std::max(0.0, id.model.coulomb);
    id.ok = true;
    return id;
}

}  // namespace tune
