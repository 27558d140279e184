/* The block of HAL shared memory through which programs that use the motion
 * library talk to one instance of the zqmotion component. The component owns
 * it; its offset in HAL's shared memory is the instance's "block" parameter.
 * Every program gets a client slot with a ring of commands, carried out in
 * their order once a servo period; what the axes do is published in the views,
 * written each servo period. */
#ifndef ZQMOTION_BLOCK_H
#define ZQMOTION_BLOCK_H

#include <stdint.h>

#define ZQM_MAGIC 0x5A514D33u
#define ZQM_MAX_AXES 16
#define ZQM_MAX_CLIENTS 8
#define ZQM_POINTS 1024
#define ZQM_MOTION_BYTES 96
#define ZQM_FILTER_BYTES 64
#define ZQM_RING 64 /* commands a program may have waiting */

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
    ZQM_OP_RELEASE,       /* the client leaves: every axis stops */
};

typedef struct zqm_command {
    int32_t op;
    int32_t axis;   /* 1 to axes */
    double arg;
    int32_t result; /* 0 or a negative library error code, set when taken */
    int32_t pad;
    uint8_t record[ZQM_MOTION_BYTES];
} zqm_command;

typedef struct zqm_client {
    int32_t pid;   /* 0: free; taken with a compare-and-swap */
    uint32_t fed;  /* the block's tick at the client's latest call */
    uint32_t posted; /* commands posted; the library writes it after the command */
    uint32_t taken;  /* commands carried out; the component writes it after the result */
    zqm_command ring[ZQM_RING]; /* command n lies at n % ZQM_RING */
} zqm_client;

typedef struct zqm_view {
    double actual;  /* feedback minus origin */
    double optimal; /* profile minus origin */
    double target;
    double ferror;
    double speed;   /* programmed speed, hundredths of counts/s */
    uint32_t status;
    int32_t phase;
    int32_t configured;
    int32_t mode;
    int32_t direction;
    int32_t pad;
    uint8_t motion[ZQM_MOTION_BYTES];
    uint8_t filter[ZQM_FILTER_BYTES];
} zqm_view;

typedef struct zqm_block {
    uint32_t magic;
    int32_t axes;
    uint32_t tick;      /* servo periods since load */
    uint32_t pad;
    double period;      /* seconds */
    double watchdog;    /* seconds */
    zqm_client clients[ZQM_MAX_CLIENTS];
    zqm_view views[ZQM_MAX_AXES];
    /* Point memory: positions axis-major per point, and which are stored. */
    double points[ZQM_POINTS * ZQM_MAX_AXES];
    uint8_t stored[ZQM_POINTS * ZQM_MAX_AXES];
} zqm_block;

#endif
