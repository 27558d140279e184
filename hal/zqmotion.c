/* zqmotion: the axes of one motion-library controller, run in a HAL thread.
 *
 *   loadrt zqmotion names=mill axes=4     (lists for several: names=a,b axes=4,2)
 *   addf mill.update servo-thread
 *
 * Programs reach it through the motion library, which posts commands into the
 * block of shared memory named by the "mill.block" parameter; the profiles,
 * switches, faults, homing and the watchdog are all worked out here, once a
 * servo period. Pins and units: hal/README.md. */

#include "rtapi.h"
#include "rtapi_app.h"
#include "rtapi_string.h"
#include "rtapi_math.h"
#include "hal.h"

#include "zqmotion_block.h"
#include "profile_core.h"
#include "axis_rules.h"

MODULE_AUTHOR("ZQ motion demos");
MODULE_DESCRIPTION("Axes of a ZQAPI32 controller: moves, jog, homing, switches, watchdog");
MODULE_LICENSE("GPL");

#define MAX_INSTANCES 8
static char* names[MAX_INSTANCES];
RTAPI_MP_ARRAY_STRING(names, MAX_INSTANCES, "controller names, one instance each");
static int axes[MAX_INSTANCES];
RTAPI_MP_ARRAY_INT(axes, MAX_INSTANCES, "axis count of each controller, 1 to 16");
static int watchdog_ms = 500;
RTAPI_MP_INT(watchdog_ms, "a jog stops when its program has made no call for this long");

#define ERR_AXIS_RANGE -5
#define MODE_POSITION ZQ_MODE_POSITION
#define MODE_VELOCITY ZQ_MODE_VELOCITY
#define DIR_POSITIVE ZQ_DIR_POSITIVE
#define DIR_NEGATIVE ZQ_DIR_NEGATIVE

#define INDEX_SHOW_SECONDS 0.02

enum home_phase { HOME_IDLE, HOME_SEARCH, HOME_RETURN, HOME_INDEX };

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
    hal_float_t* pgain;
    hal_float_t* igain;
    hal_float_t* dgain;
    hal_float_t* ff1;
    hal_float_t* maxoutput;
    hal_float_t* maxerror_i;
    hal_s32_t home_dir;
    hal_bit_t home_use_index;

    zq_profile profile;
    int on, error, mode, direction, homing, owner;
    int negative_travel, index_armed, last_home;
    double origin;
    double index_until;
    uint8_t defaults_motion[ZQM_MOTION_BYTES];
    uint8_t defaults_filter[ZQM_FILTER_BYTES];
    double default_speed;
} axis_t;

/* What HAL must find in its own memory: the pins and the parameter. */
typedef struct {
    hal_s32_t* clients;
    /* Where the block lies, in bytes from this parameter itself: a distance
     * that holds in every process that maps HAL's memory. */
    hal_s32_t block_offset;
} instance_pins_t;

typedef struct {
    zqm_block* block;
    instance_pins_t* pins;
    int count;
    axis_t* axis;
} instance_t;

static int comp_id;
static instance_t instances[MAX_INSTANCES];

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

/* The axis as the command rules see it. */
static zq_axis_state rules_state(const axis_t* a, const zqm_view* v)
{
    zq_axis_state r;
    r.on = a->on;
    r.error = a->error;
    r.amp_fault = *a->amp_fault;
    r.mode = a->mode;
    r.speed = v->speed;
    r.max_velocity = MAX_VELOCITY(v);
    return r;
}

static void position_move(axis_t* a, zqm_view* v, double t, double physical_target)
{
    zq_axis_state r = rules_state(a, v);
    zq_profile_move_to(&a->profile, t, physical_target, zq_move_speed(&r) / 100.0, ACCELERATION(v), DECELERATION(v));
    a->homing = HOME_IDLE;
}

static void stop_axis(axis_t* a, zqm_view* v, double t)
{
    if (!a->on)
        return;
    zq_profile_stop(&a->profile, t, DECELERATION(v));
    a->homing = HOME_IDLE;
    *a->index_enable = 0;
}

