#include "axis_rules.h"

#ifdef RTAPI
#include "rtapi_math.h"
#else
#include <math.h>
#endif

uint32_t zq_status_word(const zq_axis_flags* f)
{
    /* Bit n is status selector n. */
    return (uint32_t)!!f->on << 1 | (uint32_t)!!f->complete << 3 | (uint32_t)!!f->negative << 4 | (uint32_t)!!f->error << 7 |
           (uint32_t)!!f->amp_fault << 13 | (uint32_t)!!f->pos_limit << 15 | (uint32_t)!!f->neg_limit << 17 |
           (uint32_t)!!f->index << 22 | (uint32_t)!!f->home << 23;
}

int zq_in_reach(double position) { return fabs(position) <= ZQ_POSITION_LIMIT; }

double zq_move_speed(const zq_axis_state* s) { return s->speed < s->max_velocity ? s->speed : s->max_velocity; }

int zq_refuse_motion(const zq_axis_state* s)
{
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
    if ((sign > 0 && !(b->position < b->soft_max)) || (sign < 0 && !(b->position > b->soft_min)))
        return ZQ_ERR_SOFT_LIMIT;
    return 0;
}

int zq_refuse_mode(double mode) { return mode == ZQ_MODE_POSITION || mode == ZQ_MODE_VELOCITY ? 0 : ZQ_ERR_BAD_MODE; }

int zq_refuse_direction(double direction)
{
    return direction == ZQ_DIR_POSITIVE || direction == ZQ_DIR_NEGATIVE ? 0 : ZQ_ERR_BAD_DIRECTION;
}

int zq_refuse_speed(double speed) { return isfinite(speed) && speed >= 0.0 ? 0 : ZQ_ERR_BAD_ARGUMENT; }
