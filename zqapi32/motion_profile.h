// The profile generator of one axis: piecewise constant-acceleration segments
// in physical counts and seconds, evaluated exactly at any time.
#pragma once

#include <array>

namespace zqsim {

class MotionProfile {
public:
    // Stands still at p from t on.
    void hold(double t, double p);
    // Trapezoidal move from the state at t to target: accelerates with acc up
    // to vmax, decelerates with dec. A move against the present velocity, or
    // one too short to stop in, first stops and then comes back.
    void moveTo(double t, double target, double vmax, double acc, double dec);
    // Velocity mode: ramps to v (acc away from 0, dec towards it) and keeps it.
    void rampTo(double t, double v, double acc, double dec);
    // Decelerates with dec to a standstill.
    void stop(double t, double dec) { rampTo(t, 0.0, dec, dec); }
    // Stops at once where the profile stands at t.
    void abort(double t) { hold(t, position(t)); }

    double position(double t) const;
    double velocity(double t) const;
    bool done(double t) const;
    // End point of the current move; for endless velocity motion, where the
    // profile stands at t.
    double target(double t) const;

private:
    struct Segment {
        double start;
        double duration;
        double p0;
        double v0;
        double a;
    };
    void add(double duration, double a);
    const Segment* at(double t) const;
    double endTime() const;

    std::array<Segment, 6> segments_{};
    int count_ = 0;
    bool endless_ = false;
    double final_ = 0.0;
    // Where the next added segment starts.
    double cursorT_ = 0.0, cursorP_ = 0.0, cursorV_ = 0.0;
};

}  // namespace zqsim
