/* zqsimmotor: the sim machine's servo motor, the same model the simulated
 * controller drives (motion_core/servo_loop.c): inertia, viscous and Coulomb
 * friction, a constant load and an encoder of finite resolution. Only the sim
 * machine loads it; a real machine has a motor.
 *
 *   loadrt zqsimmotor names=sim-motor-1,sim-motor-3
 *   addf sim-motor-1 servo-thread            (after the pid that drives it)
 *
 * Pins: NAME.output (in, the pid's output, counts/s^2 at unit inertia),
 * NAME.position (out, the encoder's reading, counts), NAME.velocity (out,
 * counts/s). Parameters: inertia, viscous-friction (1/s), coulomb-friction
 * and load (counts/s^2), encoder-resolution (counts, 0 exact). A value out of
 * range is not taken (said once in the log). */

#include "rtapi.h"
#include "rtapi_app.h"
#include "rtapi_math.h"
#include "rtapi_string.h"
#include "hal.h"

#include "servo_loop.h"

MODULE_AUTHOR("ZQ motion demos");
MODULE_DESCRIPTION("The sim machine's servo motor");
MODULE_LICENSE("GPL");

#define MAX_MOTORS 16

static char* names[MAX_MOTORS];
RTAPI_MP_ARRAY_STRING(names, MAX_MOTORS, "motor names");

typedef struct {
    hal_float_t* output;
    hal_float_t* position;
    hal_float_t* velocity;
    hal_float_t inertia, viscous, coulomb, load, resolution;
} motor_pins_t;

typedef struct {
    const char* name;
    motor_pins_t* pins;
    zq_plant plant; /* in force: the last valid values */
    zq_plant seen;  /* the parameters as last looked at */
    zq_servo_state state;
    zq_servo_gains off;
} motor_t;

static int comp_id;
static motor_t motors[MAX_MOTORS];

enum rule { ANY, NOT_NEGATIVE, POSITIVE };

/* One value of the plant, taken when valid; a bad one is said once. */
static void take(const motor_t* m, const char* what, double x, double* in_force, double* seen, enum rule rule)
{
    if (x == *seen || (isnan(x) && isnan(*seen)))
        return;
    *seen = x;
    if (isfinite(x) && fabs(x) <= 1e12 && (rule == ANY || (rule == NOT_NEGATIVE ? x >= 0.0 : x > 0.0)))
        *in_force = x;
    else
        rtapi_print_msg(RTAPI_MSG_ERR, "zqsimmotor: %s: %s %g is out of range: %g stays in force\n", m->name, what, x, *in_force);
}

static void update(void* arg, long period_ns)
{
    motor_t* m = arg;
    motor_pins_t* p = m->pins;
    take(m, "inertia", p->inertia, &m->plant.inertia, &m->seen.inertia, POSITIVE);
    take(m, "viscous-friction", p->viscous, &m->plant.viscous_friction, &m->seen.viscous_friction, NOT_NEGATIVE);
    take(m, "coulomb-friction", p->coulomb, &m->plant.coulomb_friction, &m->seen.coulomb_friction, NOT_NEGATIVE);
    take(m, "load", p->load, &m->plant.load, &m->seen.load, ANY);
    take(m, "encoder-resolution", p->resolution, &m->plant.encoder_resolution, &m->seen.encoder_resolution, NOT_NEGATIVE);
    /* The motor moves through the period with the loop's output held. */
    m->state.output = isfinite(*p->output) ? *p->output : 0.0;
    zq_servo_step(&m->state, &m->off, &m->plant, period_ns * 1e-9, 0, 0.0, 0.0, 0.0);
    *p->position = m->state.feedback;
    *p->velocity = m->state.measured_velocity;
}

static int make_motor(motor_t* m, const char* name)
{
    motor_pins_t* p;
    int r = 0;
    m->name = name;
    m->pins = p = hal_malloc(sizeof *p);
    if (!p)
        return -ENOMEM;
    memset(p, 0, sizeof *p);
    r |= hal_pin_float_newf(HAL_IN, &p->output, comp_id, "%s.output", name);
    r |= hal_pin_float_newf(HAL_OUT, &p->position, comp_id, "%s.position", name);
    r |= hal_pin_float_newf(HAL_OUT, &p->velocity, comp_id, "%s.velocity", name);
    r |= hal_param_float_newf(HAL_RW, &p->inertia, comp_id, "%s.inertia", name);
    r |= hal_param_float_newf(HAL_RW, &p->viscous, comp_id, "%s.viscous-friction", name);
    r |= hal_param_float_newf(HAL_RW, &p->coulomb, comp_id, "%s.coulomb-friction", name);
    r |= hal_param_float_newf(HAL_RW, &p->load, comp_id, "%s.load", name);
    r |= hal_param_float_newf(HAL_RW, &p->resolution, comp_id, "%s.encoder-resolution", name);
    if (r)
        return r;
    m->plant = m->seen = zq_plant_default();
    p->inertia = m->plant.inertia;
    p->viscous = m->plant.viscous_friction;
    p->coulomb = m->plant.coulomb_friction;
    p->load = m->plant.load;
    p->resolution = m->plant.encoder_resolution;
    memset(&m->off, 0, sizeof m->off);
    zq_servo_rest(&m->state, &m->plant, 0.0);
    return hal_export_funct(name, update, m, 1, 0, comp_id);
}

int rtapi_app_main(void)
{
    int i, r;
    comp_id = hal_init("zqsimmotor");
    if (comp_id < 0)
        return comp_id;
    if (!names[0] || !names[0][0]) {
        rtapi_print_msg(RTAPI_MSG_ERR, "zqsimmotor: give names=NAME[,NAME...]\n");
        hal_exit(comp_id);
        return -EINVAL;
    }
    for (i = 0; i < MAX_MOTORS && names[i] && names[i][0]; ++i) {
        if ((r = make_motor(&motors[i], names[i]))) {
            hal_exit(comp_id);
            return r;
        }
    }
    hal_ready(comp_id);
    return 0;
}

void rtapi_app_exit(void) { hal_exit(comp_id); }