static void reset_axis(axis_t* a, zqm_view* v, double t)
{
    memcpy(v->motion, a->defaults_motion, sizeof v->motion);
    memcpy(v->filter, a->defaults_filter, sizeof v->filter);
    v->speed = a->default_speed;
    a->on = 0;
    a->error = 0;
    a->homing = HOME_IDLE;
    a->mode = MODE_POSITION;
    a->direction = DIR_POSITIVE;
    a->owner = -1;
    *a->index_enable = 0;
    zq_profile_hold(&a->profile, t, *a->pos_fb);
}

static int start_home(axis_t* a, zqm_view* v, double t)
{
    zq_axis_state r = rules_state(a, v);
    int e = zq_refuse_home(&r);
    double speed = zq_move_speed(&r) / 2.0;
    if (e)
        return e;
    if (*a->home_sw) {
        /* Already on the switch: that point is 0. */
        a->origin = *a->pos_fb;
        zq_profile_hold(&a->profile, t, *a->pos_fb);
        a->homing = HOME_IDLE;
        return 0;
    }
    zq_profile_ramp_to(&a->profile, t, (a->home_dir < 0 ? -speed : speed) / 100.0, ACCELERATION(v), DECELERATION(v));
    a->homing = HOME_SEARCH;
    return 0;
}

static int axis_command(instance_t* in, int client, const zqm_command* c, double t)
{
    axis_t* a;
    zqm_view* v;
    zq_axis_state r;
    double goal;
    int e;
    if (c->axis < 1 || c->axis > in->count)
        return ERR_AXIS_RANGE;
    a = &in->axis[c->axis - 1];
    v = &in->block->views[c->axis - 1];
    r = rules_state(a, v);
    switch (c->op) {
    case ZQM_OP_ENABLE:
        if (c->arg != 0.0 && *a->amp_fault)
            return ZQ_ERR_AMPLIFIER;
        a->on = c->arg != 0.0;
        a->homing = HOME_IDLE;
        if (a->on)
            a->error = 0;
        zq_profile_hold(&a->profile, t, *a->pos_fb);
        return 0;
    case ZQM_OP_SET_POSITION:
        if (!zq_in_reach(c->arg))
            return ZQ_ERR_BAD_ARGUMENT;
        a->homing = HOME_IDLE;
        zq_profile_hold(&a->profile, t, *a->pos_fb);
        a->origin = *a->pos_fb - c->arg;
        return 0;
    case ZQM_OP_MOVE_BY:
    case ZQM_OP_MOVE_TO:
        if (c->op == ZQM_OP_MOVE_BY && !zq_in_reach(c->arg))
            return ZQ_ERR_BAD_ARGUMENT;
        goal = c->op == ZQM_OP_MOVE_BY ? zq_profile_target(&a->profile, t) - a->origin + c->arg : c->arg;
        if ((e = zq_refuse_move(&r, goal)))
            return e;
        a->owner = client;
        position_move(a, v, t, goal + a->origin);
        return 0;
    case ZQM_OP_GO_HOME:
        a->owner = client;
        return start_home(a, v, t);
    case ZQM_OP_STOP:
        stop_axis(a, v, t);
        return 0;
    case ZQM_OP_ABORT:
        if (a->on) {
            zq_profile_abort(&a->profile, t);
            a->homing = HOME_IDLE;
            *a->index_enable = 0;
        }
        return 0;
    case ZQM_OP_START_MOTION: {
        double speed = zq_move_speed(&r);
        if ((e = zq_refuse_start(&r)))
            return e;
        if (a->direction == DIR_NEGATIVE)
            speed = -speed;
        zq_profile_ramp_to(&a->profile, t, speed / 100.0, ACCELERATION(v), DECELERATION(v));
        a->homing = HOME_IDLE;
        a->owner = client;
        return 0;
    }
    case ZQM_OP_SELECT_MODE:
        if ((e = zq_refuse_mode(c->arg)))
            return e;
        if ((int)c->arg != a->mode && a->on && !zq_profile_done(&a->profile, t))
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
        /* Safety first: a program that lets go leaves the whole machine
         * standing, whoever moved it. */
        for (i = 0; i < in->count; ++i) {
            stop_axis(&in->axis[i], &in->block->views[i], t);
            if (in->axis[i].owner == client)
                in->axis[i].owner = -1;
        }
        return 0;
    case ZQM_OP_NONE:
        return 0;
    }
    return axis_command(in, client, c, t);
}

