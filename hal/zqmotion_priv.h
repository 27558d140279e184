/* What the parts of the zqmotion component share: the instance, its axes and
 * their pins. Split as a motion module is: zqmotion.c makes the instances and
 * their pins and runs the period; command.c takes the programs' commands;
 * control.c is the per-period control of each axis and its faults; homing.c
 * homes. The rules the library applies too live in motion_core/. */
#ifndef ZQMOTION_PRIV_H
#define ZQMOTION_PRIV_H

#include "rtapi.h"
#include "rtapi_math.h"
#include "rtapi_string.h"
#include "hal.h"

#include "axis_rules.h"
#include "profile_core.h"
#include "zqmotion_block.h"

#define ERR_AXIS_RANGE -5

#define INDEX_SHOW_SECONDS 0.02
/* Profile times are re-based by this much (a power of two: exact) so that
 * they never lose precision, however long the machine runs. */
#define REBASE_SECONDS 1024.0
/* A command stamp that is taken but not yet posted holds later ones back for
 * at most this long (a program preempted between the two steps). */
#define STAMP_GAP_SECONDS 0.01

enum motion_kind { MOTION_NONE, MOTION_MOVE, MOTION_JOG, MOTION_STOP };
/* Whose rates a motion runs with: the program's records (under the builder's
 * limits), or the machine's own max-accel for what no program asked for. */
enum motion_rates { RATES_PROGRAM, RATES_MACHINE };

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
    hal_float_t* ff2;
    hal_float_t* bias;
    hal_bit_t gains_wired;
    /* The machine builder's, by enum zqm_setting (index 0 unused). */
    hal_float_t setting[ZQM_SETTINGS];
    hal_bit_t home_use_index;
} axis_pins_t;

typedef struct {
    axis_pins_t* pins;
    /* The builder's values in force: the last valid ones. */
    double set[ZQM_SETTINGS];
    uint64_t seen[ZQM_SETTINGS]; /* the parameter's bits when last looked at */
    uint32_t bad;                /* bit k: setting k is out of range */
    zq_profile profile;
    int on, error, mode, direction, negative_travel;
    int fault;             /* enum zqm_fault, latched */
    int homed, homing;
    int owner;             /* client slot whose program started the motion, or -1 */
    uint32_t owner_session;
    /* What the profile is doing, so that it can be planned again when the
     * builder's limits change. */
    int kind, rates;
    double goal;           /* MOTION_MOVE: physical target */
    double jog;            /* MOTION_JOG: signed velocity, counts/s, before the limits */
    double planned_vel, planned_accel;
    /* Limit switches: pins on when switched on may be left, never approached. */
    int backoff_mask;      /* 1 positive, 2 negative */
    int forbidden, trip_dir;
    int beyond_said;       /* the axis was found beyond a soft limit: said once */
    int last_home, index_armed, home_seen_on;
    double origin;         /* physical position of the programs' 0 */
    double home_zero;      /* physical position of the machine's 0, set by homing */
    double home_from;      /* command where the current homing pass began */
    double pass_limit;     /* how far the current homing pass may go */
    double index_until;
    double last_fb, last_cmd, last_vel; /* last period's feedback and command */
    /* The stamp of the latest command taken for the axis: an older one that
     * arrives later is dropped. */
    uint32_t last_stamp;
    int stamped;
    /* The records in force, checked when taken; the view shows a copy. */
    uint8_t motion[ZQM_MOTION_BYTES];
    uint8_t filter[ZQM_FILTER_BYTES];
    double speed;
    int configured;
    double ff2, bias;      /* the extra gains, for the gain pins */
    /* A test's guard: a window the axis stays in and rates of its own, until
     * its program ends the test or goes away. */
    int guard_client;      /* -1: none */
    uint32_t guard_session;
    double guard_min, guard_max; /* physical */
    double guard_acc, guard_dec, guard_vel; /* counts/s², counts/s; 0: the record's */
    int guard_event;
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
    hal_float_t stopped_after; /* seconds */
} instance_pins_t;

/* A trace's sample waits a period for the output the loop computes from it. */
typedef struct {
    int held;
    zqm_trace_sample sample;
} staged_t;

typedef struct {
    const char* name;
    zqm_block* block;
    int shmem;
    instance_pins_t* pins;
    int count;
    axis_t axis[ZQM_MAX_AXES];
    double clock;          /* seconds, re-based */
    long long now_ns;      /* rtapi_get_time() of this period */
    uint32_t next_stamp;
    double gap_since;      /* clock when a missing stamp was first seen; < 0 none */
    long long trace_from[ZQM_MAX_CLIENTS]; /* now_ns of each trace's triggering command */
    staged_t staged[ZQM_MAX_CLIENTS];
    /* Per axis, the clients whose trace is armed on it or records it (bit
     * per client slot): a command or a period looks at those traces only. */
    uint8_t armed[ZQM_MAX_AXES + 1], recording[ZQM_MAX_AXES + 1];
    double stopped_after;  /* in force */
    uint64_t stopped_after_seen;
    int machine_was_on;
} instance_t;

/* ---- zqmotion.c ---- */
void say(const instance_t* in, int n, const char* what);

/* ---- control.c ---- */
double field(const uint8_t* record, int offset);
void guard_event(axis_t* a, int code);
void end_guard(axis_t* a);
double max_vel(const axis_t* a);
double max_accel(const axis_t* a);
double command_position(const axis_t* a, double t);
int moving(const axis_t* a, double t);
zq_axis_state rules_state(const axis_t* a);
zq_axis_bounds bounds(const axis_t* a, double t);
void plan_move(axis_t* a, double t, double goal, double speed);
void plan_jog(axis_t* a, double t, double velocity, int rates);
void plan_stop(axis_t* a, double t);
void halt(axis_t* a, double t);
void hold(axis_t* a, double t, double position);
void stop_axis(axis_t* a, double t, int rates);
void switch_off(axis_t* a);
int cause_gone(const axis_t* a);
void take_settings(instance_t* in, int n);
void reset_axis(axis_t* a, double t);
void update_axis(instance_t* in, int n, double t, double period);

/* ---- homing.c ---- */
int start_home(axis_t* a, double t);
void end_homing(axis_t* a);
void update_homing(instance_t* in, int n, double t, double fb);
void take_index(axis_t* a, double t, double fb);

/* ---- command.c ---- */
void take_commands(instance_t* in, double t, uint32_t* taken);
void trace_axis(instance_t* in, int n);

#endif
