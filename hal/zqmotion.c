/* zqmotion: the axes of one motion-library controller, run in a HAL thread.
 *
 *   loadrt zqmotion names=mill axes=4     (lists for several: names=a,b axes=4,2)
 *   addf mill.update servo-thread
 *
 * Programs reach it through the motion library, which posts commands into the
 * instance's block of shared memory; the profiles, switches, faults, homing
 * and the watchdog are all worked out here, once a servo period. Whatever a
 * program asks, the machine builder's limits hold and a fault drops the drive.
 * This file makes the instances and their pins and runs the period; the
 * commands, the control and homing are in command.c, control.c and homing.c.
 * Pins, parameters and units: zqmotion(9), hal/README.md. */

#include "zqmotion_priv.h"
#include "rtapi_app.h"

MODULE_AUTHOR("ZQ motion demos");
MODULE_DESCRIPTION("Axes of a ZQAPI32 controller: moves, jog, homing, switches, faults, watchdog");
MODULE_LICENSE("GPL");

static char* names[ZQM_MAX_INSTANCES];
RTAPI_MP_ARRAY_STRING(names, ZQM_MAX_INSTANCES, "controller names, one instance each");
static int axes[ZQM_MAX_INSTANCES];
RTAPI_MP_ARRAY_INT(axes, ZQM_MAX_INSTANCES, "axis count of each controller, 1 to 16");
static int watchdog_ms = 500;
RTAPI_MP_INT(watchdog_ms, "motion stops when its program has made no call for this long, 10 to 5000");

#define WATCHDOG_MS_MIN 10
#define WATCHDOG_MS_MAX 5000
/* The servo thread counts as stopped for the programs after this long
 * without a period (instance parameter stopped-after, seconds): far above
 * what a busy host without realtime scheduling lags by, within the half
 * second in which a stop must be seen. */
#define STOPPED_AFTER_DEFAULT 0.3
#define STOPPED_AFTER_MIN 0.01
#define STOPPED_AFTER_MAX 0.45

static int comp_id;
static instance_t instances[ZQM_MAX_INSTANCES];

void say(const instance_t* in, int n, const char* what)
{
    rtapi_print_msg(RTAPI_MSG_ERR, "zqmotion: %s axis %d: %s\n", in->name, n + 1, what);
}

/* The instance's stopped-after, taken when valid; a bad value is said once. */
static void take_stopped_after(instance_t* in)
{
    double x = in->pins->stopped_after;
    uint64_t bits;
    memcpy(&bits, &x, sizeof bits);
    if (bits == in->stopped_after_seen)
        return;
    in->stopped_after_seen = bits;
    if (x >= STOPPED_AFTER_MIN && x <= STOPPED_AFTER_MAX)
        in->stopped_after = x;
    else
        rtapi_print_msg(RTAPI_MSG_ERR, "zqmotion: %s: stopped-after %g is out of range (%g to %g s): %g stays in force\n", in->name, x,
                        STOPPED_AFTER_MIN, STOPPED_AFTER_MAX, in->stopped_after);
}

