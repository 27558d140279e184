#include "servo_loop.h"

#ifdef RTAPI
#include "rtapi_math.h"
#else
#include <math.h>
#endif

static double zq_clamp(double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); }

zq_plant zq_plant_default(void)
{
    zq_plant p;
    p.inertia = 1.0;
    p.viscous_friction = ZQ_DEFAULT_VISCOUS_FRICTION;
    p.coulomb_friction = 0.0;
    p.load = 0.0;
    p.encoder_resolution = 0.0;
    return p;
}

static double zq_read(const zq_plant* plant, double x)
{
    double r = plant->encoder_resolution;
    return r > 0.0 ? floor(x / r) * r : x;
}

void zq_servo_rest(zq_servo_state* s, const zq_plant* plant, double x)
{
    s->x = x;
    s->v = 0.0;
    s->feedback = zq_read(plant, x);
    s->measured_velocity = 0.0;
    s->integral = 0.0;
    s->output = 0.0;
    s->saturated = 0;
}

/* Semi-implicit Euler through one sample. With the default motor this is
 * exactly v += (output - 20 v) h, the model every earlier result came from. */
static void zq_move(zq_servo_state* s, const zq_plant* plant, double h)
{
    double drive = s->output - plant->load;
    double c = plant->coulomb_friction;
    double v0 = s->v;
    if (c > 0.0 && v0 == 0.0) {
        /* Static friction holds until the drive overcomes it. */
        if (fabs(drive) <= c)
            return;
        drive -= drive > 0.0 ? c : -c;
    } else if (c > 0.0) {
        drive -= v0 > 0.0 ? c : -c;
    }
    s->v += (drive - plant->viscous_friction * v0) / plant->inertia * h;
    /* Friction stops a motion; it never reverses one. */
    if (c > 0.0 && v0 != 0.0 && (s->v > 0.0) != (v0 > 0.0))
        s->v = 0.0;
    s->x += s->v * h;
}

void zq_servo_step(zq_servo_state* s, const zq_servo_gains* g, const zq_plant* plant, double h, int on, double command,
                   double command_velocity, double command_acceleration)
{
    double previous = s->feedback;
    double u = 0.0;
    zq_move(s, plant, h);
    s->feedback = zq_read(plant, s->x);
    s->measured_velocity = plant->encoder_resolution > 0.0 ? (s->feedback - previous) / h : s->v;
    s->saturated = 0;
    if (on) {
        double e = command - s->feedback;
        double integral = zq_clamp(s->integral + e * h, -g->integration_limit, g->integration_limit);
        u = g->p * e + g->d * (command_velocity - s->measured_velocity) + g->i * integral + g->ff1 * command_velocity;
        if (g->ff2 != 0.0)
            u += g->ff2 * command_acceleration;
        if (g->bias != 0.0)
            u += g->bias;
        s->saturated = fabs(u) > g->max_output;
        /* No integration against a saturated output, or it winds up. */
        if (!s->saturated)
            s->integral = integral;
        u = zq_clamp(u, -g->max_output, g->max_output);
    } else {
        s->integral = 0.0;
    }
    s->output = u;
}
