/* A servo axis, one sample at a time: the loop's law (PID with velocity and
 * acceleration feedforward, bias and an output limit) and the motor it drives
 * (inertia, viscous and Coulomb friction, a constant load, an encoder of finite
 * resolution). Plain C, so that the simulator, and whatever predicts or
 * benchmarks a loop, step the very same model. */
#ifndef ZQ_SERVO_LOOP_H
#define ZQ_SERVO_LOOP_H

#ifdef __cplusplus
extern "C" {
#endif

/* The loop's gains in its own units: output is an acceleration at unit
 * inertia, counts/s^2. */
typedef struct zq_servo_gains {
    double p;                 /* per count of error, 1/s^2 */
    double i;                 /* per count-second of integrated error, 1/s^3 */
    double d;                 /* per count/s of velocity error (commanded - measured), 1/s */
    double ff1;               /* per count/s of commanded velocity, 1/s */
    double ff2;               /* per count/s^2 of commanded acceleration */
    double bias;              /* constant, counts/s^2 */
    double integration_limit; /* bound of the integrated error, count-seconds */
    double max_output;        /* bound of the output, counts/s^2 */
} zq_servo_gains;

/* The motor: acceleration = (output - load - viscous_friction * v
 * - Coulomb friction) / inertia. Forces are in output units. */
typedef struct zq_plant {
    double inertia;            /* > 0; 1 = the default motor */
    double viscous_friction;   /* 1/s */
    double coulomb_friction;   /* counts/s^2 against motion; at rest it holds while |output - load| is no larger */
    double load;               /* constant counts/s^2 pulling towards negative counts (gravity) */
    double encoder_resolution; /* counts; the position is read in whole steps of it; 0 = exact */
} zq_plant;

/* The default motor's viscous friction, and the unit of the records'
 * velocity feedforward (output per count/s for a VelocityGain of 1). */
#define ZQ_DEFAULT_VISCOUS_FRICTION 20.0

/* The records' gains in the law's units: the simulator, the HAL component's
 * gain pins (a pid's own units) and the tuner all scale them so. */
#define ZQ_PROPORTIONAL_UNIT 100.0                          /* 1/s^2 per unit of ProportionalGain */
#define ZQ_INTEGRAL_UNIT 1000.0                             /* 1/s^3 per unit of IntegralGain */
#define ZQ_VELOCITY_GAIN_UNIT ZQ_DEFAULT_VISCOUS_FRICTION   /* 1/s per unit of VelocityGain */
#define ZQ_TORQUE_UNIT 10000.0                              /* counts/s^2 per unit of MaxTorque */

typedef struct zq_servo_state {
    double x;        /* true position, counts */
    double v;        /* true velocity, counts/s */
    double feedback; /* position as the encoder reads it */
    double measured_velocity; /* what the loop takes for the velocity, counts/s */
    double integral; /* integrated error, count-seconds */
    double output;   /* output held through the next sample, counts/s^2 */
    int saturated;   /* the last output was held at max_output */
} zq_servo_state;

/* The default motor: inertia 1, today's viscous friction, nothing else. */
zq_plant zq_plant_default(void);
/* At rest at x with no output. */
void zq_servo_rest(zq_servo_state* s, const zq_plant* plant, double x);

/* One sample of h seconds: the motor moves through it with the held output;
 * then the loop reads the encoder and, when on, sets the output for the next
 * sample from the command at the sample's end (position, velocity,
 * acceleration); when off, the output is 0 and the integral cleared. */
void zq_servo_step(zq_servo_state* s, const zq_servo_gains* g, const zq_plant* plant, double h, int on, double command,
                   double command_velocity, double command_acceleration);

#ifdef __cplusplus
}
#endif

#endif
