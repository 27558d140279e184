/* zqmotion: the axes of one motion-library controller, run in a HAL thread.
 *
 *   loadrt zqmotion names=mill axes=4     (lists for several: names=a,b axes=4,2)
 *   addf mill.update servo-thread
 *
 * Programs reach it through the motion library, which posts commands into the
 * instance's block of shared memory; the profiles, switches, faults, homing
 * and the watchdog are all worked out here, once a servo period. Whatever a
 * program asks, the machine builder's limits hold and a fault drops the drive.
 * Pins, parameters and units: zqmotion(9), hal/README.md. */

#include "rtapi.h"
#include "rtapi_app.h"
#include "rtapi_string.h"
#include "rtapi_math.h"
#include "hal.h"

#include "zqmotion_block.h"
#include "profile_core.h"
#include "axis_rules.h"

MODULE_AUTHOR("ZQ motion demos");
MODULE_DESCRIPTION("Axes of a ZQAPI32 controller: moves, jog, homing, switches, faults, watchdog");
MODULE_LICENSE("GPL");

static char* names[ZQM_MAX_INSTANCES];
RTAPI_MP_ARRAY_STRING(names, ZQM_MAX_INSTANCES, "controller names, one instance each");
static int axes[ZQM_MAX_INSTANCES];
RTAPI_MP_ARRAY_INT(axes, ZQM_MAX_INSTANCES, "axis count of each controller, 1 to 16");
static int watchdog_ms = 500;
RTAPI_MP_INT(watchdog_ms, "motion stops when its program has made no call for this long");

#define ERR_AXIS_RANGE -5

#define INDEX_SHOW_SECONDS 0.02
/* Profile times are re-based by this much (a power of two: exact) so that
 * they never lose precision, however long the machine runs. */
#define REBASE_SECONDS 1024.0
/* A command stamp that is taken but not yet posted holds later ones back for
 * at most this long (a program preempted between the two steps). */
#define STAMP_GAP_SECONDS 0.01
/* Builder limits below this act as this: a stop must always be possible. */
#define LEAST_LIMIT 1e-3

enum motion_kind { MOTION_NONE, MOTION_MOVE, MOTION_JOG, MOTION_STOP };

enum home_phase {
    HOME_IDLE,
    HOME_OFF_SWITCH, /* started on the switch: leave it first */
    HOME_OFF_STOP,
    HOME_SEARCH,
    HOME_SEARCH_STOP,
    HOME_BACKOFF,
    HOME_BACKOFF_STOP,
    HOME_LATCH,
    HOME_INDEX,
    HOME_FINAL_STOP,
};

typedef struct {
    hal_float_t* pos_cmd;
    hal_float_t* vel_cmd;
    hal_float_t* pos_fb;
    hal_bit_t* enable;
    hal_bit_t* amp_fault;
    hal_bit_t* home_sw;
    hal_bit_t* pos_lim_sw;
    hal_bit_t* neg_lim_sw;
    hal_bit_t* index_enable;
    hal_float_t* ferror_out;
    hal_float_t* output;   /* the servo's output, for traces */
    hal_bit_t* fault_out;
    hal_bit_t* homed_out;
    hal_float_t* pgain;
    hal_float_t* igain;
    hal_float_t* dgain;
    hal_float_t* ff1;
    hal_float_t* maxoutput;
    hal_float_t* maxerror_i;
    /* The machine builder's. */
    hal_float_t max_vel;
    hal_float_t max_accel;
    hal_float_t min_limit;
    hal_float_t max_limit;
    hal_float_t max_ferror;
    hal_float_t home_search_vel;
    hal_float_t home_latch_vel;
    hal_float_t home_offset;
    hal_float_t home_travel;
    hal_bit_t home_use_index;
} axis_pins_t;

typedef struct {
    axis_pins_t* pins;
    zq_profile profile;
    int on, error, mode, direction, negative_travel;
    int fault;             /* enum zqm_fault, latched */
    int homed, homing;
    int owner;             /* client slot whose program started the motion, or -1 */
    uint32_t owner_session;
    /* What the profile is doing, so that it can be planned again when the
     * builder's limits change. */
    int kind;
    double goal;           /* MOTION_MOVE: physical target */
    double jog;            /* MOTION_JOG: signed velocity, counts/s, before the limits */
    double planned_vel, planned_accel;
    /* Limit switches: pins on when switched on may be left, never approached. */
    int backoff_mask;      /* 1 positive, 2 negative */
    int forbidden, trip_dir;
    int last_home, index_armed;
    double origin;         /* physical position of the programs' 0 */
    double home_zero;      /* physical position of the machine's 0, set by homing */
    double home_from;      /* where the current homing pass began */
    double index_until;
    double last_fb, last_cmd;
    uint8_t defaults_motion[ZQM_MOTION_BYTES];
    uint8_t defaults_filter[ZQM_FILTER_BYTES];
    double default_speed;
} axis_t;

typedef struct {
    hal_bit_t* machine_on;
    hal_bit_t* ok_out;
    hal_s32_t* clients;
    hal_s32_t block_key;
    hal_s32_t layout;
} instance_pins_t;

typedef struct {
    const char* name;
    zqm_block* block;
    int shmem;
    instance_pins_t* pins;
    int count;
    axis_t axis[ZQM_MAX_AXES];
    double clock;          /* seconds, re-based */
    uint32_t next_stamp;
    double gap_since;      /* clock when a missing stamp was first seen; < 0 none */
    double trace_from[ZQM_MAX_CLIENTS]; /* clock of each trace's triggering command */
    int machine_was_on;
} instance_t;

static int comp_id;
static instance_t instances[ZQM_MAX_INSTANCES];

/* Record fields by byte offset; the records are packed with doubles at odd
 * offsets, so they are read and written with memcpy. */
