#include "identification.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace tune {

namespace {

constexpr std::size_t Window = 8;          // samples summed into one row
constexpr std::size_t MinimumRows = 40;
constexpr double MinimumTravel = 50;       // counts
constexpr double MovingShare = 0.02;       // of the peak speed: below it the axis may stick
constexpr double MaximumSaturated = 0.2;
constexpr double MinimumFit = 0.9;
constexpr double MaximumInertiaSpread = 0.05;

using Row = std::array<double, 5>;  // acceleration, velocity, sign, 1, output

std::string percent(double share)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f %%", 100 * share);
    return text;
}

double sign(double v) { return v > 0 ? 1.0 : v < 0 ? -1.0 : 0.0; }

// Solves a 4x4 system in place; false when it is singular for its scale.
bool solve(std::array<std::array<double, 4>, 4> a, std::array<double, 4> b, std::array<double, 4>& x)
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

    std::vector<Row> rows;
    std::size_t movingSamples = 0, saturatedSamples = 0;
    for (const auto& run : runs) {
        for (std::size_t k = 1; k + Window < run.size(); k += Window) {
            const TraceSample& first = run[k];
            const TraceSample& next = run[k + Window];
            const double span = next.Time - first.Time;
            if (!(span > 0))
                continue;
            double output = 0, velocity = 0, direction = 0;
            bool usable = true;
            std::size_t saturated = 0;
            for (std::size_t j = k; j < k + Window && usable; ++j) {
                const TraceSample& s = run[j];
                usable = std::isfinite(s.Output) && std::isfinite(s.ActualVelocity) && std::fabs(s.ActualVelocity) > moving;
                output += s.Output;
                velocity += s.ActualVelocity;
                direction += sign(s.ActualVelocity);
                saturated += s.Saturated != 0;
            }
            // A window with a missed sample spans more time than its samples.
            const double period = (run[k + Window].Time - run[k].Time) / Window;
            if (!usable || !(std::fabs(run[k + 1].Time - run[k].Time - period) < 0.5 * period) ||
                !std::isfinite(next.ActualVelocity))
                continue;
            movingSamples += Window;
            saturatedSamples += saturated;
            rows.push_back({(next.ActualVelocity - first.ActualVelocity) / span, velocity / Window, direction / Window, 1.0,
                            output / Window});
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

    // Columns scaled to unit size so that the normal equations stay well conditioned.
    std::array<double, 4> scale{};
    for (const Row& r : rows)
        for (int c = 0; c < 4; ++c)
            scale[c] = std::max(scale[c], std::fabs(r[c]));
    for (double& s : scale)
        s = s > 0 ? s : 1;
    std::array<std::array<double, 4>, 4> normal{};
    std::array<double, 4> right{};
    double meanOutput = 0;
    for (const Row& r : rows)
        meanOutput += r[4] / double(rows.size());
    for (const Row& r : rows)
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j)
                normal[i][j] += r[i] / scale[i] * r[j] / scale[j];
            right[i] += r[i] / scale[i] * r[4];
        }
    std::array<double, 4> x{};
    if (!solve(normal, right, x)) {
        id.reason = "The moves cannot tell friction from load: they need to go both ways";
        return id;
    }
    for (int c = 0; c < 4; ++c)
        x[c] /= scale[c];

    double squares = 0, total = 0;
    for (const Row& r : rows) {
        const double residual = r[4] - (x[0] * r[0] + x[1] * r[1] + x[2] * r[2] + x[3]);
        squares += residual * residual;
        total += (r[4] - meanOutput) * (r[4] - meanOutput);
    }
    id.model = {x[0], x[1], x[2], x[3]};
    id.residualRms = std::sqrt(squares / double(rows.size()));
    id.fit = total > 0 ? 1 - squares / total : 0;

    // The inertia's standard error: residual variance times the inverse normal matrix's first diagonal entry.
    std::array<double, 4> unit{1, 0, 0, 0}, column{};
    if (solve(normal, unit, column) && rows.size() > 4) {
        const double variance = squares / double(rows.size() - 4);
        id.inertiaSpread = std::sqrt(std::max(0.0, variance * column[0])) / scale[0] / std::fabs(x[0]);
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
    // Friction that the fit puts below 0 is noise about none.
    id.model.viscous = std::max(0.0, id.model.viscous);
    id.model.coulomb = std::max(0.0, id.model.coulomb);
    id.ok = true;
    return id;
}

}  // namespace tune
