/* Homing: a search for the home switch, a latch on its edge (approaching it
 * again slowly, or leaving it), optionally the encoder's index after it. Every
 * homing motion runs at the machine's max-accel, as a machine's own homing
 * does; every way out of homing disarms the index. */
#include "zqmotion_priv.h"

static double sign_of(double x) { return (x > 0) - (x < 0); }

static double search_vel(const axis_t* a) { return a->set[ZQM_SET_HOME_SEARCH_VEL]; }
static double latch_vel(const axis_t* a) { return a->set[ZQM_SET_HOME_LATCH_VEL]; }

/* How far a stop from the search speed may carry the axis. */
static double search_overshoot(const axis_t* a)
{
    double v = search_vel(a);
    return v * v / (2.0 * max_accel(a));
}

static void start_pass(axis_t* a, double t, int phase, double velocity, double limit)
{
    a->homing = phase;
    a->home_from = command_position(a, t);
    a->pass_limit = limit;
    a->home_seen_on = *a->pins->home_sw;
    plan_jog(a, t, velocity, RATES_MACHINE);
}

static void home_here(axis_t* a, double physical)
{
    a->home_zero = physical - a->set[ZQM_SET_HOME_OFFSET];
    a->origin = a->home_zero;
}

void end_homing(axis_t* a)
{
    a->homing = HOME_IDLE;
    if (a->index_armed) {
        *a->pins->index_enable = 0;
        a->index_armed = 0;
    }
}

/* 0, or why this axis's homing cannot work. */
static int refuse_setup(const axis_t* a)
{
    double search = search_vel(a), latch = latch_vel(a);
    /* The index is taken during the latch pass: without one, or without a
     * search to find the switch first, it would be ignored. */
    if (a->pins->home_use_index && (search == 0.0 || latch == 0.0))
        return ZQ_ERR_HOMING_SETUP;
    return 0;
}

int start_home(axis_t* a, double t)
{
    zq_axis_state r = rules_state(a);
    double search = search_vel(a);
    int e = zq_refuse_home(&r);
    if (e)
        return e;
    if (a->backoff_mask)
        return ZQ_ERR_ON_LIMIT_SWITCH;
    if ((e = refuse_setup(a)))
        return e;
    a->homed = 0;
    end_homing(a);
    if (search == 0.0) {
        /* No search: the machine's home is where the axis stands. */
        home_here(a, command_position(a, t));
        a->homed = 1;
        return 0;
    }
    if (*a->pins->home_sw)
        start_pass(a, t, HOME_OFF_SWITCH, -search, a->set[ZQM_SET_HOME_TRAVEL]);
    else
        start_pass(a, t, HOME_SEARCH, search, a->set[ZQM_SET_HOME_TRAVEL]);
    return 0;
}

static void give_up(instance_t* in, int n, double t, const char* why)
{
    axis_t* a = &in->axis[n];
    halt(a, t);
    end_homing(a);
    a->error = 1;
    say(in, n, why);
}

void update_homing(instance_t* in, int n, double t, double fb)
{
    axis_t* a = &in->axis[n];
    double search = search_vel(a), latch = latch_vel(a);
    /* A pass after the search may go as far as the search's stop could have
     * carried the axis past the edge, with room for the feedback that trails
     * and for the periods it takes to see an edge, both ways. */
    double near = 1.5 * search_overshoot(a) + fabs(a->last_cmd - a->last_fb) + 4.0 * fabs(search) * in->block->period + 1.0;
    int sw = *a->pins->home_sw, rising = sw && !a->last_home, falling = !sw && a->last_home;
    int passing = a->homing == HOME_OFF_SWITCH || a->homing == HOME_SEARCH || a->homing == HOME_BACKOFF ||
                  a->homing == HOME_LATCH || a->homing == HOME_INDEX;
    (void)fb;
    if (sw)
        a->home_seen_on = 1;
    if (passing && !(fabs(command_position(a, t) - a->home_from) <= a->pass_limit)) {
        give_up(in, n, t,
                a->homing == HOME_SEARCH || a->homing == HOME_OFF_SWITCH || a->homing == HOME_INDEX
                    ? "homing found no switch within home-travel; stopped"
                    : "homing lost the switch's edge within the distance the search could have overshot it; stopped");
        return;
    }
    switch (a->homing) {
    case HOME_OFF_SWITCH:
        if (falling) {
            halt(a, t);
            a->homing = HOME_OFF_STOP;
        }
        break;
    case HOME_OFF_STOP:
        if (zq_profile_done(&a->profile, t))
            start_pass(a, t, HOME_SEARCH, search, a->set[ZQM_SET_HOME_TRAVEL]);
        break;
    case HOME_SEARCH:
        if (rising) {
            if (latch == 0.0) {
                home_here(a, fb);
                a->homing = HOME_FINAL_STOP;
            } else {
                a->homing = HOME_SEARCH_STOP;
            }
            halt(a, t);
        }
        break;
    case HOME_SEARCH_STOP:
        if (zq_profile_done(&a->profile, t)) {
            /* The stop may have carried the axis past a short switch: both
             * ways back cross it, within the overshoot. */
            if (sign_of(latch) == sign_of(search))
                start_pass(a, t, HOME_BACKOFF, -search, near);
            else
                start_pass(a, t, HOME_LATCH, latch, near);
        }
        break;
    case HOME_BACKOFF:
        /* Off the switch on the side it was entered from. */
        if (!sw && a->home_seen_on) {
            halt(a, t);
            a->homing = HOME_BACKOFF_STOP;
        }
        break;
    case HOME_BACKOFF_STOP:
        if (zq_profile_done(&a->profile, t))
            start_pass(a, t, HOME_LATCH, latch, near);
        break;
    case HOME_LATCH:
        /* Approaching again latches on the rising edge, leaving on the
         * falling one. */
        if (sign_of(latch) == sign_of(search) ? rising : falling) {
            if (a->pins->home_use_index) {
                *a->pins->index_enable = 1;
                a->index_armed = 1;
                a->homing = HOME_INDEX;
                a->home_from = command_position(a, t);
                a->pass_limit = a->set[ZQM_SET_HOME_TRAVEL];
            } else {
                home_here(a, fb);
                halt(a, t);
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
void take_index(axis_t* a, double t, double fb)
{
    double jump;
    if (a->homing != HOME_INDEX)
        return;
    jump = (fb - a->last_fb) - (command_position(a, t) - a->last_cmd);
    zq_profile_shift(&a->profile, jump);
    a->last_cmd += jump;
    home_here(a, 0.0);
    halt(a, t);
    a->homing = HOME_FINAL_STOP;
}