static double field(const uint8_t* record, int offset)
{
    double v;
    memcpy(&v, record + offset, sizeof v);
    return v;
}
#define ACCELERATION(v) (field((v)->motion, 0) / 100.0)
#define DECELERATION(v) (field((v)->motion, 8) / 100.0)
#define MAX_VELOCITY(v) field((v)->motion, 16)
#define FOLLOWING_LIMIT(v) field((v)->filter, 56)

static double least(double a, double b) { return a < b ? a : b; }
static double sign_of(double x) { return (x > 0) - (x < 0); }
/* A builder limit as the servo thread uses it: NaN or below the floor act as
 * the floor. */
static double builder_limit(double x) { return x >= LEAST_LIMIT ? x : LEAST_LIMIT; }
static double max_vel(const axis_t* a) { return builder_limit(a->pins->max_vel); }
static double max_accel(const axis_t* a) { return builder_limit(a->pins->max_accel); }
static double accel(const axis_t* a, const zqm_view* v) { return least(ACCELERATION(v), max_accel(a)); }
static double decel(const axis_t* a, const zqm_view* v) { return least(DECELERATION(v), max_accel(a)); }

static void say(const instance_t* in, int n, const char* what)
{
    rtapi_print_msg(RTAPI_MSG_ERR, "zqmotion: %s axis %d: %s\n", in->name, n + 1, what);
}

/* The axis as the command rules see it. */
static zq_axis_state rules_state(const axis_t* a, const zqm_view* v)
{
    zq_axis_state r;
    r.on = a->on;
    r.error = a->error;
    r.amp_fault = *a->pins->amp_fault;
    r.mode = a->mode;
    r.speed = v->speed;
    r.max_velocity = MAX_VELOCITY(v);
    return r;
}

static double command_position(const axis_t* a, double t) { return zq_profile_position(&a->profile, t); }

/* Where the axis may go, in the programs' coordinates. */
static zq_axis_bounds bounds(const axis_t* a, double t)
{
    zq_axis_bounds b;
    b.position = command_position(a, t) - a->origin;
    b.soft_min = a->homed ? a->pins->min_limit + a->home_zero - a->origin : -ZQ_POSITION_LIMIT;
    b.soft_max = a->homed ? a->pins->max_limit + a->home_zero - a->origin : ZQ_POSITION_LIMIT;
    b.forbidden = a->forbidden;
    return b;
}

/* ---- Planning: every profile the axis runs comes from these, with the
 * builder's limits over the records'. ---- */

static void plan_move(axis_t* a, zqm_view* v, double t, double goal, double speed)
{
    a->kind = MOTION_MOVE;
    a->goal = goal;
    a->jog = speed;
    a->planned_vel = max_vel(a);
    a->planned_accel = max_accel(a);
    zq_profile_move_to(&a->profile, t, goal, least(speed, max_vel(a)), accel(a, v), decel(a, v));
}

static void plan_jog(axis_t* a, zqm_view* v, double t, double velocity)
{
    double limit = max_vel(a);
    a->kind = MOTION_JOG;
    a->jog = velocity;
    a->planned_vel = limit;
    a->planned_accel = max_accel(a);
    zq_profile_ramp_to(&a->profile, t, velocity > limit ? limit : velocity < -limit ? -limit : velocity, accel(a, v), decel(a, v));
}

static void plan_stop(axis_t* a, zqm_view* v, double t)
{
    a->kind = MOTION_STOP;
    a->planned_vel = max_vel(a);
    a->planned_accel = max_accel(a);
    zq_profile_stop(&a->profile, t, decel(a, v));
}

/* The builder lowered a limit mid-motion: the same motion under the new one. */
static void replan(axis_t* a, zqm_view* v, double t)
{
    switch (a->kind) {
    case MOTION_MOVE: plan_move(a, v, t, a->goal, a->jog); break;
    case MOTION_JOG: plan_jog(a, v, t, a->jog); break;
    case MOTION_STOP: plan_stop(a, v, t); break;
    }
}

static void hold(axis_t* a, double t, double position)
{
    a->kind = MOTION_NONE;
    zq_profile_hold(&a->profile, t, position);
}

static int moving(const axis_t* a, double t) { return a->homing != HOME_IDLE || !zq_profile_done(&a->profile, t); }

static void stop_axis(axis_t* a, zqm_view* v, double t)
{
    if (!a->on)
        return;
    if (moving(a, t))
        plan_stop(a, v, t);
    a->homing = HOME_IDLE;
    *a->pins->index_enable = 0;
}

static void switch_off(axis_t* a)
{
    a->on = 0;
    a->homing = HOME_IDLE;
    a->owner = -1;
    a->kind = MOTION_NONE;
    *a->pins->index_enable = 0;
}

/* A latched fault whose cause is no longer there. */
static int cause_gone(const axis_t* a)
{
    switch (a->fault) {
    case ZQM_FAULT_AMPLIFIER: return !*a->pins->amp_fault;
    case ZQM_FAULT_FEEDBACK: return isfinite(*a->pins->pos_fb);
    default: return 1; /* a following error has passed; a limit switch is backed off */
    }
}

