// What a traced test move says about the servo, in plain arithmetic shared by
// the Tune window and zqtrace. Definitions in axispanel/README.md ("Figures").
#pragma once

#include <cstddef>
#include <vector>

#include "zqtrace.h"

namespace tune {

// Samples [begin, end) of a trace: one commanded move and what follows it
// until the next one begins.
struct Leg {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// NaN where a figure does not exist (no distance, never reached, not settled).
struct Figures {
    double distance = 0;            // counts: command at the leg's last sample - at its first
    double overshootCounts = 0;     // beyond the end point, in the direction of the move
    double overshootPercent = 0;    // of |distance|
    double riseTime = 0;            // s, actual from 10 % to 90 % of the distance
    double settlingTime = 0;        // s from the end of the command until the actual stays within the band
    double peakFollowingError = 0;  // counts, largest |following error| while the command moves
    double rmsFollowingError = 0;   // counts, over the same samples
    double finalError = 0;          // counts, command - actual at the leg's last sample
};

// How each figure is named where it is shown (label, scaled to its unit) and
// in the CSV (csvName, SI units or counts).
struct FigureRow {
    const char* label;
    const char* csvName;
    double Figures::*field;
    double scale;
};
inline constexpr FigureRow FigureRows[] = {
    {"Distance (counts)", "distance_counts", &Figures::distance, 1},
    {"Overshoot (counts)", "overshoot_counts", &Figures::overshootCounts, 1},
    {"Overshoot (%)", "overshoot_percent", &Figures::overshootPercent, 1},
    {"Rise time 10-90 % (ms)", "rise_time_10_90_s", &Figures::riseTime, 1000},
    {"Settling time (ms)", "settling_time_s", &Figures::settlingTime, 1000},
    {"Peak following error (counts)", "peak_following_error_counts", &Figures::peakFollowingError, 1},
    {"RMS following error (counts)", "rms_following_error_counts", &Figures::rmsFollowingError, 1},
    {"Final error (counts)", "final_error_counts", &Figures::finalError, 1},
};

// A new leg begins at a sample where the command has stood still since the
// sample before and moves on to the next one.
std::vector<Leg> splitLegs(const std::vector<TraceSample>& samples);

// band: the settling band, counts either side of the end point.
Figures legFigures(const std::vector<TraceSample>& samples, const Leg& leg, double band);

std::vector<Figures> runFigures(const std::vector<TraceSample>& samples, double band);

}  // namespace tune
