/*
 * Plans one axis's motion as a short list of constant-acceleration segments and evaluates it at a
 * given time. A new command reads position and velocity at t from the old plan, clears it through
 * hold, then appends segments with add, which moves a cursor to each segment's end. Queries look
 * up the segment covering t and solve its parabola; past the last one they report final_ and zero
 * velocity.
 */
#include "motion_profile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zqsim {
namespace {
// Sample times (k * 0.5 ms) carry rounding: a segment that ends within this
// of a sample has ended at that sample.
constexpr double TimeEpsilon = 1e-9;
double sign(double x) { return (x > 0) - (x < 0); }
}  // namespace

void MotionProfile::hold(double t, double p)
{
    count_ = 0;
    endless_ = false;
    final_ = p;
    cursorT_ = t;
    cursorP_ = p;
    cursorV_ = 0.0;
}

void MotionProfile::add(double duration, double a)
{
    // Written this way round, the test drops a NaN duration as well as zero and negative ones.
    if (!(duration > 0.0))
        return;
    segments_[count_++] = Segment{cursorT_, duration, cursorP_, cursorV_, a};
    // The cursor stays at the start of an endless segment, since advancing it would make it
    // infinite or NaN.
    if (std::isinf(duration)) {
        endless_ = true;
        return;
    }
    cursorP_ += cursorV_ * duration + 0.5 * a * duration * duration;
    cursorV_ += a * duration;
    cursorT_ += duration;
}

void MotionProfile::moveTo(double t, double target, double vmax, double acc, double dec)
{
    // Both must be read before hold, which discards the segments they come from.
    double p = position(t), v = velocity(t);
    hold(t, p);
    cursorV_ = v;
    double s = sign(target - p);
    if (v != 0.0 && (sign(v) != s || v * v / (2 * dec) > std::fabs(target - p))) {
        add(std::fabs(v) / dec, -sign(v) * dec);
        cursorV_ = 0.0;  // exactly at rest after the stop
        s = sign(target - cursorP_);
    }
    double distance = std::fabs(target - cursorP_);
    double u = std::fabs(cursorV_);
    if (distance > 0.0) {
        double peak;
        if (u > vmax) {
            add((u - vmax) / dec, -s * dec);
            cursorV_ = s * vmax;
            peak = vmax;
        } else {
            // Solves (peak² - u²)/(2 acc) + peak²/(2 dec) = distance. From rest with distance 100,
            // acc = dec = 100 and vmax 50, the root is 100, capped to 50; the ramps take 12.5
            // each, leaving 75 to cruise in 1.5 s.
            peak = std::min(vmax, std::sqrt((2 * acc * dec * distance + dec * u * u) / (acc + dec)));
            peak = std::max(peak, u);
            add((peak - u) / acc, s * acc);
            cursorV_ = s * peak;
        }
        double left = std::fabs(target - cursorP_) - peak * peak / (2 * dec);
        // A move too short for any speed (the peak underflows) is a jump.
        if (left > 0.0 && peak > 0.0)
            add(left / peak, 0.0);
        add(peak / dec, -s * dec);
    }
    final_ = target;
    cursorV_ = 0.0;
}

void MotionProfile::rampTo(double t, double v, double acc, double dec)
{
    double p = position(t), v0 = velocity(t);
    hold(t, p);
    cursorV_ = v0;
    // A target of 0 also lands here, because its sign is 0; the ramp below then has zero length
    // and is dropped.
    if (v0 != 0.0 && sign(v0) != sign(v)) {
        add(std::fabs(v0) / dec, -sign(v0) * dec);
        cursorV_ = 0.0;
    }
    double u = cursorV_;
    if (std::fabs(v) >= std::fabs(u))
        add(std::fabs(v - u) / acc, sign(v - u) * acc);
    else
        add(std::fabs(v - u) / dec, sign(v - u) * dec);
    cursorV_ = v;
    if (v != 0.0)
        add(std::numeric_limits<double>::infinity(), 0.0);
    final_ = cursorP_;
}

const MotionProfile::Segment* MotionProfile::at(double t) const
{
    for (int i = 0; i < count_; ++i)
        if (t < segments_[i].start + segments_[i].duration - TimeEpsilon)
            return &segments_[i];
    return nullptr;
}

double MotionProfile::endTime() const
{
    // With no segments the end lies at minus infinity, so a held profile is done at any t.
    return count_ == 0 ? -std::numeric_limits<double>::infinity() : segments_[count_ - 1].start + segments_[count_ - 1].duration;
}

double MotionProfile::position(double t) const
{
    const Segment* s = at(t);
    if (!s)
        return final_;
    // A time before the segment's start gives its starting state instead of extrapolating
    // backwards.
    double tau = std::max(0.0, t - s->start);
    return s->p0 + s->v0 * tau + 0.5 * s->a * tau * tau;
}

double MotionProfile::velocity(double t) const
{
    const Segment* s = at(t);
    if (!s)
        return 0.0;
    return s->v0 + s->a * std::max(0.0, t - s->start);
}

bool MotionProfile::done(double t) const { return !endless_ && t >= endTime() - TimeEpsilon; }

double MotionProfile::target(double t) const { return endless_ ? position(t) : final_; }

}  // namespace zqsim
