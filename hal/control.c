/* The per-period control of each axis: planning under the builder's limits,
 * soft limits, the watchdog's stops, faults, and what the pins and the view
 * show. */
#include "zqmotion_priv.h"
#include "servo_loop.h"

/* Record fields by byte offset; the records are packed with doubles at odd
 * offsets, so they are read and written with memcpy. */
double field(const uint8_t* record, int offset)
{
    double v;
    memcpy(&v, record + offset, sizeof v);
    return v;
}
#define ACCELERATION(a) (field((a)->motion, 0) / 100.0)
#define DECELERATION(a) (field((a)->motion, 8) / 100.0)
#define FOLLOWING_LIMIT(a) field((a)->filter, 56)

static double least(double a, double b) { return a < b ? a : b; }
static double most(double a, double b) { return a > b ? a : b; }

double max_vel(const axis_t* a) { return a->set[ZQM_SET_MAX_VEL]; }
double max_accel(const axis_t* a) { return a->set[ZQM_SET_MAX_ACCEL]; }
static double max_ferror(const axis_t* a) { return a->set[ZQM_SET_MAX_FERROR]; }
/* The least deceleration a program's own stop may have: none from max-vel
 * lasts longer than max-stop-time. */
static double stop_floor(const axis_t* a) { return least(max_vel(a) / a->set[ZQM_SET_STOP_TIME], max_accel(a)); }
/* A test's guard brings rates of its own in place of the records'. */
static double accel(const axis_t* a)
{
    return least(a->guard_client >= 0 && a->guard_acc > 0.0 ? a->guard_acc : ACCELERATION(a), max_accel(a));
}
static double decel(const axis_t* a)
{
    double dec = a->guard_client >= 0 && a->guard_dec > 0.0 ? a->guard_dec : DECELERATION(a);
    return least(most(dec, stop_floor(a)), max_accel(a));
}

/* The axis as the command rules see it. */
zq_axis_state rules_state(const axis_t* a)
{
    zq_axis_state r;
    r.on = a->on;
    r.error = a->error;
    r.amp_fault = *a->pins->amp_fault;
    r.mode = a->mode;
    r.speed = a->speed;
    r.max_velocity = a->guard_client >= 0 && a->guard_vel > 0.0 ? a->guard_vel * 100.0 : field(a->motion, 16);
    return r;
}

double command_position(const axis_t* a, double t) { return zq_profile_position(&a->profile, t); }

/* Where the axis may go, in the programs' coordinates. */
zq_axis_bounds bounds(const axis_t* a, double t)
{
    zq_axis_bounds b;
    b.position = command_position(a, t) - a->origin;
    b.soft_min = a->homed ? a->set[ZQM_SET_MIN_LIMIT] + a->home_zero - a->origin : -ZQ_POSITION_LIMIT;
    b.soft_max = a->homed ? a->set[ZQM_SET_MAX_LIMIT] + a->home_zero - a->origin : ZQ_POSITION_LIMIT;
    b.forbidden = a->forbidden;
    return b;
}

/* ---- Planning: every profile the axis runs comes from these, with the
 * builder's limits over the records'. ---- */

static void planned(axis_t* a, int kind, int rates)
{
    a->kind = kind;
    a->rates = rates;
    a->planned_vel = max_vel(a);
    a->planned_accel = max_accel(a);
}

static void plan_move_at(axis_t* a, double t, double goal, double speed, int rates)
{
    double acc = rates == RATES_MACHINE ? max_accel(a) : accel(a);
    double dec = rates == RATES_MACHINE ? max_accel(a) : decel(a);
    planned(a, MOTION_MOVE, rates);
    a->goal = goal;
    a->jog = speed;
    zq_profile_move_to(&a->profile, t, goal, least(speed, max_vel(a)), acc, dec);
}

void plan_move(axis_t* a, double t, double goal, double speed) { plan_move_at(a, t, goal, speed, RATES_PROGRAM); }

void plan_jog(axis_t* a, double t, double velocity, int rates)
{
    double limit = max_vel(a);
    double acc = rates == RATES_MACHINE ? max_accel(a) : accel(a);
    double dec = rates == RATES_MACHINE ? max_accel(a) : decel(a);
    planned(a, MOTION_JOG, rates);
    a->jog = velocity;
    zq_profile_ramp_to(&a->profile, t, velocity > limit ? limit : velocity < -limit ? -limit : velocity, acc, dec);
}

