/* The block of shared memory through which programs that use the motion
 * library talk to one instance of the zqmotion component. The component owns
 * it: an RTAPI shared memory segment whose key is the instance's "block"
 * parameter, beside HAL's own memory so that every advertised instance fits.
 * Every program gets a client slot with a ring of commands; the servo thread
 * carries out the commands of all programs in the order of their stamps and
 * publishes what the axes do in the views, once a period. */
#ifndef ZQMOTION_BLOCK_H
#define ZQMOTION_BLOCK_H

#include <stdint.h>

#define ZQM_MAGIC 0x5A514D34u
/* Changes with every change of this layout: the library refuses a block of
 * another layout instead of misreading it. */
#define ZQM_LAYOUT 8
/* RTAPI shared memory key of instance i (0 to 7). */
#define ZQM_SHM_KEY(i) (0x5A514D40 + (i))
#define ZQM_MAX_INSTANCES 8
#define ZQM_MAX_AXES 16
#define ZQM_MAX_CLIENTS 8
#define ZQM_POINTS 1024
#define ZQM_MOTION_BYTES 96
#define ZQM_FILTER_BYTES 64
#define ZQM_RING 64 /* commands a program may have waiting */
/* Trace samples a program's trace holds until the library reads them: 2 s at
 * 1 kHz, far more than a program's polling leaves unread. */
#define ZQM_TRACE_RING 2048

enum zqm_op {
    ZQM_OP_NONE = 0,
    ZQM_OP_ENABLE,        /* arg 1 on, 0 off */
    ZQM_OP_SET_POSITION,  /* arg position */
    ZQM_OP_MOVE_TO,       /* arg position */
    ZQM_OP_MOVE_BY,       /* arg distance */
    ZQM_OP_GO_HOME,
    ZQM_OP_STOP,
    ZQM_OP_ABORT,
    ZQM_OP_START_MOTION,
    ZQM_OP_SELECT_MODE,   /* arg mode */
    ZQM_OP_SET_DIRECTION, /* arg direction */
    ZQM_OP_SET_SPEED,     /* arg speed */
    ZQM_OP_SET_MOTION,    /* record */
    ZQM_OP_SET_FILTER,    /* record */
    ZQM_OP_KEEP_DEFAULTS, /* the axis's records become what a reset restores */
    ZQM_OP_RESET,         /* every axis */
    ZQM_OP_RELEASE,       /* the client leaves: the motion it started stops */
    ZQM_OP_TRACE_ARM,     /* axis, arg samples: trace from the axis's next motion command */
    ZQM_OP_TRACE_CANCEL,
    ZQM_OP_SET_EXTRA,     /* record: acceleration feedforward, bias (two doubles) */
    ZQM_OP_TEST_BEGIN,    /* record: the test's guard (window in the programs' coordinates, rates in the records' units) */
    ZQM_OP_TEST_END,
};

/* A test's guard as a command carries it. */
typedef struct zqm_guard {
    double min, max;
    double acceleration, deceleration, max_velocity; /* the records' units; 0: the record's */
} zqm_guard;

/* The builder's parameters, by the number the view names when one is out of
 * range (zqm_setting_names in the same order). */
enum zqm_setting {
    ZQM_SET_NONE = 0,
    ZQM_SET_MAX_VEL,
    ZQM_SET_MAX_ACCEL,
    ZQM_SET_MIN_LIMIT,
    ZQM_SET_MAX_LIMIT,
    ZQM_SET_MAX_FERROR,
    ZQM_SET_STOP_TIME,
    ZQM_SET_HOME_SEARCH_VEL,
    ZQM_SET_HOME_LATCH_VEL,
    ZQM_SET_HOME_OFFSET,
    ZQM_SET_HOME_TRAVEL,
    ZQM_SETTINGS
};
#define ZQM_SETTING_NAMES                                                                                    \
    { "", "max-vel", "max-accel", "min-limit", "max-limit", "max-ferror", "max-stop-time", "home-search-vel", \
      "home-latch-vel", "home-offset", "home-travel" }

enum zqm_trace_state { ZQM_TRACE_IDLE = 0, ZQM_TRACE_ARMED, ZQM_TRACE_RECORDING, ZQM_TRACE_DONE };

/* Why an axis was switched off by the servo thread (the view's fault, the
 * axis's fault pin while not 0). */
enum zqm_fault {
    ZQM_FAULT_NONE = 0,
    ZQM_FAULT_FOLLOWING,   /* following error beyond its limit */
    ZQM_FAULT_POS_LIMIT,   /* positive limit switch */
    ZQM_FAULT_NEG_LIMIT,   /* negative limit switch */
    ZQM_FAULT_AMPLIFIER,   /* amp-fault input */
    ZQM_FAULT_FEEDBACK,    /* feedback not a finite number */
};