static void update(void* arg, long period_ns)
{
    instance_t* in = arg;
    zqm_block* b = in->block;
    uint32_t taken[ZQM_MAX_CLIENTS];
    double period = period_ns * 1e-9, t;
    long long now = rtapi_get_time();
    int i, attached = 0, machine_on = *in->pins->machine_on, ok = 1;

    in->now_ns = now;

    /* Time is accumulated period by period, never a count times a period. */
    if (in->clock >= REBASE_SECONDS) {
        in->clock -= REBASE_SECONDS;
        for (i = 0; i < in->count; ++i) {
            zq_profile_rebase(&in->axis[i].profile, in->clock + REBASE_SECONDS, REBASE_SECONDS);
            in->axis[i].index_until -= REBASE_SECONDS;
        }
        if (in->gap_since >= 0.0)
            in->gap_since -= REBASE_SECONDS;
    }
    in->clock += period;
    t = in->clock;
    b->period = period;
    b->watchdog = watchdog_ms * 1e-3;
    take_stopped_after(in);
    b->dead_after = in->stopped_after;
    b->machine_on = machine_on;
    __atomic_store_n(&b->beat_ns, (int64_t)now, __ATOMIC_RELEASE);
    __atomic_store_n(&b->tick, b->tick + 1, __ATOMIC_RELEASE);

    if (!machine_on) {
        int off = 0;
        for (i = 0; i < in->count; ++i) {
            axis_t* a = &in->axis[i];
            off += a->on;
            if (a->on) {
                guard_event(a, ZQ_ERR_MACHINE_OFF);
                switch_off(a);
            }
        }
        if (off)
            rtapi_print_msg(RTAPI_MSG_ERR, "zqmotion: %s: machine off; %d axes switched off\n", in->name, off);
    } else if (!in->machine_was_on) {
        /* The machine is back (the E-stop chain was reset): faults whose
         * causes are gone are cleared; until then the fault pins showed
         * which axis tripped. */
        for (i = 0; i < in->count; ++i)
            if (cause_gone(&in->axis[i]))
                in->axis[i].fault = ZQM_FAULT_NONE;
    }
    in->machine_was_on = machine_on;

    for (i = 0; i < in->count; ++i)
        take_settings(in, i);
    take_commands(in, t, taken);
    for (i = 0; i < ZQM_MAX_CLIENTS; ++i)
        attached += __atomic_load_n(&b->clients[i].pid, __ATOMIC_ACQUIRE) != 0;
    *in->pins->clients = attached;
    for (i = 0; i < in->count; ++i) {
        axis_t* a = &in->axis[i];
        update_axis(in, i, t, period);
        /* With the machine off, a fault whose cause is gone no longer holds
         * the E-stop chain open, so that it can be reset. */
        ok = ok && (a->fault == ZQM_FAULT_NONE || (!machine_on && cause_gone(a)));
    }
    *in->pins->ok_out = ok;
    /* Only now: a program that sees its command taken sees what it did. */
    for (i = 0; i < ZQM_MAX_CLIENTS; ++i)
        __atomic_store_n(&b->clients[i].taken, taken[i], __ATOMIC_RELEASE);
}

static const char* const setting_names[ZQM_SETTINGS] = ZQM_SETTING_NAMES;

