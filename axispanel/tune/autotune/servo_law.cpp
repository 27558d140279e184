#include "servo_law.h"

#include <algorithm>
#include <cmath>

namespace tune {

namespace {
constexpr double ProportionalUnit = 100.0;   // 1/s^2 per unit of ProportionalGain
constexpr double IntegralUnit = 1000.0;      // 1/s^3 per unit of IntegralGain
constexpr double VelocityUnit = 20.0;        // 1/s per unit of VelocityGain
constexpr double TorqueUnit = 10000.0;       // counts/s^2 per unit of MaxTorque
}  // namespace

LoopCoefficients coefficients(const TunedGains& g)
{
    return {ProportionalUnit * g.proportional, IntegralUnit * g.integral, g.derivative, VelocityUnit * g.velocity,
            g.accelerationFeedforward, g.bias, g.integrationLimit};
}

TunedGains gainsFor(const LoopCoefficients& c)
{
    return {c.kp / ProportionalUnit, c.ki / IntegralUnit, c.integralLimit, c.kd, c.kv / VelocityUnit, c.ka, c.bias};
}

double outputLimit(double maxTorque) { return maxTorque * TorqueUnit; }

void ServoAxis::step(double h, double command, double commandVelocity, double commandAcceleration)
{
    // Friction: Coulomb friction holds a standing axis while the net output is smaller.
    const double net = output - plant.load;
    double acceleration = 0;
    if (velocity != 0 || std::fabs(net) > plant.coulomb) {
        const double direction = velocity != 0 ? (velocity > 0 ? 1.0 : -1.0) : (net > 0 ? 1.0 : -1.0);
        acceleration = (net - plant.viscous * velocity - plant.coulomb * direction) / plant.inertia;
    }
    const double before = velocity;
    velocity += acceleration * h;
    if (plant.coulomb > 0 && before != 0 && (velocity > 0) != (before > 0))
        velocity = 0;
    position += velocity * h;

    const double e = command - position;
    const double next = std::clamp(integral + e * h, -loop.integralLimit, loop.integralLimit);
    double u = loop.kp * e + loop.kd * (commandVelocity - velocity) + loop.ki * next + loop.kv * commandVelocity +
               loop.ka * commandAcceleration + loop.bias;
    saturated = std::fabs(u) > outputLimit;
    if (!saturated)
        integral = next;
    output = std::clamp(u, -outputLimit, outputLimit);
}

}  // namespace tune
