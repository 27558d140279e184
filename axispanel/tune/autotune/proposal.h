// Gains for an identified plant: the loop's crossover as high as the sampled
// loop's delay allows with a phase margin of at least 45 degrees and a gain
// margin of at least 6 dB, kept with the inertia 30 % off either way;
// feedforward and bias from the model.
#pragma once

#include <string>

#include "plant_model.h"
#include "prediction.h"

namespace tune {

struct Margins {
    bool stable = false;     // every closed-loop pole inside the unit circle
    double phase = 0;        // degrees, the smallest at any gain crossover
    double gain = 0;         // dB, the smallest distance from 0 dB at any phase crossover
};

inline constexpr double RequiredPhaseMargin = 45;  // degrees
inline constexpr double RequiredGainMargin = 6;    // dB
inline constexpr double InertiaTolerance = 0.3;    // the proposal holds with inertia this much off

// The margins of the sampled feedback loop (P, I, D on the model's linear part).
Margins loopMargins(const PlantModel& plant, const Gains& gains, const LoopSetting& loop);

// A PID loop's shape: the crossover, the derivative's zero this many times
// below it, the integral's this many times below that.
struct LoopShape {
    double crossover = 0;  // rad/s
    double derivativeZero = 4;
    double integralZero = 4;
};

// Gains of that shape for the plant, with its feedforward and bias.
Gains loopDesign(const PlantModel& plant, const LoopSetting& loop, const LoopShape& shape);

// True when the margins hold on the plant and with its inertia 30 % off
// either way; nominal and worst as found (worst over those looked at).
bool robustMargins(const PlantModel& plant, const Gains& gains, const LoopSetting& loop, Margins& nominal, Margins& worst);

struct Proposal {
    bool ok = false;
    std::string reason;
    Gains gains;
    double crossover = 0;  // rad/s, the design's
    Margins nominal;       // on the model
    Margins worst;         // the smallest of each over the inertia 30 % off either way
    Figures predicted;     // on the move it was chosen for (NaN without one)
};

// With a move, of the crossovers that keep the margins the one whose
// predicted response to it has the smallest RMS following error without
// overshooting more than allowedOvershoot (an output limit that bites makes
// the fastest loop overshoot); without, the fastest.
Proposal propose(const PlantModel& plant, const LoopSetting& loop, const StandardMove* move = nullptr,
                 double allowedOvershoot = 3);

}  // namespace tune