static int axis_pins(instance_t* in, const char* name, int n)
{
    axis_t* a = &in->axis[n];
    axis_pins_t* p;
    int r = 0, k = n + 1, s;
    a->pins = p = hal_malloc(sizeof *a->pins);
    if (!p)
        return -ENOMEM;
    memset(p, 0, sizeof *p);
    r |= hal_pin_float_newf(HAL_OUT, &p->pos_cmd, comp_id, "%s.axis.%d.pos-cmd", name, k);
    r |= hal_pin_float_newf(HAL_OUT, &p->vel_cmd, comp_id, "%s.axis.%d.vel-cmd", name, k);
    r |= hal_pin_float_newf(HAL_IN, &p->pos_fb, comp_id, "%s.axis.%d.pos-fb", name, k);
    r |= hal_pin_bit_newf(HAL_OUT, &p->enable, comp_id, "%s.axis.%d.enable", name, k);
    r |= hal_pin_bit_newf(HAL_IN, &p->amp_fault, comp_id, "%s.axis.%d.amp-fault", name, k);
    r |= hal_pin_bit_newf(HAL_IN, &p->home_sw, comp_id, "%s.axis.%d.home-sw", name, k);
    r |= hal_pin_bit_newf(HAL_IN, &p->pos_lim_sw, comp_id, "%s.axis.%d.pos-lim-sw", name, k);
    r |= hal_pin_bit_newf(HAL_IN, &p->neg_lim_sw, comp_id, "%s.axis.%d.neg-lim-sw", name, k);
    r |= hal_pin_bit_newf(HAL_IO, &p->index_enable, comp_id, "%s.axis.%d.index-enable", name, k);
    r |= hal_pin_float_newf(HAL_OUT, &p->ferror_out, comp_id, "%s.axis.%d.ferror", name, k);
    r |= hal_pin_float_newf(HAL_IN, &p->output, comp_id, "%s.axis.%d.output", name, k);
    r |= hal_pin_bit_newf(HAL_OUT, &p->fault_out, comp_id, "%s.axis.%d.fault", name, k);
    r |= hal_pin_bit_newf(HAL_OUT, &p->homed_out, comp_id, "%s.axis.%d.homed", name, k);
    r |= hal_pin_float_newf(HAL_OUT, &p->pgain, comp_id, "%s.axis.%d.pgain", name, k);
    r |= hal_pin_float_newf(HAL_OUT, &p->igain, comp_id, "%s.axis.%d.igain", name, k);
    r |= hal_pin_float_newf(HAL_OUT, &p->dgain, comp_id, "%s.axis.%d.dgain", name, k);
    r |= hal_pin_float_newf(HAL_OUT, &p->ff1, comp_id, "%s.axis.%d.ff1", name, k);
    r |= hal_pin_float_newf(HAL_OUT, &p->maxoutput, comp_id, "%s.axis.%d.maxoutput", name, k);
    r |= hal_pin_float_newf(HAL_OUT, &p->maxerror_i, comp_id, "%s.axis.%d.maxerrorI", name, k);
    r |= hal_pin_float_newf(HAL_OUT, &p->ff2, comp_id, "%s.axis.%d.ff2", name, k);
    r |= hal_pin_float_newf(HAL_OUT, &p->bias, comp_id, "%s.axis.%d.bias", name, k);
    r |= hal_param_bit_newf(HAL_RW, &p->gains_wired, comp_id, "%s.axis.%d.gains-wired", name, k);
    for (s = 1; s < ZQM_SETTINGS; ++s)
        r |= hal_param_float_newf(HAL_RW, &p->setting[s], comp_id, "%s.axis.%d.%s", name, k, setting_names[s]);
    r |= hal_param_bit_newf(HAL_RW, &p->home_use_index, comp_id, "%s.axis.%d.home-use-index", name, k);
    if (r)
        return r;
    /* Defaults: those of the library's default servo records. */
    p->setting[ZQM_SET_MAX_VEL] = 10000.0;
    p->setting[ZQM_SET_MAX_ACCEL] = 50000.0;
    p->setting[ZQM_SET_MIN_LIMIT] = -ZQ_POSITION_LIMIT;
    p->setting[ZQM_SET_MAX_LIMIT] = ZQ_POSITION_LIMIT;
    p->setting[ZQM_SET_MAX_FERROR] = 1000.0;
    p->setting[ZQM_SET_STOP_TIME] = 1.0;
    p->setting[ZQM_SET_HOME_SEARCH_VEL] = -2500.0;
    p->setting[ZQM_SET_HOME_LATCH_VEL] = -250.0;
    p->setting[ZQM_SET_HOME_OFFSET] = 0.0;
    p->setting[ZQM_SET_HOME_TRAVEL] = 100000.0;
    p->home_use_index = 0;
    for (s = 1; s < ZQM_SETTINGS; ++s) {
        double x = p->setting[s];
        a->set[s] = x;
        memcpy(&a->seen[s], &x, sizeof x);
    }
    a->planned_vel = max_vel(a);
    a->planned_accel = max_accel(a);
    a->owner = -1;
    a->guard_client = -1;
    p->gains_wired = 0;
    a->mode = ZQ_MODE_POSITION;
    a->direction = ZQ_DIR_POSITIVE;
    a->speed = 0.0;
    hold(a, 0.0, 0.0);
    return 0;
}