/* A client whose program has not called for the watchdog time. */
static int starved(const instance_t* in, int client)
{
    const zqm_client* c;
    uint32_t fed;
    if (client < 0)
        return 0;
    c = &in->block->clients[client];
    if (__atomic_load_n(&c->pid, __ATOMIC_ACQUIRE) == 0)
        return 1;
    fed = __atomic_load_n(&c->fed, __ATOMIC_ACQUIRE);
    return (double)(uint32_t)(in->block->tick - fed) * in->block->period > in->block->watchdog;
}

static void update_axis(instance_t* in, int n, double t)
{
    axis_t* a = &in->axis[n];
    zqm_view* v = &in->block->views[n];
    double fb = *a->pos_fb, pos, vel, ahead, rev_speed;
    zq_axis_flags flags;
    int moving_in;

    if (a->on && *a->amp_fault) {
        a->on = 0;
        a->homing = HOME_IDLE;
    }
    if (!a->on) {
        /* Off: the command follows the feedback, so switching on holds. */
        zq_profile_hold(&a->profile, t, fb);
        *a->index_enable = 0;
    }
    vel = zq_profile_velocity(&a->profile, t);
    if (vel != 0.0)
        a->negative_travel = vel < 0.0;

    if (a->on) {
        if (a->homing == HOME_INDEX && !*a->index_enable) {
            /* The encoder zeroed its count at the index: that is 0 now. The
             * feedback jumped, so the profile starts afresh from it before
             * the following error is looked at. */
            a->origin = 0.0;
            zq_profile_hold(&a->profile, t, fb);
            a->homing = HOME_IDLE;
        }
        /* Endless motion (a jog, a home search) needs its program alive. */
        if (a->profile.endless && starved(in, a->owner)) {
            stop_axis(a, v, t);
            a->owner = -1;
        }
        /* Looking one period ahead, a move that starts into a switch now
         * does not take its first step. */
        ahead = zq_profile_velocity(&a->profile, t + in->block->period);
        moving_in = (*a->pos_lim_sw && (vel > 0.0 || ahead > 0.0)) || (*a->neg_lim_sw && (vel < 0.0 || ahead < 0.0));
        if (moving_in) {
            zq_profile_abort(&a->profile, t);
            a->homing = HOME_IDLE;
            *a->index_enable = 0;
        }
        if (fabs(zq_profile_position(&a->profile, t) - fb) > FOLLOWING_LIMIT(v)) {
            /* Trip: hold where the axis is; motion is refused until it is
             * switched on again. */
            a->error = 1;
            a->homing = HOME_IDLE;
            *a->index_enable = 0;
            zq_profile_hold(&a->profile, t, fb);
        }
        switch (a->homing) {
        case HOME_SEARCH:
            if (*a->home_sw && !a->last_home) {
                /* The switch edge is the home point; come back to it. */
                a->origin = fb;
                zq_profile_move_to(&a->profile, t, fb, fabs(vel), ACCELERATION(v), DECELERATION(v));
                a->homing = HOME_RETURN;
            }
            break;
        case HOME_RETURN:
            if (zq_profile_done(&a->profile, t)) {
                if (a->home_use_index) {
                    /* Creep on until the encoder reports its index. */
                    rev_speed = MAX_VELOCITY(v) / 100.0 / 20.0;
                    zq_profile_ramp_to(&a->profile, t, a->home_dir < 0 ? -rev_speed : rev_speed, ACCELERATION(v), DECELERATION(v));
                    *a->index_enable = 1;
                    a->index_armed = 1;
                    a->homing = HOME_INDEX;
                } else {
                    a->homing = HOME_IDLE;
                }
            }
            break;
        }
    }
    if (a->index_armed && !*a->index_enable) {
        a->index_armed = 0;
        a->index_until = t + INDEX_SHOW_SECONDS;
    }
    a->last_home = *a->home_sw;

    pos = zq_profile_position(&a->profile, t);
    *a->pos_cmd = pos;
    *a->vel_cmd = a->on ? zq_profile_velocity(&a->profile, t) : 0.0;
    *a->enable = a->on;
    *a->ferror_out = a->on ? pos - fb : 0.0;
    *a->pgain = field(v->motion, 36) * 100.0;
    *a->maxoutput = field(v->motion, 44) * 10000.0;
    *a->dgain = field(v->filter, 0);
    *a->igain = field(v->filter, 16) * 1000.0;
    *a->maxerror_i = field(v->filter, 24);
    *a->ff1 = field(v->filter, 32) * 20.0;

    flags.on = a->on;
    flags.complete = !a->on || (zq_profile_done(&a->profile, t) && a->homing == HOME_IDLE);
    flags.negative = a->negative_travel;
    flags.error = a->error;
    flags.amp_fault = *a->amp_fault;
    flags.pos_limit = *a->pos_lim_sw;
    flags.neg_limit = *a->neg_lim_sw;
    flags.index = t < a->index_until;
    flags.home = *a->home_sw;

    v->actual = fb - a->origin;
    v->optimal = a->on ? pos - a->origin : v->actual;
    v->target = a->on ? zq_profile_target(&a->profile, t) - a->origin : v->actual;
    v->ferror = a->on ? pos - fb : 0.0;
    v->phase = 0;
    v->mode = a->mode;
    v->direction = a->direction;
    __atomic_store_n(&v->status, zq_status_word(&flags), __ATOMIC_RELEASE);
}

