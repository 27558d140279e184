/* Taking the programs' commands: every program's ring, merged in the order of
 * the stamps, each command checked against the rules the library applies
 * (motion_core/axis_rules.h) before it acts; and the traces the commands arm. */
#include "zqmotion_priv.h"

/* The traces armed on an axis start with its next motion command. */
static void trigger_traces(instance_t* in, int axis)
{
    int i;
    for (i = 0; in->armed[axis] && i < ZQM_MAX_CLIENTS; ++i) {
        zqm_trace* tr = &in->block->clients[i].trace;
        if (!(in->armed[axis] & (1u << i)))
            continue;
        in->armed[axis] &= (uint8_t)~(1u << i);
        in->recording[axis] |= (uint8_t)(1u << i);
        in->trace_from[i] = in->now_ns;
        in->staged[i].held = 0;
        __atomic_store_n(&tr->state, ZQM_TRACE_RECORDING, __ATOMIC_RELEASE);
    }
}

/* The client's trace no longer armed or recording on any axis. */
static void forget_trace(instance_t* in, int client)
{
    int n;
    for (n = 0; n <= ZQM_MAX_AXES; ++n) {
        in->armed[n] &= (uint8_t)~(1u << client);
        in->recording[n] &= (uint8_t)~(1u << client);
    }
}

static void own(axis_t* a, int client, uint32_t session)
{
    a->owner = client;
    a->owner_session = session;
}

static int switch_on(instance_t* in, axis_t* a, double t)
{
    double fb = *a->pins->pos_fb;
    if (!*in->pins->machine_on)
        return ZQ_ERR_MACHINE_OFF;
    if (*a->pins->amp_fault)
        return ZQ_ERR_AMPLIFIER;
    if (!isfinite(fb))
        return ZQ_ERR_FEEDBACK;
    if (a->bad)
        return ZQ_ERR_MACHINE_SETTING;
    a->error = 0;
    a->fault = ZQM_FAULT_NONE;
    if (a->on)
        return 0; /* already on: the motion goes on untouched */
    a->on = 1;
    end_homing(a);
    hold(a, t, fb);
    a->last_cmd = fb;
    /* On a limit switch: only away from it. */
    a->backoff_mask = (*a->pins->pos_lim_sw ? 1 : 0) | (*a->pins->neg_lim_sw ? 2 : 0);
    if (a->backoff_mask == 0)
        a->forbidden = 0;
    else if (a->trip_dir)
        a->forbidden = a->trip_dir;
    else
        a->forbidden = a->backoff_mask == 1 ? 1 : a->backoff_mask == 2 ? -1 : 0;
    return 0;
}

static int axis_command(instance_t* in, int client, const zqm_command* c, double t)
{
    axis_t* a = &in->axis[c->axis - 1];
    zq_axis_state r = rules_state(a);
    zq_axis_bounds b;
    double goal, fb = *a->pins->pos_fb;
    int e;
    switch (c->op) {
    case ZQM_OP_ENABLE:
        if (c->arg == 0.0) {
            guard_event(a, ZQ_ERR_AXIS_OFF);
            switch_off(a);
            return 0;
        }
        return switch_on(in, a, t);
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
        own(a, client, c->session);
        end_homing(a);
        plan_move(a, t, goal + a->origin, zq_move_speed(&r) / 100.0);
        trigger_traces(in, c->axis);
        return 0;
    case ZQM_OP_GO_HOME:
        if ((e = start_home(a, t)))
            return e;
        own(a, client, c->session);
        trigger_traces(in, c->axis);
        return 0;
    case ZQM_OP_STOP:
        stop_axis(a, t, RATES_PROGRAM);
        return 0;
    case ZQM_OP_ABORT:
        stop_axis(a, t, RATES_MACHINE);
        return 0;
    case ZQM_OP_START_MOTION: {
        double speed = zq_move_speed(&r);
        int way = a->direction == ZQ_DIR_NEGATIVE ? -1 : 1;
        if ((e = zq_refuse_start(&r)))
            return e;
        b = bounds(a, t);
        if (speed > 0.0 && (e = zq_refuse_jog(&b, way)))
            return e;
        own(a, client, c->session);
        end_homing(a);
        plan_jog(a, t, way * speed / 100.0, RATES_PROGRAM);
        trigger_traces(in, c->axis);
        return 0;
    }
    case ZQM_OP_SELECT_MODE:
        if ((e = zq_refuse_mode(c->arg)))
            return e;
        /* A program's mode change stops motion it did not ask to stop. */
        if ((int)c->arg != a->mode && a->on && moving(a, t))
            stop_axis(a, t, RATES_MACHINE);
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
        a->speed = c->arg;
        return 0;
    case ZQM_OP_SET_MOTION:
        if (!zq_motion_record_ok(c->record))
            return ZQ_ERR_BAD_RECORD;
        memcpy(a->motion, c->record, sizeof a->motion);
        return 0;
    case ZQM_OP_SET_FILTER:
        if (!zq_filter_record_ok(c->record))
            return ZQ_ERR_BAD_RECORD;
        memcpy(a->filter, c->record, sizeof a->filter);
        return 0;
    case ZQM_OP_SET_EXTRA: {
        double ff2 = field(c->record, 0), bias = field(c->record, 8);
        if (!(fabs(ff2) <= ZQ_RECORD_LIMIT && fabs(bias) <= ZQ_RECORD_LIMIT))
            return ZQ_ERR_BAD_ARGUMENT;
        a->ff2 = ff2;
        a->bias = bias;
        return 0;
    }
    case ZQM_OP_TEST_BEGIN: {
        zqm_guard g;
        memcpy(&g, c->record, sizeof g);
        if (a->guard_client >= 0 && a->guard_client != client)
            return ZQ_ERR_AXIS_UNDER_TEST;
        if (!(g.min < g.max && zq_in_reach(g.min) && zq_in_reach(g.max) && g.acceleration >= 0.0 && g.acceleration <= ZQ_RECORD_LIMIT &&
              g.deceleration >= 0.0 && g.deceleration <= ZQ_RECORD_LIMIT && g.max_velocity >= 0.0 && g.max_velocity <= ZQ_RECORD_LIMIT))
            return ZQ_ERR_BAD_ARGUMENT;
        a->guard_client = client;
        a->guard_session = c->session;
        a->guard_min = g.min + a->origin;
        a->guard_max = g.max + a->origin;
        a->guard_acc = g.acceleration / 100.0;
        a->guard_dec = g.deceleration / 100.0;
        a->guard_vel = g.max_velocity / 100.0;
        a->guard_event = 0;
        return 0;
    }
    case ZQM_OP_TEST_END:
        if (a->guard_client == client)
            end_guard(a);
        return 0;
    case ZQM_OP_KEEP_DEFAULTS:
        if (!zq_motion_record_ok(a->motion) || !zq_filter_record_ok(a->filter))
            return ZQ_ERR_BAD_RECORD;
        memcpy(a->defaults_motion, a->motion, sizeof a->defaults_motion);
        memcpy(a->defaults_filter, a->filter, sizeof a->defaults_filter);
        a->default_speed = field(a->motion, 16);
        a->speed = a->default_speed;
        a->configured = 1;
        return 0;
    }
    return ZQ_ERR_BAD_ARGUMENT;
}