static int make_instance(int index, const char* name, int count)
{
    instance_t* in = &instances[index];
    char funct[HAL_NAME_LEN + 1];
    void* memory = 0;
    int n, r;
    if (count < 1 || count > ZQM_MAX_AXES) {
        rtapi_print_msg(RTAPI_MSG_ERR, "zqmotion: %s: axes must be 1 to %d, not %d\n", name, ZQM_MAX_AXES, count);
        return -EINVAL;
    }
    memset(in, 0, sizeof *in);
    in->name = name;
    in->gap_since = -1.0;
    in->stopped_after = STOPPED_AFTER_DEFAULT;
    /* The block lies in shared memory of its own, outside HAL's: eight
     * instances of 16 axes would not fit in HAL's. */
    in->shmem = rtapi_shmem_new(ZQM_SHM_KEY(index), comp_id, sizeof(zqm_block));
    if (in->shmem < 0) {
        rtapi_print_msg(RTAPI_MSG_ERR,
                        "zqmotion: %s: no shared memory for the block (%d): a block of another size may be left under key 0x%x "
                        "by a program that outlived HAL; close it, or remove the block with ipcrm -M 0x%x\n",
                        name, in->shmem, ZQM_SHM_KEY(index), ZQM_SHM_KEY(index));
        return in->shmem;
    }
    if ((r = rtapi_shmem_getptr(in->shmem, &memory)) < 0)
        return r;
    in->block = memory;
    in->pins = hal_malloc(sizeof *in->pins);
    if (!in->pins)
        return -ENOMEM;
    memset(in->block, 0, sizeof *in->block);
    in->count = count;
    in->block->layout = ZQM_LAYOUT;
    in->block->size = sizeof(zqm_block);
    in->block->axes = count;
    in->block->period = 0.001;
    in->block->watchdog = watchdog_ms * 1e-3;
    in->block->dead_after = in->stopped_after;
    /* Tells this block from one made before HAL started again. */
    in->block->loaded = (uint64_t)rtapi_get_time() ^ ((uint64_t)ZQM_SHM_KEY(index) << 40);
    for (n = 0; n < count; ++n) {
        if ((r = axis_pins(in, name, n)))
            return r;
        in->block->views[n].mode = ZQ_MODE_POSITION;
        in->block->views[n].direction = ZQ_DIR_POSITIVE;
        in->block->views[n].soft_min = -ZQ_POSITION_LIMIT;
        in->block->views[n].soft_max = ZQ_POSITION_LIMIT;
    }
    r = hal_pin_bit_newf(HAL_IN, &in->pins->machine_on, comp_id, "%s.machine-on", name);
    r |= hal_pin_bit_newf(HAL_OUT, &in->pins->ok_out, comp_id, "%s.ok-out", name);
    r |= hal_pin_s32_newf(HAL_OUT, &in->pins->clients, comp_id, "%s.clients", name);
    r |= hal_param_s32_newf(HAL_RO, &in->pins->block_key, comp_id, "%s.block", name);
    r |= hal_param_s32_newf(HAL_RO, &in->pins->layout, comp_id, "%s.layout", name);
    r |= hal_param_float_newf(HAL_RW, &in->pins->stopped_after, comp_id, "%s.stopped-after", name);
    if (r)
        return r;
    in->pins->stopped_after = STOPPED_AFTER_DEFAULT;
    memcpy(&in->stopped_after_seen, &in->stopped_after, sizeof in->stopped_after_seen);
    in->pins->block_key = ZQM_SHM_KEY(index);
    in->pins->layout = ZQM_LAYOUT;
    *in->pins->ok_out = 1;
    rtapi_snprintf(funct, sizeof funct, "%s.update", name);
    if ((r = hal_export_funct(funct, update, in, 1, 0, comp_id)))
        return r;
    /* Last: a library sees the block only once everything is in place. */
    __atomic_store_n(&in->block->magic, ZQM_MAGIC, __ATOMIC_RELEASE);
    return 0;
}

static void forget_instances(void)
{
    int i;
    for (i = 0; i < ZQM_MAX_INSTANCES; ++i) {
        instance_t* in = &instances[i];
        if (in->block) {
            __atomic_store_n(&in->block->magic, 0, __ATOMIC_RELEASE);
            rtapi_shmem_delete(in->shmem, comp_id);
        }
        memset(in, 0, sizeof *in);
    }
}

int rtapi_app_main(void)
{
    int i, r;
    comp_id = hal_init("zqmotion");
    if (comp_id < 0)
        return comp_id;
    if (watchdog_ms < WATCHDOG_MS_MIN || watchdog_ms > WATCHDOG_MS_MAX) {
        rtapi_print_msg(RTAPI_MSG_ERR, "zqmotion: watchdog_ms must be %d to %d, not %d\n", WATCHDOG_MS_MIN, WATCHDOG_MS_MAX, watchdog_ms);
        hal_exit(comp_id);
        return -EINVAL;
    }
    if (!names[0] || !names[0][0]) {
        rtapi_print_msg(RTAPI_MSG_ERR, "zqmotion: give names=NAME[,NAME...] axes=N[,N...]\n");
        hal_exit(comp_id);
        return -EINVAL;
    }
    for (i = 0; i < ZQM_MAX_INSTANCES && names[i] && names[i][0]; ++i) {
        if ((r = make_instance(i, names[i], axes[i]))) {
            forget_instances();
            hal_exit(comp_id);
            return r;
        }
    }
    hal_ready(comp_id);
    return 0;
}

void rtapi_app_exit(void)
{
    forget_instances();
    hal_exit(comp_id);
}