/* A program's own stop: its record's deceleration, within the builder's. */
void plan_stop(axis_t* a, double t)
{
    planned(a, MOTION_STOP, RATES_PROGRAM);
    zq_profile_stop(&a->profile, t, decel(a));
}

/* A stop no program asked for: as fast as the machine may, never a step. */
void halt(axis_t* a, double t)
{
    planned(a, MOTION_STOP, RATES_MACHINE);
    zq_profile_stop(&a->profile, t, max_accel(a));
}

/* The builder changed a limit mid-motion: the same motion under the new one. */
static void replan(axis_t* a, double t)
{
    switch (a->kind) {
    case MOTION_MOVE: plan_move_at(a, t, a->goal, a->jog, a->rates); break;
    case MOTION_JOG: plan_jog(a, t, a->jog, a->rates); break;
    case MOTION_STOP:
        if (a->rates == RATES_MACHINE)
            halt(a, t);
        else
            plan_stop(a, t);
        break;
    }
}

void hold(axis_t* a, double t, double position)
{
    a->kind = MOTION_NONE;
    zq_profile_hold(&a->profile, t, position);
}

int moving(const axis_t* a, double t) { return a->homing != HOME_IDLE || !zq_profile_done(&a->profile, t); }

void stop_axis(axis_t* a, double t, int rates)
{
    if (!a->on)
        return;
    if (moving(a, t)) {
        if (rates == RATES_MACHINE)
            halt(a, t);
        else
            plan_stop(a, t);
    }
    end_homing(a);
}

void switch_off(axis_t* a)
{
    a->on = 0;
    a->owner = -1;
    a->kind = MOTION_NONE;
    end_homing(a);
}

/* A latched fault whose cause is no longer there. */
int cause_gone(const axis_t* a)
{
    switch (a->fault) {
    case ZQM_FAULT_AMPLIFIER: return !*a->pins->amp_fault;
    case ZQM_FAULT_FEEDBACK: return isfinite(*a->pins->pos_fb);
    default: return 1; /* a following error has passed; a limit switch is backed off */
    }
}

/* The first thing the servo thread did on its own during a test. */
void guard_event(axis_t* a, int code)
{
    if (a->guard_client >= 0 && a->guard_event == 0)
        a->guard_event = code;
}

void end_guard(axis_t* a)
{
    a->guard_client = -1;
    a->guard_event = 0;
}

static void trip(instance_t* in, int n, int cause, const char* what)
{
    static const int codes[] = {0, ZQ_ERR_AXIS_IN_ERROR, ZQ_ERR_ON_LIMIT_SWITCH, ZQ_ERR_ON_LIMIT_SWITCH, ZQ_ERR_AMPLIFIER, ZQ_ERR_FEEDBACK};
    axis_t* a = &in->axis[n];
    double vel = *a->pins->vel_cmd;
    guard_event(a, codes[cause]);
    switch_off(a);
    a->fault = cause;
    if (cause == ZQM_FAULT_FOLLOWING || cause == ZQM_FAULT_FEEDBACK)
        a->error = 1;
    if (cause == ZQM_FAULT_POS_LIMIT || cause == ZQM_FAULT_NEG_LIMIT) {
        /* The way it went is the way it may not go back. */
        int pos = *a->pins->pos_lim_sw, neg = *a->pins->neg_lim_sw;
        a->trip_dir = vel > 0.0 ? 1 : vel < 0.0 ? -1 : pos && !neg ? 1 : neg && !pos ? -1 : 0;
    }
    say(in, n, what);
}

void reset_axis(axis_t* a, double t)
{
    double fb = *a->pins->pos_fb;
    memcpy(a->motion, a->defaults_motion, sizeof a->motion);
    memcpy(a->filter, a->defaults_filter, sizeof a->filter);
    a->speed = a->default_speed;
    a->ff2 = a->bias = 0.0;
    switch_off(a);
    a->error = 0;
    a->mode = ZQ_MODE_POSITION;
    a->direction = ZQ_DIR_POSITIVE;
    hold(a, t, isfinite(fb) ? fb : *a->pins->pos_cmd);
}

/* ---- The builder's values: one that is out of range is not taken ---- */