static int command(instance_t* in, int client, const zqm_command* c, double t)
{
    int i;
    switch (c->op) {
    case ZQM_OP_RESET:
        for (i = 0; i < in->count; ++i) {
            guard_event(&in->axis[i], ZQ_ERR_AXIS_OFF);
            reset_axis(&in->axis[i], t);
        }
        memset(in->block->stored, 0, sizeof in->block->stored);
        return 0;
    case ZQM_OP_RELEASE:
        /* A program that lets go stops what it started, nothing else. */
        for (i = 0; i < in->count; ++i) {
            axis_t* a = &in->axis[i];
            if (a->owner == client && a->owner_session == c->session) {
                stop_axis(a, t, RATES_MACHINE);
                a->owner = -1;
            }
            if (a->guard_client == client)
                end_guard(a);
        }
        forget_trace(in, client);
        return 0;
    case ZQM_OP_TRACE_ARM: {
        zqm_trace* tr = &in->block->clients[client].trace;
        if (c->axis < 1 || c->axis > in->count)
            return ERR_AXIS_RANGE;
        if (!(c->arg >= 1.0 && c->arg <= 4e9))
            return ZQ_ERR_BAD_ARGUMENT;
        /* The library waits for this command: it reads nothing meanwhile. */
        forget_trace(in, client);
        tr->axis = c->axis;
        tr->requested = (uint32_t)c->arg;
        tr->written = tr->read = tr->missed = 0;
        in->staged[client].held = 0;
        in->armed[c->axis] |= (uint8_t)(1u << client);
        __atomic_store_n(&tr->state, ZQM_TRACE_ARMED, __ATOMIC_RELEASE);
        return 0;
    }
    case ZQM_OP_TRACE_CANCEL: {
        zqm_trace* tr = &in->block->clients[client].trace;
        forget_trace(in, client);
        if (tr->state == ZQM_TRACE_ARMED)
            __atomic_store_n(&tr->state, ZQM_TRACE_IDLE, __ATOMIC_RELEASE);
        else if (tr->state == ZQM_TRACE_RECORDING)
            __atomic_store_n(&tr->state, ZQM_TRACE_DONE, __ATOMIC_RELEASE);
        return 0;
    }
    case ZQM_OP_NONE:
        return 0;
    }
    if (c->axis < 1 || c->axis > in->count)
        return ERR_AXIS_RANGE;
    return axis_command(in, client, c, t);
}

/* The axis whose order a command takes part in: 0 for every axis (reset),
 * -1 for none (a program's own bookkeeping). */
static int ordered_axis(const instance_t* in, const zqm_command* k)
{
    if (k->op == ZQM_OP_RESET)
        return 0;
    if (k->op == ZQM_OP_TRACE_ARM || k->op == ZQM_OP_TRACE_CANCEL || k->op == ZQM_OP_RELEASE || k->op == ZQM_OP_NONE ||
        k->axis < 1 || k->axis > in->count)
        return -1;
    return k->axis;
}

