// What gains will do on a model: the standard test move, out and back,
// computed sample by sample with the servo law, as the trace would show it.
#pragma once

#include <vector>

#include "figures.h"
#include "plant_model.h"

namespace tune {

// The standard test move, in counts and seconds.
struct StandardMove {
    double distance = 4000;
    double speed = 0;         // counts/s
    double acceleration = 0;  // counts/s^2
    double deceleration = 0;  // counts/s^2
    double holdSeconds = 0.5;
};

std::vector<TraceSample> predictRun(const PlantModel& plant, const Gains& gains, const LoopSetting& loop,
                                    const StandardMove& move);

// The figures of the whole run: each leg's, and over both legs the worst
// overshoot, peak and settling and the RMS following error of all their samples.
Figures runSummary(const std::vector<TraceSample>& samples, double band);

}  // namespace tune
