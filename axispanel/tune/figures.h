// What a traced test says about the servo, in plain arithmetic shared by the
// Tune window and zqtrace. Definitions in axispanel/README.md ("Figures").
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "zqtrace.h"

namespace tune {

// Samples [begin, end) of a trace: one commanded move and what follows it
// until the next one begins.
struct Leg {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// NaN where a figure does not exist (no distance, never reached, not settled,
// not defined for the kind of move).
struct Figures {
    double distance = 0;             // counts: command at the leg's last sample - at its first
    double overshootCounts = 0;      // largest excursion beyond the end point, in the direction of the move
    double overshootPercent = 0;     // of |distance|
    double riseTime = 0;             // s, a step's actual from 10 % to 90 % of the distance
    double settlingTime = 0;         // s until the actual stays within the band: from a step's start, from a profiled move's end
    double peakFollowingError = 0;   // counts, largest |following error| while a profiled command moves
    double rmsFollowingError = 0;    // counts, over the same samples
    double finalError = 0;           // counts, command - actual at the leg's last sample
    double saturatedPercent = 0;     // of the leg's samples with the output at its limit
    double standstillReversals = 0;  // output sign reversals after the command ended, beyond 1 % of the leg's peak output
};

// How each figure is named where it is shown (label, scaled to its unit, and
// a tooltip with its definition) and in the CSV (csvName, SI units or counts).
struct FigureRow {
    const char* label;
    const char* csvName;
    double Figures::*field;
    double scale;
    const char* definition;
};
inline constexpr FigureRow FigureRows[] = {
    {"Distance (counts)", "distance_counts", &Figures::distance, 1, "Command at the leg's end minus command at its start."},
    {"Overshoot (counts)", "overshoot_counts", &Figures::overshootCounts, 1,
     "Largest excursion of the actual position beyond the end point, in the direction of the move."},
    {"Overshoot (%)", "overshoot_percent", &Figures::overshootPercent, 1, "The overshoot as a percentage of the distance."},
    {"Rise time 10-90 % (ms)", "rise_time_10_90_s", &Figures::riseTime, 1000,
     "Steps only: time for the actual position to go from 10 % to 90 % of the step. A profiled move's rise is the "
     "profile's own, so none is given."},
    {"Settling time (ms)", "settling_time_s", &Figures::settlingTime, 1000,
     "Step: from the step until the actual stays within 2 % of the step around the end point. Profiled move "
     "(move-and-settle): from the end of the command until the actual stays within the settling band."},
    {"Peak following error (counts)", "peak_following_error_counts", &Figures::peakFollowingError, 1,
     "Profiled moves only: largest |command - actual| while the command moves (a step's error is the step)."},
    {"RMS following error (counts)", "rms_following_error_counts", &Figures::rmsFollowingError, 1,
     "Profiled moves only: root mean square of command - actual while the command moves."},
    {"Final error (counts)", "final_error_counts", &Figures::finalError, 1,
     "Steady-state error: command minus actual at the leg's last sample."},
    {"Saturated (%)", "saturated_percent", &Figures::saturatedPercent, 1,
     "Share of the leg's samples with the output at its limit: the gains ask for more than the drive gives."},
    {"Reversals at standstill", "standstill_reversals", &Figures::standstillReversals, 1,
     "Sign changes of the output after the command ended, counting only swings beyond 1 % of the leg's peak output."},
};

// The step's settling band: this share of the distance.
inline constexpr double StepBandShare = 0.02;
// More reversals at standstill than this is an oscillating loop.
inline constexpr double OscillationReversals = 10;
// More saturated samples than this share is a loop the drive cannot follow.
inline constexpr double SaturationWarningPercent = 5;

// A new leg begins at a sample where the command has stood still since the
// sample before and moves on to the next one.
std::vector<Leg> splitLegs(const std::vector<TraceSample>& samples);

// band: the settling band of a profiled move, counts either side of the end
// point; a step's is StepBandShare of its distance.
Figures legFigures(const std::vector<TraceSample>& samples, const Leg& leg, double band, bool step);

std::vector<Figures> runFigures(const std::vector<TraceSample>& samples, double band, bool step);

// What a servo engineer must know of a leg before trusting its figures:
// saturation, oscillation at standstill, no settling. Empty when none.
std::vector<std::string> legWarnings(const Figures& f);

}  // namespace tune
