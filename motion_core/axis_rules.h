/* Whether an axis takes a command, and its status word, in C so that the
 * simulator, the library on a HAL controller and the HAL component refuse
 * alike, with the same codes, and report alike. */
#ifndef ZQ_AXIS_RULES_H
#define ZQ_AXIS_RULES_H

#include "profile_core.h"

/* The library's error codes these rules give. */
#define ZQ_ERR_BAD_MODE -7
#define ZQ_ERR_BAD_DIRECTION -8
#define ZQ_ERR_BAD_ARGUMENT -12
#define ZQ_ERR_AXIS_OFF -13
#define ZQ_ERR_AXIS_IN_ERROR -14
#define ZQ_ERR_WRONG_MODE -15
#define ZQ_ERR_AMPLIFIER -16
#define ZQ_ERR_NO_SPEED -17
#define ZQ_ERR_BAD_RECORD -18
/* A HAL machine's own refusals. */
#define ZQ_ERR_SOFT_LIMIT -27
#define ZQ_ERR_MACHINE_OFF -28
#define ZQ_ERR_ON_LIMIT_SWITCH -29
#define ZQ_ERR_FEEDBACK -30
#define ZQ_ERR_MACHINE_SETTING -32
#define ZQ_ERR_COMMAND_DROPPED -33
#define ZQ_ERR_HOMING_SETUP -34
#define ZQ_ERR_AXIS_UNDER_TEST -35
#define ZQ_ERR_TEST_WINDOW -36

#define ZQ_MODE_POSITION 2
#define ZQ_MODE_VELOCITY 4
#define ZQ_DIR_POSITIVE 1
#define ZQ_DIR_NEGATIVE 2

/* Farthest position or distance, counts: beyond it the model loses precision. */
#define ZQ_POSITION_LIMIT 1e15
/* Any record value, in the records' units: the models stay finite within it. */
#define ZQ_RECORD_LIMIT 1e12

#ifdef __cplusplus
#include <cstdint>
extern "C" {
#else
#include <stdint.h>
#endif

/* What the rules look at; speeds in the library's units. */
typedef struct zq_axis_state {
    int on, error, amp_fault, mode;
    double speed, max_velocity;
} zq_axis_state;

/* Where a HAL machine's axis may go: its soft limits (while homed) and the
 * direction refused while it backs off a limit switch, in the caller's
 * coordinates. */
typedef struct zq_axis_bounds {
    double position; /* where the command stands */
    double soft_min, soft_max;
    int forbidden;   /* +1 or -1, 0 for none */
} zq_axis_bounds;

/* What the status word shows, each 0 or 1. */
typedef struct zq_axis_flags {
    int on, complete, negative, error, amp_fault, pos_limit, neg_limit, index, home;
} zq_axis_flags;

/* The status word: one bit per flag, at the library's status selectors. */
uint32_t zq_status_word(const zq_axis_flags* f);

/* 0, or why the axis may not move at all. */
int zq_refuse_motion(const zq_axis_state* s);
/* A position move to position (caller's coordinates, checked for reach). */
int zq_refuse_move(const zq_axis_state* s, double position);
/* A home search, made at half the programmed speed. */
int zq_refuse_home(const zq_axis_state* s);
/* Velocity motion. */
int zq_refuse_start(const zq_axis_state* s);
/* Travel to goal, or velocity motion in the direction of sign, within the
 * bounds: beyond a soft limit only back towards the range, and never towards
 * the switch being backed off. */
int zq_refuse_travel(const zq_axis_bounds* b, double goal);
int zq_refuse_jog(const zq_axis_bounds* b, int sign);
int zq_refuse_mode(double mode);
int zq_refuse_direction(double direction);
int zq_refuse_speed(double speed);
int zq_in_reach(double position);
/* Whether a motion record (96 bytes) or a filter record (64 bytes) may be
 * taken: every value within ZQ_RECORD_LIMIT, the rates at least
 * ZQ_MINIMUM_RATE, nothing negative, a torque and a following-error limit
 * above 0. The same rule for the library and the servo thread, whatever
 * bytes a record holds. */
int zq_motion_record_ok(const unsigned char* record);
int zq_filter_record_ok(const unsigned char* record);
/* The speed a move is made with: the programmed one, at most MaxVelocity. */
double zq_move_speed(const zq_axis_state* s);

#ifdef __cplusplus
}
#endif

#endif
