/*
 * Plans the motion of one axis as a list of constant-acceleration segments and evaluates it at a
 * given time. A planner reads position and velocity at t from the old plan, clears it with
 * zq_profile_hold, then appends segments with zq_add, which carries a cursor of time, position and
 * velocity forward. A new move or ramp therefore starts from the motion under way. Past the last
 * segment, final_position answers.
 */
#include "profile_core.h"

#ifdef RTAPI
#include "rtapi_math.h"
#else
#include <math.h>
#endif

/* Sample times (k * 0.5 ms) carry rounding: a segment that ends within this
 * of a sample has ended at that sample. */
#define ZQ_TIME_EPSILON 1e-9

static double zq_sign(double x) { return (x > 0) - (x < 0); }
static double zq_min(double a, double b) { return a < b ? a : b; }
static double zq_max(double a, double b) { return a > b ? a : b; }

void zq_profile_hold(zq_profile* p, double t, double position)
{
    p->count = 0;
    p->endless = 0;
    p->final_position = position;
    p->cursor_t = t;
    p->cursor_p = position;
    p->cursor_v = 0.0;
}

/* Zero, negative and NaN durations add nothing, so planners may pass phases that vanish. An
   endless segment leaves the cursor at its start, and nothing may follow it. */
static void zq_add(zq_profile* p, double duration, double a)
{
    zq_segment* s;
    if (!(duration > 0.0))
        return;
    s = &p->segments[p->count++];
    s->start = p->cursor_t;
    s->duration = duration;
    s->p0 = p->cursor_p;
    s->v0 = p->cursor_v;
    s->a = a;
    if (isinf(duration)) {
        p->endless = 1;
        return;
    }
    p->cursor_p += p->cursor_v * duration + 0.5 * a * duration * duration;
    p->cursor_v += a * duration;
    p->cursor_t += duration;
}

void zq_profile_move_to(zq_profile* p, double t, double target, double vmax, double acc, double dec)
{
    double pos = zq_profile_position(p, t), v = zq_profile_velocity(p, t);
    double s, distance, u, peak, left;
    zq_profile_hold(p, t, pos);
    p->cursor_v = v;
    s = zq_sign(target - pos);
    /* Stop first when moving away or unable to brake in time: at velocity 100 and dec 100 braking
       takes 50, so a target 30 ahead is overrun by 20 and approached again from beyond. */
    if (v != 0.0 && (zq_sign(v) != s || v * v / (2 * dec) > fabs(target - pos))) {
        zq_add(p, fabs(v) / dec, -zq_sign(v) * dec);
        p->cursor_v = 0.0; /* exactly at rest after the stop */
        s = zq_sign(target - p->cursor_p);
    }
    distance = fabs(target - p->cursor_p);
    u = fabs(p->cursor_v);
    if (distance > 0.0) {
        if (u > vmax) {
            zq_add(p, (u - vmax) / dec, -s * dec);
            p->cursor_v = s * vmax;
            peak = vmax;
        } else {
            /* The peak at which speeding up and braking exactly fill the distance. With acc and
               dec 100 from rest, distance 16 gives 40, using 8 each way; distance 100 gives 100,
               cut to a vmax of 50, which leaves 75 to cruise. */
            peak = zq_min(vmax, sqrt((2 * acc * dec * distance + dec * u * u) / (acc + dec)));
            peak = zq_max(peak, u);
            zq_add(p, (peak - u) / acc, s * acc);
            p->cursor_v = s * peak;
        }
        left = fabs(target - p->cursor_p) - peak * peak / (2 * dec);
        /* A move too short for any speed (the peak underflows) is a jump. */
        if (left > 0.0 && peak > 0.0)
            zq_add(p, left / peak, 0.0);
        zq_add(p, peak / dec, -s * dec);
    }
    /* The target itself, so that rounding gathered over the segments is gone once the move is
       done. */
    p->final_position = target;
    p->cursor_v = 0.0;
}