static void update(void* arg, long period)
{
    instance_t* in = arg;
    zqm_block* b = in->block;
    uint32_t taken[ZQM_MAX_CLIENTS];
    double t;
    int i, attached = 0;

    b->period = period * 1e-9;
    b->watchdog = watchdog_ms * 1e-3;
    __atomic_store_n(&b->tick, b->tick + 1, __ATOMIC_RELEASE);
    t = b->tick * b->period;

    for (i = 0; i < ZQM_MAX_CLIENTS; ++i) {
        zqm_client* c = &b->clients[i];
        uint32_t posted;
        taken[i] = __atomic_load_n(&c->taken, __ATOMIC_RELAXED);
        if (__atomic_load_n(&c->pid, __ATOMIC_ACQUIRE) == 0)
            continue;
        ++attached;
        /* Every waiting command, in the order the program posted them. */
        posted = __atomic_load_n(&c->posted, __ATOMIC_ACQUIRE);
        if (posted - taken[i] > ZQM_RING)
            taken[i] = posted - ZQM_RING; /* a program that broke the ring's rule */
        for (; taken[i] != posted; ++taken[i]) {
            zqm_command* k = &c->ring[taken[i] % ZQM_RING];
            k->result = command(in, i, k, t);
        }
    }
    *in->pins->clients = attached;
    for (i = 0; i < in->count; ++i)
        update_axis(in, i, t);
    /* Only now: a program that sees its command taken sees what it did. */
    for (i = 0; i < ZQM_MAX_CLIENTS; ++i)
        __atomic_store_n(&b->clients[i].taken, taken[i], __ATOMIC_RELEASE);
}

static int axis_pins(instance_t* in, const char* name, int n)
{
    axis_t* a = &in->axis[n];
    int r = 0, k = n + 1;
    r |= hal_pin_float_newf(HAL_OUT, &a->pos_cmd, comp_id, "%s.axis.%d.pos-cmd", name, k);
    r |= hal_pin_float_newf(HAL_OUT, &a->vel_cmd, comp_id, "%s.axis.%d.vel-cmd", name, k);
    r |= hal_pin_float_newf(HAL_IN, &a->pos_fb, comp_id, "%s.axis.%d.pos-fb", name, k);
    r |= hal_pin_bit_newf(HAL_OUT, &a->enable, comp_id, "%s.axis.%d.enable", name, k);
    r |= hal_pin_bit_newf(HAL_IN, &a->amp_fault, comp_id, "%s.axis.%d.amp-fault", name, k);
    r |= hal_pin_bit_newf(HAL_IN, &a->home_sw, comp_id, "%s.axis.%d.home-sw", name, k);
    r |= hal_pin_bit_newf(HAL_IN, &a->pos_lim_sw, comp_id, "%s.axis.%d.pos-lim-sw", name, k);
    r |= hal_pin_bit_newf(HAL_IN, &a->neg_lim_sw, comp_id, "%s.axis.%d.neg-lim-sw", name, k);
    r |= hal_pin_bit_newf(HAL_IO, &a->index_enable, comp_id, "%s.axis.%d.index-enable", name, k);
    r |= hal_pin_float_newf(HAL_OUT, &a->ferror_out, comp_id, "%s.axis.%d.ferror", name, k);
    r |= hal_pin_float_newf(HAL_OUT, &a->pgain, comp_id, "%s.axis.%d.pgain", name, k);
    r |= hal_pin_float_newf(HAL_OUT, &a->igain, comp_id, "%s.axis.%d.igain", name, k);
    r |= hal_pin_float_newf(HAL_OUT, &a->dgain, comp_id, "%s.axis.%d.dgain", name, k);
    r |= hal_pin_float_newf(HAL_OUT, &a->ff1, comp_id, "%s.axis.%d.ff1", name, k);
    r |= hal_pin_float_newf(HAL_OUT, &a->maxoutput, comp_id, "%s.axis.%d.maxoutput", name, k);
    r |= hal_pin_float_newf(HAL_OUT, &a->maxerror_i, comp_id, "%s.axis.%d.maxerrorI", name, k);
    r |= hal_param_s32_newf(HAL_RW, &a->home_dir, comp_id, "%s.axis.%d.home-dir", name, k);
    r |= hal_param_bit_newf(HAL_RW, &a->home_use_index, comp_id, "%s.axis.%d.home-use-index", name, k);
    if (r)
        return r;
    a->home_dir = -1;
    a->owner = -1;
    a->mode = MODE_POSITION;
    a->direction = DIR_POSITIVE;
    zq_profile_hold(&a->profile, 0.0, 0.0);
    return 0;
}

