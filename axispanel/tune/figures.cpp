/*
 * Cuts a trace into its commanded moves and measures each by plain passes over its samples.
 * runFigures gets the legs from splitLegs and hands them one by one to legFigures, and legWarnings
 * then judges a leg from its finished figures alone. A figure with no meaning for a leg is NaN, so
 * callers must test for it before doing arithmetic. Nothing is kept between calls.
 */
#include "figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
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
        // Commands 0, 5, 10, 10, 10, 5, 0 split at index 4, the last standing sample, giving [0,
        // 4) and [4, 7). The back leg thus starts from command 10 and gets its full distance of
        // -10.
        if (s[k].Command == s[k - 1].Command && s[k + 1].Command != s[k].Command) {
            legs.push_back({begin, k});
            begin = k;
        }
    }
    legs.push_back({begin, s.size()});
    return legs;
}

Figures legFigures(const std::vector<TraceSample>& s, const Leg& leg, double band, bool step)
{
    Figures f;
    // A leg that is empty or runs past the trace gives NaN throughout, the distance included;
    // legWarnings relies on that to stay silent about it.
    if (leg.begin >= leg.end || leg.end > s.size()) {
        f = {None, None, None, None, None, None, None, None, None, None};
        return f;
    }
    const std::size_t b = leg.begin, e = leg.end;
    const double from = s[b].Command, to = s[e - 1].Command;
    f.distance = to - from;
    const double span = std::fabs(f.distance);
    const double sign = f.distance < 0 ? -1.0 : 1.0;

    // The command's end: from here on it stands at its end point.
    std::size_t commandEnd = e - 1;
    // Walks back over the standing tail: commands 0, 5, 10, 10, 10 give index 2, the first sample
    // at the end point.
    while (commandEnd > b && s[commandEnd - 1].Command == to)
        --commandEnd;

    if (step) {
        f.peakFollowingError = f.rmsFollowingError = None;
    } else {
        double peak = 0, squares = 0;
        for (std::size_t k = b; k <= commandEnd; ++k) {
            peak = std::max(peak, std::fabs(s[k].FollowingError));
            squares += s[k].FollowingError * s[k].FollowingError;
        }
        f.peakFollowingError = peak;
        f.rmsFollowingError = std::sqrt(squares / double(commandEnd - b + 1));
    }
    f.finalError = to - s[e - 1].Actual;

    if (span == 0) {
        f.overshootCounts = f.overshootPercent = f.riseTime = None;
    } else {
        double beyond = 0;
        double t10 = None, t90 = None;
        for (std::size_t k = b; k < e; ++k) {
            const double travelled = sign * (s[k].Actual - from);
            // The sign turns a backward move into a forward one: from 1000 to 800 with the actual
            // at 796, this is 4 counts, or 2 %. Starting from 0 keeps a move that falls short from
            // showing a negative overshoot.
            beyond = std::max(beyond, sign * (s[k].Actual - to));
            if (std::isnan(t10) && travelled >= 0.1 * span)
                t10 = s[k].Time;
            if (std::isnan(t90) && travelled >= 0.9 * span)
                t90 = s[k].Time;
        }
        f.overshootCounts = beyond;
        f.overshootPercent = 100.0 * beyond / span;
        f.riseTime = step ? t90 - t10 : None;  // NaN when either was never reached
    }

    // Settled from the first sample after which the actual never leaves the band.
    const double within = step ? StepBandShare * span : band;
    const std::size_t from_ = step ? b : commandEnd;
    std::size_t settled = e;
    // Searching from the end means an early pass through the band does not count if the actual
    // leaves it again. When even the last sample lies outside, settled stays at e and the time is
    // NaN.
    while (settled > from_ && std::fabs(s[settled - 1].Actual - to) <= within)
        --settled;
    f.settlingTime = settled == e ? None : s[settled].Time - s[from_].Time;

    double peakOutput = 0;
    std::size_t saturated = 0;
    for (std::size_t k = b; k < e; ++k) {
        peakOutput = std::max(peakOutput, std::fabs(s[k].Output));
        saturated += s[k].Saturated != 0;
    }
    f.saturatedPercent = 100.0 * double(saturated) / double(e - b);
    int reversals = 0, lastSign = 0;
    for (std::size_t k = commandEnd; k < e; ++k) {
        // With a peak output of 10, swings of 0.1 or less are skipped, so +5, -0.02, -4, +3 counts
        // two reversals. Written as a negation, it also skips everything when the peak is 0.
        if (!(std::fabs(s[k].Output) > 0.01 * peakOutput))
            continue;
        const int sgn = s[k].Output > 0 ? 1 : -1;
        reversals += lastSign != 0 && sgn != lastSign;
        lastSign = sgn;
    }
    f.standstillReversals = reversals;
    return f;
}

std::vector<Figures> runFigures(const std::vector<TraceSample>& samples, double band, bool step)
{
    std::vector<Figures> figures;
    for (const Leg& leg : splitLegs(samples))
        figures.push_back(legFigures(samples, leg, band, step));
    return figures;
}

std::vector<std::string> legWarnings(const Figures& f)
{
    std::vector<std::string> w;
    char text[160];
    if (f.saturatedPercent > SaturationWarningPercent) {
        std::snprintf(text, sizeof text, "output saturated in %.1f %% of the samples", f.saturatedPercent);
        w.push_back(text);
    }
    if (f.standstillReversals > OscillationReversals) {
        std::snprintf(text, sizeof text, "output oscillates at standstill (%.0f reversals)", f.standstillReversals);
        w.push_back(text);
    }
    if (std::isnan(f.settlingTime) && !std::isnan(f.distance))
        w.push_back("the axis did not settle");
    return w;
}

}  // namespace tune
