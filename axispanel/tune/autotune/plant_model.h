// What the tuner knows of an axis: the identified plant and the gains it
// proposes, in the units the servo loop works in.
#pragma once

namespace tune {

// output = inertia * acceleration + viscous * velocity + coulomb * sign(velocity) + load,
// output in counts/s^2 of the loop's output (1 inertia = the default motor).
struct PlantModel {
    double inertia = 1;
    double viscous = 0;  // output per count/s
    double coulomb = 0;  // output, opposing motion
    double load = 0;     // output, constant
};

// The gains the tuner reads, proposes and writes: the records' P, I, D,
// integration limit and velocity feedforward in the records' units, and the
// extension's acceleration feedforward and bias.
struct TunedGains {
    double proportional = 0;
    double integral = 0;
    double integrationLimit = 0;
    double derivative = 0;
    double velocity = 0;
    double accelerationFeedforward = 0;
    double bias = 0;
};

// The loop's environment the proposal and the prediction need.
struct LoopSetting {
    double period = 0.0005;  // s between servo samples
    double outputLimit = 1e6;  // counts/s^2 of output
    int extraDelay = 0;       // servo samples the output reaches the motor later than the simulator's loop
};

}  // namespace tune
