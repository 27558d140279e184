/*
 * Converts gains between the records' units and the servo law's, and a PlantModel into the law's
 * motor. Both directions use the same constants, so a round trip changes gains only by rounding.
 */
#include "servo_law.h"

namespace tune {

namespace {
constexpr double ProportionalUnit = ZQ_PROPORTIONAL_UNIT;
constexpr double IntegralUnit = ZQ_INTEGRAL_UNIT;
constexpr double VelocityUnit = ZQ_VELOCITY_GAIN_UNIT;
constexpr double TorqueUnit = ZQ_TORQUE_UNIT;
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
    // In the member order of Gains, integration limit third; max_output is dropped.
    return {s.p / ProportionalUnit, s.i / IntegralUnit, s.integration_limit, s.d, s.ff1 / VelocityUnit, s.ff2, s.bias};
}

double outputLimit(double maxTorque) { return maxTorque * TorqueUnit; }

zq_plant motor(const PlantModel& plant)
{
    // Fields the model does not set keep the library's defaults.
    zq_plant m = zq_plant_default();
    m.inertia = plant.inertia;
    m.viscous_friction = plant.viscous;
    m.coulomb_friction = plant.coulomb;
    m.load = plant.load;
    m.encoder_resolution = plant.encoderStep;
    return m;
}

}  // namespace tune
