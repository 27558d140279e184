// The records' gains in the servo law's own units (motion_core/servo_loop.h),
// and the plant model as the law's motor.
#pragma once

#include "plant_model.h"
#include "servo_loop.h"

namespace tune {

// outputLimit: counts/s^2, as the axis's MaxTorque gives it.
zq_servo_gains loopGains(const Gains& g, double outputLimit);
Gains recordGains(const zq_servo_gains& g);

// The output limit an axis's MaxTorque gives.
double outputLimit(double maxTorque);

zq_plant motor(const PlantModel& plant);

}  // namespace tune
