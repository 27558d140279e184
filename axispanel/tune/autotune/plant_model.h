// What the tuner knows of an axis: the identified plant and the loop it
// runs in. The gains it reads, proposes and writes are tune::Gains.
#pragma once

#include "trace_csv.h"

namespace tune {

// output = inertia * acceleration + viscous * velocity + coulomb * sign(velocity) + load,
// output in counts/s^2 of the loop's output (1 inertia = the default motor).
struct PlantModel {
    double inertia = 1;
    double viscous = 0;  // output per count/s
    double coulomb = 0;  // output, opposing motion
    double load = 0;     // output, constant
    double encoderStep = 0;  // counts the position is read in steps of; 0: finer than the model cares
};

// The loop's environment the proposal and the prediction need.
struct LoopSetting {
    double period = 0.0005;  // s between servo samples
    double outputLimit = 1e6;  // counts/s^2 of output
    int extraDelay = 0;       // servo samples the output reaches the motor later than the simulator's loop
};

}  // namespace tune