typedef struct zqm_command {
    int32_t op;
    int32_t axis;     /* 1 to axes */
    double arg;
    uint32_t stamp;   /* from the block's counter, taken when posted: the order across programs */
    uint32_t session; /* the client's session that posted it: an older session's commands are dropped */
    int32_t result;   /* 0 or a negative library error code, set when taken */
    int32_t pad;
    uint8_t record[ZQM_MOTION_BYTES];
} zqm_command;

/* One servo sample of a traced axis, in the programs' coordinates, as the
 * loop sees it: the command the feedback answers (last period's), and the
 * output the loop computed from this feedback (read in the next period). */
typedef struct zqm_trace_sample {
    double time;      /* s since the period of the triggering command, measured */
    double command;   /* last period's command */
    double actual;
    double ferror;    /* command - actual */
    double output;    /* the axis's output pin (a servo's pid output) */
    double velocity;  /* commanded velocity, counts/s */
    double measured;  /* measured velocity: the feedback's change over the servo period, counts/s */
    int32_t saturated;
    int32_t pad;
} zqm_trace_sample;

/* A program's trace: the servo thread writes samples into the ring and never
 * waits; a sample with no room is counted as missed. */
typedef struct zqm_trace {
    int32_t axis;
    int32_t state;     /* enum zqm_trace_state */
    uint32_t requested;
    uint32_t written;  /* samples written; the component raises it after the sample */
    uint32_t read;     /* samples the library has taken out */
    uint32_t missed;
    zqm_trace_sample ring[ZQM_TRACE_RING]; /* sample n lies at n % ZQM_TRACE_RING */
} zqm_trace;

typedef struct zqm_client {
    int32_t pid;      /* 0: free; taken with a compare-and-swap */
    uint32_t session; /* raised by every program that takes the slot */
    uint32_t fed;     /* the block's tick at the program's latest call */
    uint32_t posted;  /* commands posted; the library writes it after the command; only goes forward */
    uint32_t taken;   /* commands carried out; the component writes it after the result; only goes forward */
    uint32_t late;    /* commands dropped for arriving after a later one for their axis */
    zqm_command ring[ZQM_RING]; /* command n lies at n % ZQM_RING */
    zqm_trace trace;
} zqm_client;

typedef struct zqm_view {
    double actual;   /* feedback minus origin */
    double optimal;  /* command minus origin */
    double target;
    double ferror;
    double speed;    /* programmed speed, hundredths of counts/s */
    double soft_min; /* soft limits in the programs' coordinates while homed, */
    double soft_max; /* else -/+ZQ_POSITION_LIMIT */
    uint32_t status;
    int32_t phase;
    int32_t configured;
    int32_t mode;
    int32_t direction;
    int32_t homed;
    int32_t forbidden; /* +1/-1: the direction refused while backing off a limit switch */
    int32_t home_dir;  /* +1/-1: where a home search goes first */
    int32_t fault;     /* enum zqm_fault, latched */
    int32_t setting;   /* enum zqm_setting: a builder parameter out of range (switching on is refused), else 0 */
    int32_t gains_wired;  /* the builder says the gain pins reach the loop that runs the axis */
    int32_t guard_client; /* client slot whose test guards the axis, or -1 */
    int32_t guard_event;  /* 0, or the code of what the servo thread did on its own since the guard began */
    int32_t limits_set;   /* homed with soft limits of the builder's: fixed limits protect the axis */
    double ff2;           /* acceleration feedforward */
    double bias;
    uint8_t motion[ZQM_MOTION_BYTES];
    uint8_t filter[ZQM_FILTER_BYTES];
} zqm_view;

typedef struct zqm_block {
    uint32_t magic;
    uint32_t layout;   /* ZQM_LAYOUT */
    uint32_t size;     /* sizeof(zqm_block) */
    int32_t axes;
    uint32_t tick;     /* servo periods run (wraps): the heartbeat and the watchdog's clock */
    uint32_t stamp;    /* the next command's stamp */
    int64_t beat_ns;   /* rtapi_get_time() of the latest period: when the servo thread last ran */
    uint64_t loaded;   /* who made the block: changes when HAL and the component start again */
    double period;     /* seconds, of the latest period */
    double watchdog;   /* seconds */
    double dead_after; /* seconds without a period after which the servo thread counts as stopped */
    int32_t machine_on;
    int32_t pad;
    zqm_client clients[ZQM_MAX_CLIENTS];
    zqm_view views[ZQM_MAX_AXES];
    /* Point memory: positions axis-major per point, and which are stored. */
    double points[ZQM_POINTS * ZQM_MAX_AXES];
    uint8_t stored[ZQM_POINTS * ZQM_MAX_AXES];
} zqm_block;

#endif
