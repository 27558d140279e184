// The servo law and the motor as the tuner computes them: the controller's
// own law, so that a prediction is what the loop will do.
#pragma once

#include "plant_model.h"

namespace tune {

// The gains as the law applies them: output per count, per count/s, ...
struct LoopCoefficients {
    double kp = 0;   // per count of error
    double ki = 0;   // per count*s of integrated error
    double kd = 0;   // per count/s of velocity error
    double kv = 0;   // per count/s of commanded velocity
    double ka = 0;   // per count/s^2 of commanded acceleration
    double bias = 0;
    double integralLimit = 0;  // count*s
};

LoopCoefficients coefficients(const TunedGains& g);
TunedGains gainsFor(const LoopCoefficients& c);

// The output limit an axis's MaxTorque gives.
double outputLimit(double maxTorque);

// One simulated servo axis: the motor moves through a sample with the output
// held, then the loop reads the position and sets the next output.
struct ServoAxis {
    PlantModel plant;
    LoopCoefficients loop;
    double outputLimit = 1e6;
    double position = 0, velocity = 0, integral = 0, output = 0;
    bool saturated = false;

    // command, its velocity and acceleration at the end of the sample.
    void step(double period, double command, double commandVelocity, double commandAcceleration);
};

}  // namespace tune