static int older(const axis_t* a, uint32_t stamp) { return a->stamped && (int32_t)(stamp - a->last_stamp) < 0; }

/* A command that comes after a later-stamped one for its axis was carried out
 * (its program was held up between taking the stamp and publishing) would
 * undo what came after it: it is dropped and counted for its program. */
static int late(instance_t* in, const zqm_command* k)
{
    int i, n = ordered_axis(in, k);
    if (n > 0)
        return older(&in->axis[n - 1], k->stamp);
    for (i = 0; n == 0 && i < in->count; ++i)
        if (older(&in->axis[i], k->stamp))
            return 1;
    return 0;
}

static void stamp(axis_t* a, uint32_t stamp)
{
    a->last_stamp = stamp;
    a->stamped = 1;
}

static void stamped(instance_t* in, const zqm_command* k)
{
    int i, n = ordered_axis(in, k);
    if (n > 0)
        stamp(&in->axis[n - 1], k->stamp);
    for (i = 0; n == 0 && i < in->count; ++i)
        stamp(&in->axis[i], k->stamp);
}

/* Carries out every waiting command of every program, in the order of their
 * stamps. A command of an older session than its slot's (left by a program
 * whose slot was taken over) is dropped, never carried out for the new one;
 * the counters only go forward. */
void take_commands(instance_t* in, double t, uint32_t* taken)
{
    zqm_block* b = in->block;
    uint32_t posted[ZQM_MAX_CLIENTS], session[ZQM_MAX_CLIENTS];
    int i, n;
    for (i = 0; i < ZQM_MAX_CLIENTS; ++i) {
        zqm_client* c = &b->clients[i];
        taken[i] = __atomic_load_n(&c->taken, __ATOMIC_RELAXED);
        session[i] = __atomic_load_n(&c->session, __ATOMIC_ACQUIRE);
        posted[i] = __atomic_load_n(&c->pid, __ATOMIC_ACQUIRE) ? __atomic_load_n(&c->posted, __ATOMIC_ACQUIRE) : taken[i];
        if (posted[i] - taken[i] > ZQM_RING)
            taken[i] = posted[i]; /* a program that broke the ring's rule: nothing of it is trusted */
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
        if (best < 0) {
            in->gap_since = -1.0; /* nothing held back: a later gap waits afresh */
            break;
        }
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
        if (k->session != session[best]) {
            /* Left by the slot's former program. */
            k->result = ZQ_ERR_COMMAND_DROPPED;
        } else if (late(in, k)) {
            k->result = ZQ_ERR_COMMAND_DROPPED;
            __atomic_store_n(&b->clients[best].late, b->clients[best].late + 1, __ATOMIC_RELEASE);
        } else {
            k->result = command(in, best, k, t);
            stamped(in, k);
        }
        ++taken[best];
    }
}

/* Completes the sample staged last period with the output the loop computed
 * from it, and stages this period's. A full ring loses the sample, never the
 * period. */
void trace_axis(instance_t* in, int n)
{
    axis_t* a = &in->axis[n];
    const axis_pins_t* p = a->pins;
    double fb = *p->pos_fb, output = *p->output, limit = *p->maxoutput;
    double dt = in->block->period;
    int i;
    for (i = 0; in->recording[n + 1] && i < ZQM_MAX_CLIENTS; ++i) {
        zqm_trace* tr = &in->block->clients[i].trace;
        staged_t* st = &in->staged[i];
        zqm_trace_sample* s;
        uint32_t written, read;
        if (!(in->recording[n + 1] & (1u << i)))
            continue;
        if (st->held) {
            written = tr->written;
            read = __atomic_load_n(&tr->read, __ATOMIC_ACQUIRE);
            st->sample.output = output;
            st->sample.saturated = limit > 0.0 && fabs(output) >= limit * (1.0 - 1e-9);
            if (written - read >= ZQM_TRACE_RING) {
                ++tr->missed;
            } else {
                tr->ring[written % ZQM_TRACE_RING] = st->sample;
                __atomic_store_n(&tr->written, written + 1, __ATOMIC_RELEASE);
            }
            st->held = 0;
        }
        if (tr->written + tr->missed >= tr->requested) {
            in->recording[n + 1] &= (uint8_t)~(1u << i);
            __atomic_store_n(&tr->state, ZQM_TRACE_DONE, __ATOMIC_RELEASE);
            continue;
        }
        s = &st->sample;
        s->time = (double)(in->now_ns - in->trace_from[i]) * 1e-9;
        s->actual = fb - a->origin;
        s->command = a->on ? a->last_cmd - a->origin : s->actual;
        s->ferror = s->command - s->actual;
        s->velocity = a->on ? a->last_vel : 0.0;
        /* Over the servo period, as the loop's own derivatives and LinuxCNC's
         * motion take it: a late period must not look like a speed. */
        s->measured = (fb - a->last_fb) / dt;
        s->output = 0.0;
        s->saturated = 0;
        s->pad = 0;
        st->held = 1;
    }
}
