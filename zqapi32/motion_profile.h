// The profile generator of one axis: piecewise constant-acceleration segments
// in physical counts and seconds, evaluated exactly at any time. The work is
// done by the C core that the HAL component runs too.
#pragma once

#include "profile_core.h"

namespace zqsim {

class MotionProfile {
public:
    MotionProfile() { zq_profile_hold(&p_, 0.0, 0.0); }
    // Stands still at p from t on.
    void hold(double t, double p) { zq_profile_hold(&p_, t, p); }
    // Trapezoidal move from the state at t to target: accelerates with acc up
    // to vmax, decelerates with dec. A move against the present velocity, or
    // one too short to stop in, first stops and then comes back.
    void moveTo(double t, double target, double vmax, double acc, double dec)
    {
        zq_profile_move_to(&p_, t, target, vmax, acc, dec);
    }
    // Velocity mode: ramps to v (acc away from 0, dec towards it) and keeps it.
    void rampTo(double t, double v, double acc, double dec) { zq_profile_ramp_to(&p_, t, v, acc, dec); }
    // Decelerates with dec to a standstill.
    void stop(double t, double dec) { zq_profile_stop(&p_, t, dec); }
    // Stops at once where the profile stands at t.
    void abort(double t) { zq_profile_abort(&p_, t); }

    double position(double t) const { return zq_profile_position(&p_, t); }
    double velocity(double t) const { return zq_profile_velocity(&p_, t); }
    double acceleration(double t) const { return zq_profile_acceleration(&p_, t); }
    bool done(double t) const { return zq_profile_done(&p_, t) != 0; }
    // End point of the current move; for endless velocity motion, where the
    // profile stands at t.
    double target(double t) const { return zq_profile_target(&p_, t); }

private:
    zq_profile p_{};
};

}  // namespace zqsim
