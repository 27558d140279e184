/* The profile generator of one axis, in C so that the simulator and the HAL
 * component run the same moves: piecewise constant-acceleration segments in
 * counts and seconds, evaluated exactly at any time. */
#ifndef ZQ_PROFILE_CORE_H
#define ZQ_PROFILE_CORE_H

/* The smallest speed or rate a move is made with, in the library's units
 * (hundredths of counts per second, per second squared): below it a move
 * would last practically for ever. */
#define ZQ_MINIMUM_RATE 1e-3

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zq_segment {
    double start;
    double duration;
    double p0;
    double v0;
    double a;
} zq_segment;

typedef struct zq_profile {
    zq_segment segments[6];
    int count;
    int endless;
    double final_position;
    /* Where the next added segment starts. */
    double cursor_t, cursor_p, cursor_v;
} zq_profile;

/* Stands still at p from t on. */
void zq_profile_hold(zq_profile* p, double t, double position);
/* Trapezoidal move from the state at t to target: accelerates with acc up to
 * vmax, decelerates with dec. A move against the present velocity, or one too
 * short to stop in, first stops and then comes back. */
void zq_profile_move_to(zq_profile* p, double t, double target, double vmax, double acc, double dec);
/* Velocity mode: ramps to v (acc away from 0, dec towards it) and keeps it. */
void zq_profile_ramp_to(zq_profile* p, double t, double v, double acc, double dec);
/* Decelerates with dec to a standstill. */
void zq_profile_stop(zq_profile* p, double t, double dec);
/* Stops at once where the profile stands at t. */
void zq_profile_abort(zq_profile* p, double t);

/* The coordinates moved by delta (an encoder that zeroed its count): the
 * motion goes on unchanged relative to them. */
void zq_profile_shift(zq_profile* p, double delta);
/* The time base moved back by by seconds at time t: the segment running at t
 * starts afresh from its state there, so that no time grows without bound. */
void zq_profile_rebase(zq_profile* p, double t, double by);

double zq_profile_position(const zq_profile* p, double t);
double zq_profile_velocity(const zq_profile* p, double t);
/* The acceleration of the segment running at t (0 at a standstill). */
double zq_profile_acceleration(const zq_profile* p, double t);
int zq_profile_done(const zq_profile* p, double t);
/* End point of the current move; for endless velocity motion, where the
 * profile stands at t. */
double zq_profile_target(const zq_profile* p, double t);

#ifdef __cplusplus
}
#endif

#endif