void zq_profile_ramp_to(zq_profile* p, double t, double v, double acc, double dec)
{
    double pos = zq_profile_position(p, t), v0 = zq_profile_velocity(p, t), u;
    zq_profile_hold(p, t, pos);
    p->cursor_v = v0;
    /* A reversal, or a ramp to 0, brakes to rest first. From 30 to -20 with dec 15 and acc 10 that
       takes 2 s, then 2 s more to speed up. */
    if (v0 != 0.0 && zq_sign(v0) != zq_sign(v)) {
        zq_add(p, fabs(v0) / dec, -zq_sign(v0) * dec);
        p->cursor_v = 0.0;
    }
    u = p->cursor_v;
    if (fabs(v) >= fabs(u))
        zq_add(p, fabs(v - u) / acc, zq_sign(v - u) * acc);
    else
        zq_add(p, fabs(v - u) / dec, zq_sign(v - u) * dec);
    p->cursor_v = v;
    if (v != 0.0)
        zq_add(p, INFINITY, 0.0);
    p->final_position = p->cursor_p;
}

void zq_profile_shift(zq_profile* p, double delta)
{
    int i;
    for (i = 0; i < p->count; ++i)
        p->segments[i].p0 += delta;
    p->final_position += delta;
    p->cursor_p += delta;
}

/* Drops finished segments and cuts the current one to begin at t. With t 1024.5 and by 1024, a
   segment started at 1023 lasting 4 becomes one starting at 0.5 lasting 2.5. The caller's clock
   must go back by the same amount. */
void zq_profile_rebase(zq_profile* p, double t, double by)
{
    int i, first = p->count;
    for (i = 0; i < p->count; ++i) {
        zq_segment* s = &p->segments[i];
        if (t < s->start + s->duration - ZQ_TIME_EPSILON) {
            first = i;
            break;
        }
    }
    if (first == p->count) {
        zq_profile_hold(p, t - by, p->final_position);
        return;
    }
    {
        zq_segment* s = &p->segments[first];
        double tau = zq_max(0.0, t - s->start);
        double pos = s->p0 + s->v0 * tau + 0.5 * s->a * tau * tau;
        s->p0 = pos;
        s->v0 += s->a * tau;
        s->duration = isinf(s->duration) ? s->duration : s->duration - tau;
        s->start = t - by;
    }
    for (i = first + 1; i < p->count; ++i)
        p->segments[i].start -= by;
    for (i = first; i < p->count; ++i)
        p->segments[i - first] = p->segments[i];
    p->count -= first;
    p->cursor_t -= by;
}

void zq_profile_stop(zq_profile* p, double t, double dec) { zq_profile_ramp_to(p, t, 0.0, dec, dec); }

/* No braking: velocity drops to 0 at once, at the position reached. */
void zq_profile_abort(zq_profile* p, double t) { zq_profile_hold(p, t, zq_profile_position(p, t)); }

static const zq_segment* zq_at(const zq_profile* p, double t)
{
    int i;
    /* The tolerance hands a sample just short of a boundary to the next segment, whose elapsed
       time the callers clamp to 0. */
    for (i = 0; i < p->count; ++i)
        if (t < p->segments[i].start + p->segments[i].duration - ZQ_TIME_EPSILON)
            return &p->segments[i];
    return 0;
}

static double zq_end_time(const zq_profile* p)
{
    const zq_segment* last;
    /* An empty plan counts as ended before any time, so zq_profile_done holds for it. */
    if (p->count == 0)
        return -INFINITY;
    last = &p->segments[p->count - 1];
    return last->start + last->duration;
}

double zq_profile_position(const zq_profile* p, double t)
{
    const zq_segment* s = zq_at(p, t);
    double tau;
    if (!s)
        return p->final_position;
    tau = zq_max(0.0, t - s->start);
    return s->p0 + s->v0 * tau + 0.5 * s->a * tau * tau;
}

double zq_profile_velocity(const zq_profile* p, double t)
{
    const zq_segment* s = zq_at(p, t);
    if (!s)
        return 0.0;
    return s->v0 + s->a * zq_max(0.0, t - s->start);
}

double zq_profile_acceleration(const zq_profile* p, double t)
{
    const zq_segment* s = zq_at(p, t);
    return s ? s->a : 0.0;
}

int zq_profile_done(const zq_profile* p, double t) { return !p->endless && t >= zq_end_time(p) - ZQ_TIME_EPSILON; }

double zq_profile_target(const zq_profile* p, double t) { return p->endless ? zq_profile_position(p, t) : p->final_position; }
