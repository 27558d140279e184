#include "proposal.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "servo_law.h"

namespace tune {

namespace {

using Complex = std::complex<double>;
constexpr double Pi = std::numbers::pi;

// Crossovers tried below the best one before a shape is given up.
constexpr int GiveUpAfter = 25;
// rad/s: slower loops are not worth proposing.
constexpr double MinimumCrossover = 10;

// Roots of a polynomial (coefficients from the highest power down).
std::vector<Complex> roots(const std::vector<double>& c)
{
    const std::size_t n = c.size() - 1;
    std::vector<Complex> z(n);
    for (std::size_t i = 0; i < n; ++i)
        z[i] = std::pow(Complex(0.4, 0.9), double(i));
    auto value = [&](Complex x) {
        Complex v = 0;
        for (double a : c)
            v = v * x + a / c[0];
        return v;
    };
    for (int iteration = 0; iteration < 500; ++iteration) {
        double change = 0;
        for (std::size_t i = 0; i < n; ++i) {
            Complex d = 1;
            for (std::size_t j = 0; j < n; ++j)
                if (j != i)
                    d *= z[i] - z[j];
            const Complex step = value(z[i]) / d;
            z[i] -= step;
            change = std::max(change, std::abs(step));
        }
        if (change < 1e-14)
            break;
    }
    return z;
}

std::vector<double> multiply(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> r(a.size() + b.size() - 1, 0.0);
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j)
            r[i + j] += a[i] * b[j];
    return r;
}

}  // namespace

Margins loopMargins(const PlantModel& plant, const Gains& gains, const LoopSetting& loop)
{
    // Position from output over one sample with the output held, velocity
    // as the position's backward difference (what the law's derivative sees):
    //   X/U = h^2 z / (J (z - 1)(z - a) z^d),  a = 1 - h B / J
    //   C = kp + ki h z / (z - 1) + kd (z - 1) / (h z)
    const zq_servo_gains c = loopGains(gains, loop.outputLimit);
    const double h = loop.period, J = plant.inertia;
    const double a = 1 - h * plant.viscous / J;
    const int d = std::max(0, loop.extraDelay);
    Margins m;

    // Characteristic polynomial: J z^d (z-1)^2 (z-a) + h [kp h z (z-1) + ki h^2 z^2 + kd (z-1)^2].
    std::vector<double> left = multiply(multiply({1, -1}, {1, -1}), {J, -J * a});
    left.resize(left.size() + std::size_t(d), 0.0);
    std::vector<double> right = {h * (c.p * h + c.i * h * h + c.d), h * (-c.p * h - 2 * c.d), h * c.d};
    for (std::size_t i = 0; i < right.size(); ++i)
        left[left.size() - right.size() + i] += right[i];
    m.stable = true;
    for (const Complex& r : roots(left))
        m.stable = m.stable && std::abs(r) < 1 - 1e-9;

    auto open = [&](double w) {
        const Complex z = std::polar(1.0, w * h);
        const Complex controller = c.p + c.i * h * z / (z - 1.0) + c.d * (z - 1.0) / (h * z);
        const Complex plantResponse = h * h * z / (J * (z - 1.0) * (z - a) * std::pow(z, d));
        return controller * plantResponse;
    };
    m.phase = m.gain = 1e9;
    const int steps = 1500;
    const double low = 1e-2, high = Pi / h;
    Complex before = open(low);
    for (int i = 1; i <= steps; ++i) {
        const double w = low * std::pow(high / low, double(i) / steps) * (i == steps ? 0.999999 : 1.0);
        const Complex now = open(w);
        if ((std::abs(before) - 1) * (std::abs(now) - 1) <= 0)
            m.phase = std::min(m.phase, 180 + std::arg(now) * 180 / Pi - (std::arg(now) > 0 ? 360 : 0));
        if (before.imag() * now.imag() <= 0 && now.real() < 0)
            m.gain = std::min(m.gain, std::fabs(20 * std::log10(std::abs(now))));
        before = now;
    }
    return m;
}

Gains loopDesign(const PlantModel& plant, const LoopSetting& loop, const LoopShape& shape)
{
    // The integral holds what the model leaves over: the Coulomb friction, a
    // load the bias misses, a share of the output for the rest.
    const double authority = std::min(loop.outputLimit, 0.1 * loop.outputLimit + 2 * (plant.coulomb + std::fabs(plant.load)));
    zq_servo_gains c{};
    c.d = plant.inertia * shape.crossover;
    c.p = c.d * shape.crossover / shape.derivativeZero;
    c.i = c.p * shape.crossover / (shape.derivativeZero * shape.integralZero);
    c.integration_limit = authority / c.i;
    c.ff1 = plant.viscous;
    c.ff2 = plant.inertia;
    c.bias = plant.load;
    return recordGains(c);
}

bool robustMargins(const PlantModel& plant, const Gains& gains, const LoopSetting& loop, Margins& nominal, Margins& worst)
{
    worst = {true, 1e9, 1e9};
    bool all = true;
    for (double f : {1.0, 1 - InertiaTolerance, 1 + InertiaTolerance}) {
        PlantModel off = plant;
        off.inertia *= f;
        const Margins m = loopMargins(off, gains, loop);
        all = all && m.stable && m.phase >= RequiredPhaseMargin && m.gain >= RequiredGainMargin;
        worst = {worst.stable && m.stable, std::min(worst.phase, m.phase), std::min(worst.gain, m.gain)};
        if (f == 1.0)
            nominal = m;
        if (!all)
            return false;
    }
    return true;
}

Proposal propose(const PlantModel& plant, const LoopSetting& loop, const StandardMove* move, double allowedOvershoot)
{
    Proposal p;
    if (!(plant.inertia > 0) || !(loop.period > 0) || !(loop.outputLimit > 0)) {
        p.reason = "No model to propose gains for";
        return p;
    }
    double best = INFINITY;
    bool bestOvershoots = true;
    // Without a move to judge by, one shape and its fastest crossover.
    const std::vector<std::pair<double, double>> shapes =
        move ? std::vector<std::pair<double, double>>{{1.5, 2}, {2, 1.5}, {2, 2}, {2, 4}, {3, 2}, {3, 4}, {4, 4}, {6, 4}}
             : std::vector<std::pair<double, double>>{{4, 4}};
    for (const auto& [derivativeZero, integralZero] : shapes) {
        int worse = 0;
        // From the Nyquist frequency down, the crossovers that keep their
        // margins, until slower loops keep doing worse.
        for (double w = Pi / loop.period; w > MinimumCrossover && worse < GiveUpAfter; w /= 1.04) {
            const Gains g = loopDesign(plant, loop, {w, derivativeZero, integralZero});
            Margins nominal, worst;
            if (!robustMargins(plant, g, loop, nominal, worst))
                continue;
            Figures predicted{NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN};
            if (move) {
                predicted = runSummary(predictRun(plant, g, loop, *move), 0);
                const bool overshoots = !(predicted.overshootCounts <= allowedOvershoot);
                // A loop within the allowed overshoot beats any beyond it.
                const double score = overshoots ? predicted.overshootCounts : predicted.rmsFollowingError;
                if (!std::isfinite(score) || (overshoots && !bestOvershoots) ||
                    (overshoots == bestOvershoots && !(score < best))) {
                    ++worse;
                    continue;
                }
                worse = 0;
                best = score;
                bestOvershoots = overshoots;
            }
            p = {true, {}, g, w, nominal, worst, predicted};
            if (!move)
                return p;
        }
    }
    if (p.ok)
        return p;
    p.reason = "No gains keep the margins on this model";
    return p;
}

}  // namespace tune