static int setting_valid(const axis_t* a, int k, double x)
{
    if (!(fabs(x) <= ZQ_POSITION_LIMIT))
        return 0; /* not a number, infinite, or beyond reach */
    switch (k) {
    case ZQM_SET_MAX_VEL:
    case ZQM_SET_MAX_ACCEL:
    case ZQM_SET_MAX_FERROR:
    case ZQM_SET_STOP_TIME:
    case ZQM_SET_HOME_TRAVEL: return x > 0.0;
    case ZQM_SET_MIN_LIMIT: return x <= a->set[ZQM_SET_MAX_LIMIT];
    case ZQM_SET_MAX_LIMIT: return x >= a->set[ZQM_SET_MIN_LIMIT];
    default: return 1;
    }
}

static const char* const setting_names[ZQM_SETTINGS] = ZQM_SETTING_NAMES;
static const char* const setting_rules[ZQM_SETTINGS] = {
    "", "a number above 0", "a number above 0", "a number at most max-limit", "a number at least min-limit",
    "a number above 0", "a number above 0", "a finite number", "a finite number", "a finite number", "a number above 0",
};

/* Looks at the parameters that changed since the last period; each bad value
 * is said once and refused, and the last valid one stays in force. */
void take_settings(instance_t* in, int n)
{
    axis_t* a = &in->axis[n];
    int k;
    for (k = 1; k < ZQM_SETTINGS; ++k) {
        double x = a->pins->setting[k];
        uint64_t bits;
        char line[160];
        memcpy(&bits, &x, sizeof bits);
        if (bits == a->seen[k])
            continue;
        a->seen[k] = bits;
        if (setting_valid(a, k, x)) {
            a->set[k] = x;
            if (a->bad & (1u << k)) {
                rtapi_snprintf(line, sizeof line, "%s %g taken", setting_names[k], x);
                say(in, n, line);
            }
            a->bad &= ~(1u << k);
        } else {
            rtapi_snprintf(line, sizeof line, "%s %g is out of range (%s): %g stays in force; switching on is refused", setting_names[k], x,
                           setting_rules[k], a->set[k]);
            say(in, n, line);
            a->bad |= 1u << k;
        }
    }
}

static int first_bad(const axis_t* a)
{
    int k;
    for (k = 1; k < ZQM_SETTINGS; ++k)
        if (a->bad & (1u << k))
            return k;
    return ZQM_SET_NONE;
}

/* ---- Soft limits and a test's window ---- */

/* Brakes a move or jog at the machine's rate so that it stands on lo or hi,
 * never past: 0 when it need not, 1 when it now stops on the edge, 2 when it
 * was beyond already and stops where it is (never planned back). */
static int brake_within(axis_t* a, double t, double period, double lo, double hi)
{
    double next = t + period, p, vel, reach, here, edge;
    if ((a->kind != MOTION_JOG && a->kind != MOTION_MOVE) || a->homing != HOME_IDLE)
        return 0;
    p = zq_profile_position(&a->profile, next);
    vel = zq_profile_velocity(&a->profile, next);
    reach = vel * vel / (2.0 * max_accel(a));
    here = command_position(a, t);
    if (vel > 0.0 && !(p + reach <= hi))
        edge = hi;
    else if (vel < 0.0 && !(p - reach >= lo))
        edge = lo;
    else
        return 0;
    if (vel > 0.0 ? here < edge : here > edge) {
        plan_move_at(a, t, edge, fabs(zq_profile_velocity(&a->profile, t)) + 1e-3, RATES_MACHINE);
        return 1;
    }
    halt(a, t);
    return 2;
}

/* Soft limits apply once homed; a move's goal beyond one (the limit moved)
 * and an axis found beyond one are said once. */
static void keep_inside(instance_t* in, int n, double t, double period)
{
    axis_t* a = &in->axis[n];
    int own_move = a->kind == MOTION_MOVE && a->rates == RATES_PROGRAM, braked;
    if (!a->homed)
        return;
    braked = brake_within(a, t, period, a->set[ZQM_SET_MIN_LIMIT] + a->home_zero, a->set[ZQM_SET_MAX_LIMIT] + a->home_zero);
    if (braked == 1 && own_move)
        say(in, n, "the move's goal lies beyond the soft limit now; stopping at the limit");
    else if (braked == 2)
        say(in, n, "beyond its soft limit; stopping");
}

