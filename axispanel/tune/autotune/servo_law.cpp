#include "servo_law.h"

namespace tune {

namespace {
// As the simulator's records scale them (zqapi32/axis_model.cpp), and the HAL component alike.
constexpr double ProportionalUnit = 100.0;  // 1/s^2 per unit of ProportionalGain
constexpr double IntegralUnit = 1000.0;     // 1/s^3 per unit of IntegralGain
constexpr double VelocityUnit = ZQ_DEFAULT_VISCOUS_FRICTION;  // 1/s per unit of VelocityGain
constexpr double TorqueUnit = 10000.0;      // counts/s^2 per unit of MaxTorque
}  // namespace

zq_servo_gains loopGains(const Gains& g, double outputLimit)
{
    zq_servo_gains s{};
    s.p = ProportionalUnit * g.proportional;
    s.i = IntegralUnit * g.integral;
    s.d = g.derivative;
    s.ff1 = VelocityUnit * g.velocity;
    s.ff2 = g.accelerationFeedforward;
    s.bias = g.bias;
    s.integration_limit = g.integrationLimit;
    s.max_output = outputLimit;
    return s;
}

Gains recordGains(const zq_servo_gains& s)
{
    return {s.p / ProportionalUnit, s.i / IntegralUnit, s.integration_limit, s.d, s.ff1 / VelocityUnit, s.ff2, s.bias};
}

double outputLimit(double maxTorque) { return maxTorque * TorqueUnit; }

zq_plant motor(const PlantModel& plant)
{
    zq_plant m = zq_plant_default();
    m.inertia = plant.inertia;
    m.viscous_friction = plant.viscous;
    m.coulomb_friction = plant.coulomb;
    m.load = plant.load;
    m.encoder_resolution = plant.encoderStep;
    return m;
}

}  // namespace tune
