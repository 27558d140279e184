#include "figures.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tune {

namespace {
constexpr double None = std::numeric_limits<double>::quiet_NaN();
}

std::vector<Leg> splitLegs(const std::vector<TraceSample>& s)
{
    std::vector<Leg> legs;
    if (s.empty())
        return legs;
    std::size_t begin = 0;
    for (std::size_t k = 1; k + 1 < s.size(); ++k) {
        if (s[k].Command == s[k - 1].Command && s[k + 1].Command != s[k].Command) {
            legs.push_back({begin, k});
            begin = k;
        }
    }
    legs.push_back({begin, s.size()});
    return legs;
}

Figures legFigures(const std::vector<TraceSample>& s, const Leg& leg, double band)
{
    Figures f;
    if (leg.begin >= leg.end || leg.end > s.size()) {
        f = {None, None, None, None, None, None, None, None};
        return f;
    }
    const std::size_t b = leg.begin, e = leg.end;
    const double from = s[b].Command, to = s[e - 1].Command;
    f.distance = to - from;
    const double span = std::fabs(f.distance);
    const double sign = f.distance < 0 ? -1.0 : 1.0;

    // The command's end: from here on it stands at its end point.
    std::size_t commandEnd = e - 1;
    while (commandEnd > b && s[commandEnd - 1].Command == to)
        --commandEnd;

    double peak = 0, squares = 0;
    for (std::size_t k = b; k <= commandEnd; ++k) {
        peak = std::max(peak, std::fabs(s[k].FollowingError));
        squares += s[k].FollowingError * s[k].FollowingError;
    }
    f.peakFollowingError = peak;
    f.rmsFollowingError = std::sqrt(squares / double(commandEnd - b + 1));
    f.finalError = to - s[e - 1].Actual;

    if (span == 0) {
        f.overshootCounts = f.overshootPercent = f.riseTime = None;
    } else {
        double beyond = 0;
        double t10 = None, t90 = None;
        for (std::size_t k = b; k < e; ++k) {
            const double travelled = sign * (s[k].Actual - from);
            beyond = std::max(beyond, sign * (s[k].Actual - to));
            if (std::isnan(t10) && travelled >= 0.1 * span)
                t10 = s[k].Time;
            if (std::isnan(t90) && travelled >= 0.9 * span)
                t90 = s[k].Time;
        }
        f.overshootCounts = beyond;
        f.overshootPercent = 100.0 * beyond / span;
        f.riseTime = t90 - t10;  // NaN when either was never reached
    }

    // Settled from the first sample after which the actual never leaves the band.
    std::size_t settled = e;
    while (settled > commandEnd && std::fabs(s[settled - 1].Actual - to) <= band)
        --settled;
    f.settlingTime = settled == e ? None : s[settled].Time - s[commandEnd].Time;
    return f;
}

std::vector<Figures> runFigures(const std::vector<TraceSample>& samples, double band)
{
    std::vector<Figures> figures;
    for (const Leg& leg : splitLegs(samples))
        figures.push_back(legFigures(samples, leg, band));
    return figures;
}

}  // namespace tune