/* A test's window holds whether the axis is homed or not, and the test hears
 * of it. */
static void keep_window(axis_t* a, double t, double period)
{
    if (a->guard_client >= 0 && brake_within(a, t, period, a->guard_min, a->guard_max))
        guard_event(a, ZQ_ERR_TEST_WINDOW);
}

/* ---- The watchdog ---- */

/* A program has gone: it closed, was replaced in its slot, or made no call
 * for the watchdog time. */
static int program_gone(const instance_t* in, int client, uint32_t session)
{
    const zqm_client* c;
    uint32_t fed;
    if (client < 0)
        return 0;
    c = &in->block->clients[client];
    if (__atomic_load_n(&c->pid, __ATOMIC_ACQUIRE) == 0)
        return 1;
    if (__atomic_load_n(&c->session, __ATOMIC_ACQUIRE) != session)
        return 1;
    fed = __atomic_load_n(&c->fed, __ATOMIC_ACQUIRE);
    return (double)(uint32_t)(in->block->tick - fed) * in->block->period > in->block->watchdog;
}

static int owner_gone(const instance_t* in, const axis_t* a) { return program_gone(in, a->owner, a->owner_session); }

/* ---- One period of one axis ---- */

static void check_faults(instance_t* in, int n, double fb)
{
    axis_t* a = &in->axis[n];
    axis_pins_t* p = a->pins;
    int pos_lim = *p->pos_lim_sw, neg_lim = *p->neg_lim_sw;
    if (!isfinite(fb))
        trip(in, n, ZQM_FAULT_FEEDBACK, "position feedback is not a number; drive off");
    else if (*p->amp_fault)
        trip(in, n, ZQM_FAULT_AMPLIFIER, "amplifier fault; drive off");
    else if ((pos_lim && !(a->backoff_mask & 1)) || (neg_lim && !(a->backoff_mask & 2))) {
        /* One input on both pins: the end it ran into is the way it went. */
        int negative = neg_lim && !(a->backoff_mask & 2) && (!pos_lim || (a->backoff_mask & 1) || *p->vel_cmd < 0.0);
        if (negative)
            trip(in, n, ZQM_FAULT_NEG_LIMIT, "negative limit switch; drive off");
        else
            trip(in, n, ZQM_FAULT_POS_LIMIT, "positive limit switch; drive off");
    }
    /* The error the loop regulates: last period's command against this
     * period's feedback, which answers it. */
    else if (!(fabs(a->last_cmd - fb) <= least(FOLLOWING_LIMIT(a), max_ferror(a))))
        trip(in, n, ZQM_FAULT_FOLLOWING, "following error beyond its limit; drive off");
}

/* The builder's limits changed: a lower max-accel stops the motion at the new
 * rate, any other change plans the same motion under the new limits. */
static void follow_limits(instance_t* in, int n, double t)
{
    axis_t* a = &in->axis[n];
    if (max_vel(a) == a->planned_vel && max_accel(a) == a->planned_accel)
        return;
    if (moving(a, t)) {
        if (max_accel(a) < a->planned_accel && a->homing == HOME_IDLE) {
            halt(a, t);
            say(in, n, "max-accel lowered during motion; stopping");
        } else {
            replan(a, t);
        }
    }
    a->planned_vel = max_vel(a);
    a->planned_accel = max_accel(a);
}

