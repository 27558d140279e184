// The plant from the samples of the tuner's test moves: a least-squares fit of
// output = inertia*acceleration + viscous*velocity + coulomb*sign(velocity) + load.
#pragma once

#include <string>
#include <vector>

#include "plant_model.h"
#include "zqtrace.h"

namespace tune {

struct Identification {
    bool ok = false;
    std::string reason;  // why no model, when !ok
    PlantModel model;
    double fit = 0;             // R^2 of the fitted output, 1 = exact
    double residualRms = 0;     // output, what the model leaves unexplained
    double inertiaSpread = 0;   // standard error of the inertia / inertia
    double saturated = 0;       // share of the moving samples with the output at its limit
    std::size_t rows = 0;       // windows of moving samples the fit used
};

// runs: each test move's samples, as captured, fitted in short spans whose
// sums telescope (an encoder's steps count once per span, not per sample).
Identification identify(const std::vector<std::vector<TraceSample>>& runs);

}  // namespace tune