static int make_instance(instance_t* in, const char* name, int count)
{
    char funct[HAL_NAME_LEN + 1];
    int n, r;
    if (count < 1 || count > ZQM_MAX_AXES) {
        rtapi_print_msg(RTAPI_MSG_ERR, "zqmotion: %s: axes must be 1 to %d, not %d\n", name, ZQM_MAX_AXES, count);
        return -EINVAL;
    }
    in->block = hal_malloc(sizeof *in->block);
    in->axis = hal_malloc(count * sizeof *in->axis);
    in->pins = hal_malloc(sizeof *in->pins);
    if (!in->block || !in->axis || !in->pins)
        return -ENOMEM;
    memset(in->block, 0, sizeof *in->block);
    memset(in->axis, 0, count * sizeof *in->axis);
    in->count = count;
    in->block->axes = count;
    in->block->period = 0.001;
    in->block->watchdog = watchdog_ms * 1e-3;
    for (n = 0; n < count; ++n) {
        if ((r = axis_pins(in, name, n)))
            return r;
        in->block->views[n].mode = MODE_POSITION;
        in->block->views[n].direction = DIR_POSITIVE;
    }
    if ((r = hal_pin_s32_newf(HAL_OUT, &in->pins->clients, comp_id, "%s.clients", name)))
        return r;
    if ((r = hal_param_s32_newf(HAL_RO, &in->pins->block_offset, comp_id, "%s.block", name)))
        return r;
    in->pins->block_offset = (hal_s32_t)((char*)in->block - (char*)&in->pins->block_offset);
    rtapi_snprintf(funct, sizeof funct, "%s.update", name);
    if ((r = hal_export_funct(funct, update, in, 1, 0, comp_id)))
        return r;
    /* Last: a library sees the block only once everything is in place. */
    __atomic_store_n(&in->block->magic, ZQM_MAGIC, __ATOMIC_RELEASE);
    return 0;
}

int rtapi_app_main(void)
{
    int i, r;
    comp_id = hal_init("zqmotion");
    if (comp_id < 0)
        return comp_id;
    if (!names[0]) {
        rtapi_print_msg(RTAPI_MSG_ERR, "zqmotion: give names=NAME[,NAME...] axes=N[,N...]\n");
        hal_exit(comp_id);
        return -EINVAL;
    }
    for (i = 0; i < MAX_INSTANCES && names[i] && names[i][0]; ++i) {
        if ((r = make_instance(&instances[i], names[i], axes[i]))) {
            hal_exit(comp_id);
            return r;
        }
    }
    hal_ready(comp_id);
    return 0;
}

void rtapi_app_exit(void)
{
    int i;
    for (i = 0; i < MAX_INSTANCES; ++i)
        if (instances[i].block)
            __atomic_store_n(&instances[i].block->magic, 0, __ATOMIC_RELEASE);
    hal_exit(comp_id);
}