static void publish(instance_t* in, int n, double t, double pos, double vel, double fb)
{
    axis_t* a = &in->axis[n];
    axis_pins_t* p = a->pins;
    zqm_view* v = &in->block->views[n];
    zq_axis_flags flags;
    zq_axis_bounds b = bounds(a, t);
    double ferror = a->on ? a->last_cmd - fb : 0.0;

    *p->pos_cmd = pos;
    *p->vel_cmd = vel;
    *p->enable = a->on;
    *p->ferror_out = ferror;
    *p->fault_out = a->fault != ZQM_FAULT_NONE;
    *p->homed_out = a->homed;
    *p->pgain = field(a->motion, 36) * ZQ_PROPORTIONAL_UNIT;
    *p->maxoutput = field(a->motion, 44) * ZQ_TORQUE_UNIT;
    *p->dgain = field(a->filter, 0);
    *p->igain = field(a->filter, 16) * ZQ_INTEGRAL_UNIT;
    *p->maxerror_i = field(a->filter, 24);
    *p->ff1 = field(a->filter, 32) * ZQ_VELOCITY_GAIN_UNIT;
    *p->ff2 = a->ff2;
    *p->bias = a->bias;

    flags.on = a->on;
    flags.complete = !a->on || !moving(a, t);
    flags.negative = a->negative_travel;
    flags.error = a->error;
    flags.amp_fault = *p->amp_fault;
    flags.pos_limit = *p->pos_lim_sw;
    flags.neg_limit = *p->neg_lim_sw;
    flags.index = t < a->index_until;
    flags.home = *p->home_sw;

    v->actual = fb - a->origin;
    v->optimal = a->on ? pos - a->origin : v->actual;
    v->target = a->on ? zq_profile_target(&a->profile, t) - a->origin : v->actual;
    v->ferror = ferror;
    v->speed = a->speed;
    v->soft_min = b.soft_min;
    v->soft_max = b.soft_max;
    v->phase = 0;
    v->mode = a->mode;
    v->direction = a->direction;
    v->homed = a->homed;
    v->forbidden = a->forbidden;
    v->home_dir = a->set[ZQM_SET_HOME_SEARCH_VEL] > 0.0 ? 1 : a->set[ZQM_SET_HOME_SEARCH_VEL] < 0.0 ? -1 : 0;
    v->fault = a->fault;
    v->setting = first_bad(a);
    v->gains_wired = p->gains_wired;
    v->guard_client = a->guard_client;
    v->guard_event = a->guard_event;
    v->limits_set = a->homed && (a->set[ZQM_SET_MIN_LIMIT] > -ZQ_POSITION_LIMIT || a->set[ZQM_SET_MAX_LIMIT] < ZQ_POSITION_LIMIT);
    v->ff2 = a->ff2;
    v->bias = a->bias;
    v->configured = a->configured;
    /* What a program may have scribbled here is never read back. */
    memcpy(v->motion, a->motion, sizeof v->motion);
    memcpy(v->filter, a->filter, sizeof v->filter);
    __atomic_store_n(&v->status, zq_status_word(&flags), __ATOMIC_RELEASE);
}

void update_axis(instance_t* in, int n, double t, double period)
{
    axis_t* a = &in->axis[n];
    axis_pins_t* p = a->pins;
    double fb = *p->pos_fb, pos, vel;

    if (!*p->pos_lim_sw && !*p->neg_lim_sw) {
        a->backoff_mask = 0;
        a->forbidden = 0;
        a->trip_dir = 0;
    }
    /* The encoder saw the index it was armed for. */
    if (a->index_armed && !*p->index_enable) {
        a->index_armed = 0;
        a->index_until = t + INDEX_SHOW_SECONDS;
        if (a->on && isfinite(fb))
            take_index(a, t, fb);
    }
    if (a->on)
        check_faults(in, n, fb);
    if (!a->on) {
        /* Off: the command follows the feedback, so switching on holds. */
        hold(a, t, isfinite(fb) ? fb : *p->pos_cmd);
        end_homing(a);
    } else {
        follow_limits(in, n, t);
        if (moving(a, t) && owner_gone(in, a)) {
            stop_axis(a, t, RATES_MACHINE);
            a->owner = -1;
            say(in, n, "the program that moved it is gone; stopping");
        }
        if (a->homing != HOME_IDLE)
            update_homing(in, n, t, fb);
        keep_inside(in, n, t, period);
        keep_window(a, t, period);
    }
    /* A test's guard ends with its program. */
    if (a->guard_client >= 0 && program_gone(in, a->guard_client, a->guard_session))
        end_guard(a);
    /* Whatever ended homing, the index is not left armed. */
    if (a->homing != HOME_INDEX && a->index_armed) {
        *p->index_enable = 0;
        a->index_armed = 0;
    }
    vel = a->on ? zq_profile_velocity(&a->profile, t) : 0.0;
    if (vel != 0.0)
        a->negative_travel = vel < 0.0;
    a->last_home = *p->home_sw;
    pos = a->on ? command_position(a, t) : (isfinite(fb) ? fb : *p->pos_cmd);
    publish(in, n, t, pos, vel, fb);
    trace_axis(in, n);
    a->last_fb = fb;
    a->last_cmd = pos;
    a->last_vel = vel;
}