static void trip(instance_t* in, int n, int cause, const char* what)
{
    axis_t* a = &in->axis[n];
    double vel = *a->pins->vel_cmd;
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

static void own(axis_t* a, const instance_t* in, int client)
{
    a->owner = client;
    a->owner_session = client >= 0 ? __atomic_load_n(&in->block->clients[client].session, __ATOMIC_ACQUIRE) : 0;
}

static void reset_axis(axis_t* a, zqm_view* v, double t)
{
    double fb = *a->pins->pos_fb;
    memcpy(v->motion, a->defaults_motion, sizeof v->motion);
    memcpy(v->filter, a->defaults_filter, sizeof v->filter);
    v->speed = a->default_speed;
    switch_off(a);
    a->error = 0;
    a->mode = ZQ_MODE_POSITION;
    a->direction = ZQ_DIR_POSITIVE;
    hold(a, t, isfinite(fb) ? fb : *a->pins->pos_cmd);
}

static void start_pass(axis_t* a, zqm_view* v, double t, int phase, double velocity)
{
    a->homing = phase;
    a->home_from = *a->pins->pos_fb;
    plan_jog(a, v, t, velocity);
}

static void home_here(axis_t* a, double physical)
{
    /* An offset that is not a number would make every position one. */
    double offset = a->pins->home_offset;
    a->home_zero = physical - (isfinite(offset) ? offset : 0.0);
    a->origin = a->home_zero;
}

static int start_home(instance_t* in, axis_t* a, zqm_view* v, double t)
{
    zq_axis_state r = rules_state(a, v);
    double search = a->pins->home_search_vel;
    int e = zq_refuse_home(&r);
    if (e)
        return e;
    if (a->backoff_mask)
        return ZQ_ERR_ON_LIMIT_SWITCH;
    (void)in;
    a->homed = 0;
    *a->pins->index_enable = 0;
    if (search == 0.0 || !isfinite(search)) {
        /* No search: the machine's home is where the axis stands. */
        home_here(a, command_position(a, t));
        a->homed = 1;
        a->homing = HOME_IDLE;
        return 0;
    }
    if (*a->pins->home_sw)
        start_pass(a, v, t, HOME_OFF_SWITCH, -search);
    else
        start_pass(a, v, t, HOME_SEARCH, search);
    return 0;
}

/* The traces armed on an axis start with its next motion command. */
static void trigger_traces(instance_t* in, int axis, double t)
{
    int i;
    for (i = 0; i < ZQM_MAX_CLIENTS; ++i) {
        zqm_trace* tr = &in->block->clients[i].trace;
        if (tr->state == ZQM_TRACE_ARMED && tr->axis == axis) {
            in->trace_from[i] = t;
            __atomic_store_n(&tr->state, ZQM_TRACE_RECORDING, __ATOMIC_RELEASE);
        }
    }
}

/* One sample into every recording trace of the axis; a full ring loses the
 * sample, never the period. */
static void trace_axis(instance_t* in, int n, double t)
{
    const zqm_view* v = &in->block->views[n];
    const axis_pins_t* p = in->axis[n].pins;
    int i;
    for (i = 0; i < ZQM_MAX_CLIENTS; ++i) {
        zqm_trace* tr = &in->block->clients[i].trace;
        uint32_t written, read;
        zqm_trace_sample* s;
        if (tr->state != ZQM_TRACE_RECORDING || tr->axis != n + 1)
            continue;
        written = tr->written;
        read = __atomic_load_n(&tr->read, __ATOMIC_ACQUIRE);
        if (written - read >= ZQM_TRACE_RING) {
            ++tr->missed;
        } else {
            s = &tr->ring[written % ZQM_TRACE_RING];
            s->time = t - in->trace_from[i];
            s->command = v->optimal;
            s->actual = v->actual;
            s->ferror = v->ferror;
            s->output = *p->output;
            s->velocity = *p->vel_cmd;
            __atomic_store_n(&tr->written, written + 1, __ATOMIC_RELEASE);
        }
        if (tr->written + tr->missed >= tr->requested)
            __atomic_store_n(&tr->state, ZQM_TRACE_DONE, __ATOMIC_RELEASE);
    }
}

static int axis_command(instance_t* in, int client, const zqm_command* c, double t)
{
    axis_t* a;
    zqm_view* v;
    zq_axis_state r;
    zq_axis_bounds b;
    double goal, fb;
    int e;
    if (c->axis < 1 || c->axis > in->count)
        return ERR_AXIS_RANGE;
    a = &in->axis[c->axis - 1];
    v = &in->block->views[c->axis - 1];
    r = rules_state(a, v);
    fb = *a->pins->pos_fb;
    switch (c->op) {
    case ZQM_OP_ENABLE:
        if (c->arg == 0.0) {
            switch_off(a);
            return 0;
        }
        if (!*in->pins->machine_on)
            return ZQ_ERR_MACHINE_OFF;
        if (*a->pins->amp_fault)
            return ZQ_ERR_AMPLIFIER;
        if (!isfinite(fb))
            return ZQ_ERR_FEEDBACK;
        a->error = 0;
        a->fault = ZQM_FAULT_NONE;
        if (a->on)
            return 0; /* already on: the motion goes on untouched */
        a->on = 1;
        a->homing = HOME_IDLE;
        hold(a, t, fb);
        /* On a limit switch: only away from it. */
        a->backoff_mask = (*a->pins->pos_lim_sw ? 1 : 0) | (*a->pins->neg_lim_sw ? 2 : 0);
        if (a->backoff_mask == 0)
            a->forbidden = 0;
        else if (a->trip_dir)
            a->forbidden = a->trip_dir;
        else
            a->forbidden = a->backoff_mask == 1 ? 1 : a->backoff_mask == 2 ? -1 : 0;
        return 0;
    case ZQM_OP_SET_POSITION:
        if (!zq_in_reach(c->arg))
            return ZQ_ERR_BAD_ARGUMENT;
        if (!isfinite(fb))
            return ZQ_ERR_FEEDBACK;
        /* Only the programs' coordinates move: the command does not step. */
        a->origin = fb - c->arg;
        return 0;
    case ZQM_OP_MOVE_BY:
    case ZQM_OP_MOVE_TO:
        if (c->op == ZQM_OP_MOVE_BY && !zq_in_reach(c->arg))
            return ZQ_ERR_BAD_ARGUMENT;
        goal = c->op == ZQM_OP_MOVE_BY ? zq_profile_target(&a->profile, t) - a->origin + c->arg : c->arg;
        if ((e = zq_refuse_move(&r, goal)))
            return e;
        b = bounds(a, t);
        if ((e = zq_refuse_travel(&b, goal)))
            return e;
        own(a, in, client);
        a->homing = HOME_IDLE;
        plan_move(a, v, t, goal + a->origin, zq_move_speed(&r) / 100.0);
        trigger_traces(in, c->axis, t);
        return 0;
    case ZQM_OP_GO_HOME:
        if ((e = start_home(in, a, v, t)))
            return e;
        own(a, in, client);
        trigger_traces(in, c->axis, t);
        return 0;
    case ZQM_OP_STOP:
        stop_axis(a, v, t);
        return 0;
    case ZQM_OP_ABORT:
        /* As fast as the machine may stop, never a step. */
        if (a->on && moving(a, t)) {
            a->kind = MOTION_STOP;
            zq_profile_stop(&a->profile, t, max_accel(a));
        }
        a->homing = HOME_IDLE;
        *a->pins->index_enable = 0;
        return 0;
    case ZQM_OP_START_MOTION: {
        double speed = zq_move_speed(&r);
        int way = a->direction == ZQ_DIR_NEGATIVE ? -1 : 1;
        if ((e = zq_refuse_start(&r)))
            return e;
        b = bounds(a, t);
        if (speed > 0.0 && (e = zq_refuse_jog(&b, way)))
            return e;
        own(a, in, client);
        a->homing = HOME_IDLE;
        plan_jog(a, v, t, way * speed / 100.0);
        trigger_traces(in, c->axis, t);
        return 0;
    }
    case ZQM_OP_SELECT_MODE:
        if ((e = zq_refuse_mode(c->arg)))
            return e;
        if ((int)c->arg != a->mode && a->on && moving(a, t))
            stop_axis(a, v, t);
        a->mode = (int)c->arg;
        return 0;
    case ZQM_OP_SET_DIRECTION:
        if ((e = zq_refuse_direction(c->arg)))
            return e;
        a->direction = (int)c->arg;
        return 0;
    case ZQM_OP_SET_SPEED:
        if ((e = zq_refuse_speed(c->arg)))
            return e;
        v->speed = c->arg;
        return 0;
    case ZQM_OP_SET_MOTION:
        /* The library has checked the record. */
        memcpy(v->motion, c->record, sizeof v->motion);
        return 0;
    case ZQM_OP_SET_FILTER:
        memcpy(v->filter, c->record, sizeof v->filter);
        return 0;
    case ZQM_OP_KEEP_DEFAULTS:
        memcpy(a->defaults_motion, v->motion, sizeof a->defaults_motion);
        memcpy(a->defaults_filter, v->filter, sizeof a->defaults_filter);
        a->default_speed = MAX_VELOCITY(v);
        v->speed = a->default_speed;
        v->configured = 1;
        return 0;
    }
    return ZQ_ERR_BAD_ARGUMENT;
}

static int command(instance_t* in, int client, const zqm_command* c, double t)
{
    int i;
    switch (c->op) {
    case ZQM_OP_RESET:
        for (i = 0; i < in->count; ++i)
            reset_axis(&in->axis[i], &in->block->views[i], t);
        memset(in->block->stored, 0, sizeof in->block->stored);
        return 0;
    case ZQM_OP_RELEASE:
        /* A program that lets go stops what it started, nothing else. */
        for (i = 0; i < in->count; ++i) {
            axis_t* a = &in->axis[i];
            if (a->owner == client && a->owner_session == __atomic_load_n(&in->block->clients[client].session, __ATOMIC_ACQUIRE)) {
                stop_axis(a, &in->block->views[i], t);
                a->owner = -1;
            }
        }
        return 0;
    case ZQM_OP_TRACE_ARM: {
        zqm_trace* tr = &in->block->clients[client].trace;
        if (c->axis < 1 || c->axis > in->count)
            return ERR_AXIS_RANGE;
        if (!(c->arg >= 1.0 && c->arg <= 4e9))
            return ZQ_ERR_BAD_ARGUMENT;
        /* The library waits for this command: it reads nothing meanwhile. */
        tr->axis = c->axis;
        tr->requested = (uint32_t)c->arg;
        tr->written = tr->read = tr->missed = 0;
        __atomic_store_n(&tr->state, ZQM_TRACE_ARMED, __ATOMIC_RELEASE);
        return 0;
    }
    case ZQM_OP_TRACE_CANCEL: {
        zqm_trace* tr = &in->block->clients[client].trace;
        if (tr->state == ZQM_TRACE_ARMED)
            __atomic_store_n(&tr->state, ZQM_TRACE_IDLE, __ATOMIC_RELEASE);
        else if (tr->state == ZQM_TRACE_RECORDING)
            __atomic_store_n(&tr->state, ZQM_TRACE_DONE, __ATOMIC_RELEASE);
        return 0;
    }
    case ZQM_OP_NONE:
        return 0;
    }
    return axis_command(in, client, c, t);
}

/* The program that owns an axis's motion has gone: it closed, was replaced in
 * its slot, or made no call for the watchdog time. */
static int owner_gone(const instance_t* in, const axis_t* a)
{
    const zqm_client* c;
    uint32_t fed;
    if (a->owner < 0)
        return 0;
    c = &in->block->clients[a->owner];
    if (__atomic_load_n(&c->pid, __ATOMIC_ACQUIRE) == 0)
        return 1;
    if (__atomic_load_n(&c->session, __ATOMIC_ACQUIRE) != a->owner_session)
        return 1;
    fed = __atomic_load_n(&c->fed, __ATOMIC_ACQUIRE);
    return (double)(uint32_t)(in->block->tick - fed) * in->block->period > in->block->watchdog;
}

/* Carries out every waiting command of every program, in the order of their
 * stamps. */
static void take_commands(instance_t* in, double t, uint32_t* taken)
{
    zqm_block* b = in->block;
    uint32_t posted[ZQM_MAX_CLIENTS];
    int i, n;
    for (i = 0; i < ZQM_MAX_CLIENTS; ++i) {
        zqm_client* c = &b->clients[i];
        taken[i] = __atomic_load_n(&c->taken, __ATOMIC_RELAXED);
        posted[i] = __atomic_load_n(&c->pid, __ATOMIC_ACQUIRE) ? __atomic_load_n(&c->posted, __ATOMIC_ACQUIRE) : taken[i];
        if (posted[i] - taken[i] > ZQM_RING)
            taken[i] = posted[i] - ZQM_RING; /* a program that broke the ring's rule */
    }
    for (n = 0; n < ZQM_MAX_CLIENTS * ZQM_RING; ++n) {
        int best = -1;
        int32_t ahead = 0;
        zqm_command* k;
        for (i = 0; i < ZQM_MAX_CLIENTS; ++i) {
            int32_t d;
            if (taken[i] == posted[i])
                continue;
            d = (int32_t)(b->clients[i].ring[taken[i] % ZQM_RING].stamp - in->next_stamp);
            if (best < 0 || d < ahead) {
                best = i;
                ahead = d;
            }
        }
        if (best < 0)
            break;
        if (ahead > 0) {
            /* An earlier stamp is still on its way. */
            if (in->gap_since < 0.0)
                in->gap_since = t;
            if (t - in->gap_since < STAMP_GAP_SECONDS)
                break;
        }
        in->gap_since = -1.0;
        k = &b->clients[best].ring[taken[best] % ZQM_RING];
        if (ahead >= 0)
            in->next_stamp = k->stamp + 1;
        k->result = command(in, best, k, t);
        ++taken[best];
    }
}

static void update_homing(instance_t* in, int n, double t, double fb)
{
    axis_t* a = &in->axis[n];
    zqm_view* v = &in->block->views[n];
    double search = a->pins->home_search_vel, latch = a->pins->home_latch_vel;
    int sw = *a->pins->home_sw, rising = sw && !a->last_home, falling = !sw && a->last_home;
    int passing = a->homing == HOME_OFF_SWITCH || a->homing == HOME_SEARCH || a->homing == HOME_BACKOFF ||
                  a->homing == HOME_LATCH || a->homing == HOME_INDEX;
    if (passing && !(fabs(fb - a->home_from) <= a->pins->home_travel)) {
        plan_stop(a, v, t);
        a->homing = HOME_IDLE;
        a->error = 1;
        *a->pins->index_enable = 0;
        say(in, n, "homing found no switch within home-travel; stopped");
        return;
    }
    switch (a->homing) {
    case HOME_OFF_SWITCH:
        if (falling) {
            plan_stop(a, v, t);
            a->homing = HOME_OFF_STOP;
        }
        break;
    case HOME_OFF_STOP:
        if (zq_profile_done(&a->profile, t))
            start_pass(a, v, t, HOME_SEARCH, search);
        break;
    case HOME_SEARCH:
        if (rising) {
            if (latch == 0.0 || !isfinite(latch)) {
                home_here(a, fb);
                a->homing = HOME_FINAL_STOP;
            } else {
                a->homing = HOME_SEARCH_STOP;
            }
            plan_stop(a, v, t);
        }
        break;
    case HOME_SEARCH_STOP:
        if (zq_profile_done(&a->profile, t)) {
            if (sign_of(latch) == sign_of(search))
                start_pass(a, v, t, HOME_BACKOFF, -search);
            else
                start_pass(a, v, t, HOME_LATCH, latch);
        }
        break;
    case HOME_BACKOFF:
        if (!sw) {
            plan_stop(a, v, t);
            a->homing = HOME_BACKOFF_STOP;
        }
        break;
    case HOME_BACKOFF_STOP:
        if (zq_profile_done(&a->profile, t))
            start_pass(a, v, t, HOME_LATCH, latch);
        break;
    case HOME_LATCH:
        /* Approaching again latches on the rising edge, leaving on the falling one. */
        if (sign_of(latch) == sign_of(search) ? rising : falling) {
            if (a->pins->home_use_index) {
                *a->pins->index_enable = 1;
                a->index_armed = 1;
                a->homing = HOME_INDEX;
            } else {
                home_here(a, fb);
                plan_stop(a, v, t);
                a->homing = HOME_FINAL_STOP;
            }
        }
        break;
    case HOME_INDEX:
        break; /* take_index() */
    case HOME_FINAL_STOP:
        if (zq_profile_done(&a->profile, t)) {
            a->homed = 1;
            a->homing = HOME_IDLE;
        }
        break;
    }
}

/* The encoder zeroed its count at the index: the coordinates jumped, and the
 * command jumps with them, keeping the following error. The index, now
 * physical 0, is the home point. Done before anything compares the command
 * with the feedback. */
static void take_index(axis_t* a, zqm_view* v, double t, double fb)
{
    double jump;
    if (a->homing != HOME_INDEX || *a->pins->index_enable)
        return;
    jump = (fb - a->last_fb) - (command_position(a, t) - a->last_cmd);
    zq_profile_shift(&a->profile, jump);
    home_here(a, 0.0);
    plan_stop(a, v, t);
    a->homing = HOME_FINAL_STOP;
}

/* A jog brakes in time to stand exactly on a soft limit. */
static void keep_inside(axis_t* a, zqm_view* v, double t, double period)
{
    double next = t + period, p, vel, lo, hi, reach, here, speed;
    if (!a->homed || a->kind != MOTION_JOG)
        return;
    p = zq_profile_position(&a->profile, next);
    vel = zq_profile_velocity(&a->profile, next);
    lo = a->pins->min_limit + a->home_zero;
    hi = a->pins->max_limit + a->home_zero;
    reach = vel * vel / (2.0 * decel(a, v));
    here = command_position(a, t);
    speed = fabs(zq_profile_velocity(&a->profile, t)) + LEAST_LIMIT;
    /* Beyond the limit already, or a limit that is not a number: stop. */
    if (vel > 0.0 && !(p + reach <= hi)) {
        if (here < hi)
            plan_move(a, v, t, hi, speed);
        else
            plan_stop(a, v, t);
    } else if (vel < 0.0 && !(p - reach >= lo)) {
        if (here > lo)
            plan_move(a, v, t, lo, speed);
        else
            plan_stop(a, v, t);
    }
}

static void update_axis(instance_t* in, int n, double t, double period)
{
    axis_t* a = &in->axis[n];
    axis_pins_t* p = a->pins;
    zqm_view* v = &in->block->views[n];
    double fb = *p->pos_fb, pos, vel;
    int pos_lim = *p->pos_lim_sw, neg_lim = *p->neg_lim_sw;
    zq_axis_flags flags;

    if (!pos_lim && !neg_lim) {
        a->backoff_mask = 0;
        a->forbidden = 0;
        a->trip_dir = 0;
    }
    if (a->on && isfinite(fb))
        take_index(a, v, t, fb);
    if (a->on) {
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
        else if (!(fabs(command_position(a, t) - fb) <= least(FOLLOWING_LIMIT(v), p->max_ferror)))
            trip(in, n, ZQM_FAULT_FOLLOWING, "following error beyond its limit; drive off");
    }
    if (!a->on) {
        /* Off: the command follows the feedback, so switching on holds. */
        hold(a, t, isfinite(fb) ? fb : *p->pos_cmd);
        a->homing = HOME_IDLE;
        *p->index_enable = 0;
    } else {
        if (max_vel(a) != a->planned_vel || max_accel(a) != a->planned_accel) {
            if (moving(a, t))
                replan(a, v, t);
            a->planned_vel = max_vel(a);
            a->planned_accel = max_accel(a);
        }
        if (moving(a, t) && owner_gone(in, a)) {
            stop_axis(a, v, t);
            a->owner = -1;
            say(in, n, "the program that moved it is gone; stopping");
        }
        if (a->homing != HOME_IDLE)
            update_homing(in, n, t, fb);
        keep_inside(a, v, t, period);
    }
    vel = a->on ? zq_profile_velocity(&a->profile, t) : 0.0;
    if (vel != 0.0)
        a->negative_travel = vel < 0.0;
    if (a->index_armed && !*p->index_enable) {
        a->index_armed = 0;
        a->index_until = t + INDEX_SHOW_SECONDS;
    }
    a->last_home = *p->home_sw;

    pos = a->on ? command_position(a, t) : (isfinite(fb) ? fb : *p->pos_cmd);
    *p->pos_cmd = pos;
    *p->vel_cmd = vel;
    *p->enable = a->on;
    *p->ferror_out = a->on ? pos - fb : 0.0;
    *p->fault_out = a->fault != ZQM_FAULT_NONE;
    *p->homed_out = a->homed;
    *p->pgain = field(v->motion, 36) * 100.0;
    *p->maxoutput = field(v->motion, 44) * 10000.0;
    *p->dgain = field(v->filter, 0);
    *p->igain = field(v->filter, 16) * 1000.0;
    *p->maxerror_i = field(v->filter, 24);
    *p->ff1 = field(v->filter, 32) * 20.0;
    a->last_fb = fb;
    a->last_cmd = pos;

    flags.on = a->on;
    flags.complete = !a->on || !moving(a, t);
    flags.negative = a->negative_travel;
    flags.error = a->error;
    flags.amp_fault = *p->amp_fault;
    flags.pos_limit = pos_lim;
    flags.neg_limit = neg_lim;
    flags.index = t < a->index_until;
    flags.home = *p->home_sw;

    {
        zq_axis_bounds b = bounds(a, t);
        v->actual = fb - a->origin;
        v->optimal = a->on ? pos - a->origin : v->actual;
        v->target = a->on ? zq_profile_target(&a->profile, t) - a->origin : v->actual;
        v->ferror = a->on ? pos - fb : 0.0;
        v->soft_min = b.soft_min;
        v->soft_max = b.soft_max;
    }
    v->phase = 0;
    v->mode = a->mode;
    v->direction = a->direction;
    v->homed = a->homed;
    v->forbidden = a->forbidden;
    v->home_dir = (int)sign_of(p->home_search_vel);
    v->fault = a->fault;
    __atomic_store_n(&v->status, zq_status_word(&flags), __ATOMIC_RELEASE);
    trace_axis(in, n, t);
}

static void update(void* arg, long period_ns)
{
    instance_t* in = arg;
    zqm_block* b = in->block;
    uint32_t taken[ZQM_MAX_CLIENTS];
    double period = period_ns * 1e-9, t;
    int i, attached = 0, machine_on = *in->pins->machine_on, ok = 1;

    /* Time is accumulated period by period, never a count times a period. */
    if (in->clock >= REBASE_SECONDS) {
        in->clock -= REBASE_SECONDS;
        for (i = 0; i < in->count; ++i) {
            zq_profile_rebase(&in->axis[i].profile, in->clock + REBASE_SECONDS, REBASE_SECONDS);
            in->axis[i].index_until -= REBASE_SECONDS;
        }
        if (in->gap_since >= 0.0)
            in->gap_since -= REBASE_SECONDS;
        for (i = 0; i < ZQM_MAX_CLIENTS; ++i)
            in->trace_from[i] -= REBASE_SECONDS;
    }
    in->clock += period;
    t = in->clock;
    b->period = period;
    b->watchdog = watchdog_ms * 1e-3;
    b->machine_on = machine_on;
    __atomic_store_n(&b->beat_ns, (int64_t)rtapi_get_time(), __ATOMIC_RELEASE);
    __atomic_store_n(&b->tick, b->tick + 1, __ATOMIC_RELEASE);

    if (!machine_on) {
        int off = 0;
        for (i = 0; i < in->count; ++i) {
            axis_t* a = &in->axis[i];
            off += a->on;
            if (a->on)
                switch_off(a);
        }
        if (off)
            rtapi_print_msg(RTAPI_MSG_ERR, "zqmotion: %s: machine off; %d axes switched off\n", in->name, off);
    } else if (!in->machine_was_on) {
        /* The machine is back (the E-stop chain was reset): faults whose
         * causes are gone are cleared; until then the fault pins showed
         * which axis tripped. */
        for (i = 0; i < in->count; ++i)
            if (cause_gone(&in->axis[i]))
                in->axis[i].fault = ZQM_FAULT_NONE;
    }
    in->machine_was_on = machine_on;

    take_commands(in, t, taken);
    for (i = 0; i < ZQM_MAX_CLIENTS; ++i)
        attached += __atomic_load_n(&b->clients[i].pid, __ATOMIC_ACQUIRE) != 0;
    *in->pins->clients = attached;
    for (i = 0; i < in->count; ++i) {
        axis_t* a = &in->axis[i];
        update_axis(in, i, t, period);
        /* With the machine off, a fault whose cause is gone no longer holds
         * the E-stop chain open, so that it can be reset. */
        ok = ok && (a->fault == ZQM_FAULT_NONE || (!machine_on && cause_gone(a)));
    }
    *in->pins->ok_out = ok;
    /* Only now: a program that sees its command taken sees what it did. */
    for (i = 0; i < ZQM_MAX_CLIENTS; ++i)
        __atomic_store_n(&b->clients[i].taken, taken[i], __ATOMIC_RELEASE);
}

static int axis_pins(instance_t* in, const char* name, int n)
{
    axis_t* a = &in->axis[n];
    axis_pins_t* p;
    int r = 0, k = n + 1;
    a->pins = p = hal_malloc(sizeof *a->pins);
    if (!p)
        return -ENOMEM;
    memset(p, 0, sizeof *p);
    r |= hal_pin_float_newf(HAL_OUT, &p->pos_cmd, comp_id, "%s.axis.%d.pos-cmd", name, k);
    r |= hal_pin_float_newf(HAL_OUT, &p->vel_cmd, comp_id, "%s.axis.%d.vel-cmd", name, k);
    r |= hal_pin_float_newf(HAL_IN, &p->pos_fb, comp_id, "%s.axis.%d.pos-fb", name, k);
    r |= hal_pin_bit_newf(HAL_OUT, &p->enable, comp_id, "%s.axis.%d.enable", name, k);
    r |= hal_pin_bit_newf(HAL_IN, &p->amp_fault, comp_id, "%s.axis.%d.amp-fault", name, k);
    r |= hal_pin_bit_newf(HAL_IN, &p->home_sw, comp_id, "%s.axis.%d.home-sw", name, k);
    r |= hal_pin_bit_newf(HAL_IN, &p->pos_lim_sw, comp_id, "%s.axis.%d.pos-lim-sw", name, k);
    r |= hal_pin_bit_newf(HAL_IN, &p->neg_lim_sw, comp_id, "%s.axis.%d.neg-lim-sw", name, k);
    r |= hal_pin_bit_newf(HAL_IO, &p->index_enable, comp_id, "%s.axis.%d.index-enable", name, k);
    r |= hal_pin_float_newf(HAL_OUT, &p->ferror_out, comp_id, "%s.axis.%d.ferror", name, k);
    r |= hal_pin_float_newf(HAL_IN, &p->output, comp_id, "%s.axis.%d.output", name, k);
    r |= hal_pin_bit_newf(HAL_OUT, &p->fault_out, comp_id, "%s.axis.%d.fault", name, k);
    r |= hal_pin_bit_newf(HAL_OUT, &p->homed_out, comp_id, "%s.axis.%d.homed", name, k);
    r |= hal_pin_float_newf(HAL_OUT, &p->pgain, comp_id, "%s.axis.%d.pgain", name, k);
    r |= hal_pin_float_newf(HAL_OUT, &p->igain, comp_id, "%s.axis.%d.igain", name, k);
    r |= hal_pin_float_newf(HAL_OUT, &p->dgain, comp_id, "%s.axis.%d.dgain", name, k);
    r |= hal_pin_float_newf(HAL_OUT, &p->ff1, comp_id, "%s.axis.%d.ff1", name, k);
    r |= hal_pin_float_newf(HAL_OUT, &p->maxoutput, comp_id, "%s.axis.%d.maxoutput", name, k);
    r |= hal_pin_float_newf(HAL_OUT, &p->maxerror_i, comp_id, "%s.axis.%d.maxerrorI", name, k);
    r |= hal_param_float_newf(HAL_RW, &p->max_vel, comp_id, "%s.axis.%d.max-vel", name, k);
    r |= hal_param_float_newf(HAL_RW, &p->max_accel, comp_id, "%s.axis.%d.max-accel", name, k);
    r |= hal_param_float_newf(HAL_RW, &p->min_limit, comp_id, "%s.axis.%d.min-limit", name, k);
    r |= hal_param_float_newf(HAL_RW, &p->max_limit, comp_id, "%s.axis.%d.max-limit", name, k);
    r |= hal_param_float_newf(HAL_RW, &p->max_ferror, comp_id, "%s.axis.%d.max-ferror", name, k);
    r |= hal_param_float_newf(HAL_RW, &p->home_search_vel, comp_id, "%s.axis.%d.home-search-vel", name, k);
    r |= hal_param_float_newf(HAL_RW, &p->home_latch_vel, comp_id, "%s.axis.%d.home-latch-vel", name, k);
    r |= hal_param_float_newf(HAL_RW, &p->home_offset, comp_id, "%s.axis.%d.home-offset", name, k);
    r |= hal_param_float_newf(HAL_RW, &p->home_travel, comp_id, "%s.axis.%d.home-travel", name, k);
    r |= hal_param_bit_newf(HAL_RW, &p->home_use_index, comp_id, "%s.axis.%d.home-use-index", name, k);
    if (r)
        return r;
    /* Defaults: those of the library's default servo records. */
    p->max_vel = 10000.0;
    p->max_accel = 50000.0;
    p->min_limit = -ZQ_POSITION_LIMIT;
    p->max_limit = ZQ_POSITION_LIMIT;
    p->max_ferror = 1000.0;
    p->home_search_vel = -2500.0;
    p->home_latch_vel = -250.0;
    p->home_offset = 0.0;
    p->home_travel = 100000.0;
    p->home_use_index = 0;
    a->planned_vel = max_vel(a);
    a->planned_accel = max_accel(a);
    a->owner = -1;
    a->mode = ZQ_MODE_POSITION;
    a->direction = ZQ_DIR_POSITIVE;
    hold(a, 0.0, 0.0);
    return 0;
}

static int make_instance(int index, const char* name, int count)
{
    instance_t* in = &instances[index];
    char funct[HAL_NAME_LEN + 1];
    void* memory = 0;
    int n, r;
    if (count < 1 || count > ZQM_MAX_AXES) {
        rtapi_print_msg(RTAPI_MSG_ERR, "zqmotion: %s: axes must be 1 to %d, not %d\n", name, ZQM_MAX_AXES, count);
        return -EINVAL;
    }
    memset(in, 0, sizeof *in);
    in->name = name;
    in->gap_since = -1.0;
    /* The block lies in shared memory of its own, outside HAL's: eight
     * instances of 16 axes would not fit in HAL's. */
    in->shmem = rtapi_shmem_new(ZQM_SHM_KEY(index), comp_id, sizeof(zqm_block));
    if (in->shmem < 0) {
        rtapi_print_msg(RTAPI_MSG_ERR,
                        "zqmotion: %s: no shared memory for the block (%d): a block of another size may be left under key 0x%x "
                        "by a program that outlived HAL; close it, or remove the block with ipcrm -M 0x%x\n",
                        name, in->shmem, ZQM_SHM_KEY(index), ZQM_SHM_KEY(index));
        return in->shmem;
    }
    if ((r = rtapi_shmem_getptr(in->shmem, &memory)) < 0)
        return r;
    in->block = memory;
    in->pins = hal_malloc(sizeof *in->pins);
    if (!in->pins)
        return -ENOMEM;
    memset(in->block, 0, sizeof *in->block);
    in->count = count;
    in->block->layout = ZQM_LAYOUT;
    in->block->size = sizeof(zqm_block);
    in->block->axes = count;
    in->block->period = 0.001;
    in->block->watchdog = watchdog_ms * 1e-3;
    for (n = 0; n < count; ++n) {
        if ((r = axis_pins(in, name, n)))
            return r;
        in->block->views[n].mode = ZQ_MODE_POSITION;
        in->block->views[n].direction = ZQ_DIR_POSITIVE;
        in->block->views[n].soft_min = -ZQ_POSITION_LIMIT;
        in->block->views[n].soft_max = ZQ_POSITION_LIMIT;
    }
    r = hal_pin_bit_newf(HAL_IN, &in->pins->machine_on, comp_id, "%s.machine-on", name);
    r |= hal_pin_bit_newf(HAL_OUT, &in->pins->ok_out, comp_id, "%s.ok-out", name);
    r |= hal_pin_s32_newf(HAL_OUT, &in->pins->clients, comp_id, "%s.clients", name);
    r |= hal_param_s32_newf(HAL_RO, &in->pins->block_key, comp_id, "%s.block", name);
    r |= hal_param_s32_newf(HAL_RO, &in->pins->layout, comp_id, "%s.layout", name);
    if (r)
        return r;
    in->pins->block_key = ZQM_SHM_KEY(index);
    in->pins->layout = ZQM_LAYOUT;
    *in->pins->ok_out = 1;
    rtapi_snprintf(funct, sizeof funct, "%s.update", name);
    if ((r = hal_export_funct(funct, update, in, 1, 0, comp_id)))
        return r;
    /* Last: a library sees the block only once everything is in place. */
    __atomic_store_n(&in->block->magic, ZQM_MAGIC, __ATOMIC_RELEASE);
    return 0;
}

static void forget_instances(void)
{
    int i;
    for (i = 0; i < ZQM_MAX_INSTANCES; ++i) {
        instance_t* in = &instances[i];
        if (in->block) {
            __atomic_store_n(&in->block->magic, 0, __ATOMIC_RELEASE);
            rtapi_shmem_delete(in->shmem, comp_id);
        }
        memset(in, 0, sizeof *in);
    }
}

int rtapi_app_main(void)
{
    int i, r;
    comp_id = hal_init("zqmotion");
    if (comp_id < 0)
        return comp_id;
    if (!names[0] || !names[0][0]) {
        rtapi_print_msg(RTAPI_MSG_ERR, "zqmotion: give names=NAME[,NAME...] axes=N[,N...]\n");
        hal_exit(comp_id);
        return -EINVAL;
    }
    for (i = 0; i < ZQM_MAX_INSTANCES && names[i] && names[i][0]; ++i) {
        if ((r = make_instance(i, names[i], axes[i]))) {
            forget_instances();
            hal_exit(comp_id);
            return r;
        }
    }
    hal_ready(comp_id);
    return 0;
}

void rtapi_app_exit(void)
{
    forget_instances();
    hal_exit(comp_id);
}
