/*
 * Decides from plain values whether an axis takes a command, giving 0 or a negative error code,
 * and changes nothing it is given. The move, home and start checks first ask zq_refuse_motion
 * whether the axis may move at all, then add their own conditions. Limits on travel and jogs are
 * judged apart, from zq_axis_bounds, and neither kind of check covers the other. The record checks
 * answer the other way round: 1 means acceptable.
 */
#include "axis_rules.h"

#ifdef RTAPI
#include "rtapi_math.h"
#include "rtapi_string.h"
#else
#include <math.h>
#include <string.h>
#endif

uint32_t zq_status_word(const zq_axis_flags* f)
{
    /* Bit n is status selector n. */
    return (uint32_t)!!f->on << 1 | (uint32_t)!!f->complete << 3 | (uint32_t)!!f->negative << 4 | (uint32_t)!!f->error << 7 |
           (uint32_t)!!f->amp_fault << 13 | (uint32_t)!!f->pos_limit << 15 | (uint32_t)!!f->neg_limit << 17 |
           (uint32_t)!!f->index << 22 | (uint32_t)!!f->home << 23;
}

int zq_in_reach(double position) { return fabs(position) <= ZQ_POSITION_LIMIT; }

static double zq_field(const unsigned char* record, int offset)
{
    /* Copied bytewise because offsets such as 36 and 44 are not multiples of 8, so the double may
       be misaligned. */
    double v;
    memcpy(&v, record + offset, sizeof v);
    return v;
}

/* Each value within the limit and at least its least; NaN fails. */
static int zq_fields_ok(const unsigned char* record, const int* offsets, const double* least, int count)
{
    int i;
    for (i = 0; i < count; ++i) {
        double v = zq_field(record, offsets[i]);
        if (!(fabs(v) <= ZQ_RECORD_LIMIT && v >= least[i]))
            return 0;
    }
    return 1;
}

int zq_motion_record_ok(const unsigned char* record)
{
    /* Acceleration, Deceleration, MaxVelocity, MinVelocity, ProportionalGain, MaxTorque */
    static const int offsets[] = {0, 8, 16, 24, 36, 44};
    static const double least[] = {ZQ_MINIMUM_RATE, ZQ_MINIMUM_RATE, ZQ_MINIMUM_RATE, 0.0, 0.0, 5e-324 /* above 0 */};
    return zq_fields_ok(record, offsets, least, 6);
}

int zq_filter_record_ok(const unsigned char* record)
{
    /* DerivativeGain, DerivSampling, IntegralGain, IntegrationLimit, VelocityGain, FollowingError */
    static const int offsets[] = {0, 8, 16, 24, 32, 56};
    static const double least[] = {0.0, 0.0, 0.0, 0.0, 0.0, 5e-324 /* above 0 */};
    return zq_fields_ok(record, offsets, least, 6);
}

double zq_move_speed(const zq_axis_state* s) { return s->speed < s->max_velocity ? s->speed : s->max_velocity; }

int zq_refuse_motion(const zq_axis_state* s)
{
    /* Off is tested before error, so an axis that is both reports the amplifier or off code. */
    if (!s->on)
        return s->amp_fault ? ZQ_ERR_AMPLIFIER : ZQ_ERR_AXIS_OFF;
    if (s->error)
        return ZQ_ERR_AXIS_IN_ERROR;
    return 0;
}

int zq_refuse_move(const zq_axis_state* s, double position)
{
    int e = zq_refuse_motion(s);
    if (e)
        return e;
    if (s->mode != ZQ_MODE_POSITION)
        return ZQ_ERR_WRONG_MODE;
    if (!zq_in_reach(position))
        return ZQ_ERR_BAD_ARGUMENT;
    return zq_move_speed(s) >= ZQ_MINIMUM_RATE ? 0 : ZQ_ERR_NO_SPEED;
}

int zq_refuse_home(const zq_axis_state* s)
{
    int e = zq_refuse_motion(s);
    if (e)
        return e;
    /* Half the speed must still reach the minimum, so homing can be refused at a speed that a move
       accepts. */
    return zq_move_speed(s) * 0.5 >= ZQ_MINIMUM_RATE ? 0 : ZQ_ERR_NO_SPEED;
}

int zq_refuse_start(const zq_axis_state* s)
{
    int e = zq_refuse_motion(s);
    if (e)
        return e;
    return s->mode == ZQ_MODE_VELOCITY ? 0 : ZQ_ERR_WRONG_MODE;
}

int zq_refuse_travel(const zq_axis_bounds* b, double goal)
{
    /* From position 120 with soft_max 100, goal 110 gives way -10 and passes though still outside,
       while goal 130 is refused. */
    double way = goal - b->position;
    if ((way > 0.0 && b->forbidden > 0) || (way < 0.0 && b->forbidden < 0))
        return ZQ_ERR_ON_LIMIT_SWITCH;
    /* Written so that a limit that is not a number refuses, never lets pass. */
    if ((!(goal <= b->soft_max) && way > 0.0) || (!(goal >= b->soft_min) && way < 0.0))
        return ZQ_ERR_SOFT_LIMIT;
    return 0;
}

int zq_refuse_jog(const zq_axis_bounds* b, int sign)
{
    if (sign * b->forbidden > 0)
        return ZQ_ERR_ON_LIMIT_SWITCH;
    /* Standing exactly on soft_max already refuses a positive jog, while travel to exactly
       soft_max is allowed: a jog has no goal to end it there. */
    if ((sign > 0 && !(b->position < b->soft_max)) || (sign < 0 && !(b->position > b->soft_min)))
        return ZQ_ERR_SOFT_LIMIT;
    return 0;
}

/* The mode is compared as a double, so 2.5 or NaN is refused instead of being truncated to a valid
   mode. */
int zq_refuse_mode(double mode) { return mode == ZQ_MODE_POSITION || mode == ZQ_MODE_VELOCITY ? 0 : ZQ_ERR_BAD_MODE; }

int zq_refuse_direction(double direction)
{
    return direction == ZQ_DIR_POSITIVE || direction == ZQ_DIR_NEGATIVE ? 0 : ZQ_ERR_BAD_DIRECTION;
}

int zq_refuse_speed(double speed) { return isfinite(speed) && speed >= 0.0 ? 0 : ZQ_ERR_BAD_ARGUMENT; }
