// zqmotion's realtime function, period by period, in the stand-in HAL: each
// case is a script of events on one machine, and one set of invariants is
// checked on every period of every case. No HAL has to run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

#include "axis_rules.h"
#include "zqmotion_machine.h"

using namespace zqm_test;

namespace {

constexpr long Ms = 1000000;  // ns
constexpr double Full = 1e6;  // the library's speed units: 10000 counts/s
// Masks for bits 1, 3 and 7 of an axis's status word, that is 2, 8 and 128.
constexpr int StatusOn = 1 << 1, StatusComplete = 1 << 3, StatusError = 1 << 7;

// Twelve significant digits keep small differences between large positions visible in a failure
// message, where std::to_string would cut everything after six decimals.
std::string num(double v)
{
    std::ostringstream o;
    o.precision(12);
    o << v;
    return o.str();
}

// What must hold in every period, whatever the case.
class Invariants {
public:
    // The name is the HAL instance's; it has to match the log's prefix, or the drive-off lines
    // would not be counted.
    explicit Invariants(std::string name) : name_(std::move(name)) {}

    // Takes the samples in order, one call for each period, because most rules compare a period
    // with the one before. The first sample tells how many axes there are and sizes the per-axis
    // state.
    void operator()(const Sample& s)
    {
        if (vmax_.empty()) {
            vmax_.assign(s.axes.size(), 0.0);
            held_.assign(s.axes.size(), {false, false});
            trip_.assign(s.axes.size(), 0);
        }
        for (std::size_t i = 0; i < s.axes.size(); ++i)
            axis(s, int(i));
        // Stored only after all axes are checked: axis() reads prev_ as the preceding period, and
        // storing it earlier would make every difference 0.
        prev_ = s;
    }

    // Failures are gathered during the run and reported here once for each kind, so a rule broken
    // in thousands of periods gives one readable failure. Nothing is reported unless the test
    // calls this after its script.
    void report() const
    {
        for (auto& [kind, f] : failures_) {
            std::ostringstream o;
            o << kind << ": " << f.count << " period(s)";
            for (auto& e : f.examples)
                o << "\n    " << e;
            ADD_FAILURE() << o.str();
        }
    }

private:
    // The count covers every period that broke the rule; the examples hold only the first four.
    struct Failure {
        int count = 0;
        std::vector<std::string> examples;
    };

    void fail(const std::string& kind, const Sample& s, int i, const std::string& detail)
    {
        Failure& f = failures_[kind];
        if (++f.count <= 4)
            f.examples.push_back("period " + std::to_string(s.period) + " axis " + std::to_string(i + 1) + ": " + detail);
    }

    // Allowance for rounding: a part relative to the bound and a part that grows with the value,
    // since differences of large positions lose digits. For a bound of 10000 and a value of 10000
    // it is 0.01 + 0.00001 = 0.01001.
    static double tol(double bound, double value) { return 1e-6 * bound + 1e-9 * (1.0 + std::fabs(value)); }

    // Checks one axis, given by its index from 0; messages and log lines count axes from 1. The
    // order matters: the speed envelope is brought up to date first because later checks use it,
    // and the limit-switch memory is updated before the direction check reads it.
    void axis(const Sample& s, int i)
    {
        const AxisSample& c = s.axes[i];
        const int n = i + 1;
        // The speed allowed: max-vel; after it was lowered, the old one in
        // the period it happened, then falling at max-accel (the axis brakes
        // to the new limit).
        const double before = vmax_[i];
        // For example, max-vel drops from 10000 to 2000 with max-accel 50000 and T 1 ms. The
        // period of the change still allows 10000, through the previous sample's max-vel; the next
        // allows 10000 - 50 = 9950, then 9900, until 2000 is reached after 160 such steps.
        vmax_[i] = prev_ ? std::max({c.max_vel, prev_->axes[i].max_vel, vmax_[i] - c.max_accel * s.T}) : c.max_vel;
        // A position step may still contain travel at the previous period's speed, so its bound
        // uses the larger of the old and the new envelope.
        const double vmax = vmax_[i], vstep = std::max(before, vmax);

        if (!std::isfinite(c.pos) || !std::isfinite(c.vel))
            fail("pos-cmd or vel-cmd not a finite number", s, i, "pos " + num(c.pos) + " vel " + num(c.vel));
        // While off, the command has to sit on the feedback so that switching on causes no jump. A
        // feedback that is not finite cannot be followed, so the tracking rule skips it.
        if (!c.enable) {
            if (c.vel != 0.0)
                fail("vel-cmd not 0 while off", s, i, num(c.vel));
            if (std::isfinite(c.fb) && std::fabs(c.pos - c.fb) > tol(0, c.fb))
                fail("pos-cmd does not track pos-fb while off", s, i, "pos-cmd " + num(c.pos) + " pos-fb " + num(c.fb));
        }
        if (c.enable && std::fabs(c.vel) > vmax + tol(vmax, c.vel))
            fail("|vel-cmd| above max-vel while enabled", s, i, num(c.vel) + " > " + num(vmax));

        // Step limits apply only between two enabled periods. While the axis is off, pos-cmd
        // follows the feedback, which may move at any rate.
        if (prev_ && prev_->axes[i].enable && c.enable) {
            const AxisSample& p = prev_->axes[i];
            // The index shift renumbers the position when the encoder is zeroed and is no travel,
            // so it is taken out before the step is measured.
            double dpos = c.pos - p.pos - c.shift, dvel = c.vel - p.vel;
            if (std::fabs(dpos) > vstep * s.T + tol(vstep * s.T, c.pos))
                fail("|delta pos-cmd| > max-vel*T", s, i,
                     num(p.pos) + " -> " + num(c.pos) + (c.shift ? " (index shift " + num(c.shift) + ")" : "") + ", bound " + num(vstep * s.T));
            if (std::fabs(dvel) > c.max_accel * s.T + tol(c.max_accel * s.T, c.vel))
                fail("|delta vel-cmd| > max-accel*T", s, i, num(p.vel) + " -> " + num(c.vel) + ", bound " + num(c.max_accel * s.T));
        }

        // Only a healthy axis of a running machine is enabled.
        if (c.enable) {
            if (!s.machine_on)
                fail("enabled while machine-on is false", s, i, "");
            if (c.amp_fault)
                fail("enabled with amp-fault true", s, i, "");
            // The extra vmax*T is one period of travel: this compares the new command with the
            // feedback, while the component judges the last command. With a limit of 1000, max-vel
            // 10000 and T 1 ms, up to 1010 passes.
            if (!std::isfinite(c.fb))
                fail("enabled with pos-fb not a finite number", s, i, num(c.fb));
            else if (std::fabs(c.pos - c.fb) > c.ferror_limit + vmax * s.T + tol(vmax, c.pos))
                fail("enabled beyond the following-error limit", s, i,
                     "pos-cmd " + num(c.pos) + " pos-fb " + num(c.fb) + " limit " + num(c.ferror_limit));
        }

        // A limit switch may be on while enabled only if it already was when
        // the axis was switched on (backing off), and then the axis moves
        // only away from it.
        bool rose = c.enable && !(prev_ && prev_->axes[i].enable);
        // Remembers which switches were already on at the moment of switching on; index 0 is the
        // positive switch and index 1 the negative one.
        if (rose)
            held_[i] = {c.pos_lim, c.neg_lim};
        // The exemption ends as soon as its switch opens and does not return while the axis stays
        // enabled, so closing the same switch again counts as running into it.
        held_[i][0] = held_[i][0] && c.pos_lim;
        held_[i][1] = held_[i][1] && c.neg_lim;
        if (c.enable && ((c.pos_lim && !held_[i][0]) || (c.neg_lim && !held_[i][1])))
            fail("enabled on a limit switch it ran into", s, i, c.pos_lim ? "positive" : "negative");
        // Once both switches are open the axis has come off, and the direction it tripped in no
        // longer restricts it.
        if (!c.pos_lim && !c.neg_lim)
            trip_[i] = 0;
        // An enabled axis that did not just switch on was enabled in the period before, so prev_
        // holds a sample here.
        if (c.enable && !rose && (held_[i][0] || held_[i][1])) {
            // The direction of the trip comes first, because a shared input shows both switches on
            // and cannot tell the side. Without a known trip, a single held switch forbids its own
            // direction; with both held and no trip, the result 0 lets either direction pass.
            int forbidden = trip_[i] ? trip_[i] : held_[i][0] && !held_[i][1] ? 1 : held_[i][1] && !held_[i][0] ? -1 : 0;
            double dpos = c.pos - prev_->axes[i].pos - c.shift;
            if (forbidden * dpos > tol(1.0, c.pos))
                fail("backing off moves towards the limit switch", s, i, "delta pos-cmd " + num(dpos));
        }

        // Faults: off, ok-out false and one line in the log, all in the period it happens.
        std::string prefix = "zqmotion: " + name_ + " axis " + std::to_string(n) + ":";
        // Counts the log lines that begin with this axis's prefix. The colon after the number
        // keeps axis 1 from matching the lines of axis 16.
        int lines = 0;
        for (auto& l : s.lines)
            lines += l.rfind(prefix, 0) == 0 && l.find("drive off") != std::string::npos;
        // Only the change from no fault to fault counts, so a fault that stays latched does not
        // demand a new log line in every period.
        bool fault_rose = c.fault && !(prev_ && prev_->axes[i].fault);
        if (fault_rose) {
            if (c.enable)
                fail("a fault left the drive enabled", s, i, "");
            if (s.ok_out)
                fail("a fault left ok-out true", s, i, "");
            if (lines != 1)
                fail("a fault logged other than one line", s, i, std::to_string(lines) + " lines");
            // Takes the sign of the last period's speed, +1, -1 or 0, since the speed of this
            // period is already 0 with the drive off.
            if (prev_ && (c.pos_lim || c.neg_lim))
                trip_[i] = (prev_->axes[i].vel > 0) - (prev_->axes[i].vel < 0);
        } else if (lines) {
            fail("a drive-off line logged without a fault", s, i, s.lines.front());
        }
        // Only with the machine off may a fault stay shown while the chain
        // is let reset (its cause gone).
        if (c.fault && s.ok_out && s.machine_on)
            fail("ok-out true while a fault is latched", s, i, "");
    }

    std::string name_;
    // Empty until the first sample has been checked; the rules that need a predecessor are skipped
    // then.
    std::optional<Sample> prev_;
    // The speed envelope of each axis, carried from period to period so that it can fall gradually
    // after max-vel is lowered.
    std::vector<double> vmax_;
    std::vector<std::array<bool, 2>> held_;
    // For each axis the direction of travel when a fault arose on a limit switch: +1, -1, or 0
    // when none is remembered.
    std::vector<int> trip_;
    std::map<std::string, Failure> failures_;
};

// ---- the library's commands, as the programs give them ----

std::uint32_t enable(Machine& m, Program& p, int axis, bool on = true) { return m.post(p, ZQM_OP_ENABLE, axis, on ? 1.0 : 0.0); }

// Returns the start's sequence number.
std::uint32_t jog(Machine& m, Program& p, int axis, int sign, double speed = Full)
{
    // Posts mode, direction and speed before the start that uses them. The caller gets only the
    // start's number, so a refusal of one of the first three is not seen through outcome(). The
    // speed is in the library's units, a hundredth of a count per second.
    m.post(p, ZQM_OP_SELECT_MODE, axis, ZQ_MODE_VELOCITY);
    m.post(p, ZQM_OP_SET_DIRECTION, axis, sign > 0 ? ZQ_DIR_POSITIVE : ZQ_DIR_NEGATIVE);
    m.post(p, ZQM_OP_SET_SPEED, axis, speed);
    return m.post(p, ZQM_OP_START_MOTION, axis);
}

// The target is absolute in the program's own counts; with ZQM_OP_MOVE_BY as the operation the
// same argument is a distance. As with jog(), only the last command's number is returned.
std::uint32_t move_to(Machine& m, Program& p, int axis, double target, int op = ZQM_OP_MOVE_TO)
{
    m.post(p, ZQM_OP_SELECT_MODE, axis, ZQ_MODE_POSITION);
    m.post(p, ZQM_OP_SET_SPEED, axis, Full);
    return m.post(p, op, axis, target);
}

// The command's result, one period after it was posted.
int outcome(Machine& m, Program& p, std::uint32_t seq)
{
    // Steps the machine only when the result is not there yet, so asking for an older command
    // costs no period. Otherwise a period passes, and the script's timing has to allow for it.
    if (!m.result(p, seq))
        m.step();
    auto r = m.result(p, seq);
    // 9999 stands for a command without a result after that period; it makes a comparison with 0
    // fail instead of reading an empty optional.
    return r ? *r : 9999;
}

// A program with every axis switched on.
Program& ready(Machine& m)
{
    // Attaches first and then enables, since commands go through the program's slot. The checks
    // are EXPECT, not ASSERT, because the function has to return its program even after a failure.
    Program& p = m.attach();
    for (int n = 1; n <= m.axes(); ++n)
        enable(m, p, n);
    m.run(2);
    for (int n = 1; n <= m.axes(); ++n)
        EXPECT_TRUE(m.last().axes[n - 1].enable) << "axis " << n << " did not switch on";
    return p;
}

// The axis counts from 1 as in the commands. The reference is to the latest sample, so read it
// again after a step.
const AxisSample& ax(Machine& m, int axis) { return m.last().axes[axis - 1]; }

// Waits for a commanded speed of exactly 0; the command reaches true zero at the end of a ramp, so
// no tolerance is needed. The result is false when that took more than the given number of
// periods, which is how the cases bound a braking time.
bool standing(Machine& m, int axis, long within)
{
    return m.run_until([&](const Sample& s) { return s.axes[axis - 1].vel == 0.0; }, within);
}

// The fault of the period just run: the drive off at once, latched, one line.
void expect_fault_now(Machine& m, int axis, int cause)
{
    // Reads the latest sample only, so it must follow directly on the period in which the fault is
    // expected; a later call could not tell whether the drive went off at once.
    const AxisSample& a = ax(m, axis);
    EXPECT_FALSE(a.enable) << "period " << m.period();
    EXPECT_TRUE(a.fault) << "period " << m.period();
    EXPECT_FALSE(m.last().ok_out) << "period " << m.period();
    EXPECT_EQ(m.view(axis).fault, cause) << "period " << m.period();
}

void set_home(Machine& m, int axis, double search, double latch, double offset, bool index)
{
    // Sets parameters directly, as a builder would, not through a program's commands. The signs of
    // the two speeds give the directions; a search speed of 0 homes the axis where it stands.
    m.set_axis(axis, "home-search-vel", search);
    m.set_axis(axis, "home-latch-vel", latch);
    m.set_axis(axis, "home-offset", offset);
    m.set_axis(axis, "home-use-index", index);
}

std::string lines_of(const Sample& s)
{
    std::string all;
    for (auto& l : s.lines)
        all += (all.empty() ? "" : " | ") + l;
    return all.empty() ? "(nothing logged)" : all;
}

// The first fault in the trace and what was logged then, for a message.
std::string first_fault(const Machine& m)
{
    // Starts at the second sample because a fault is recognised by its rise. The message pairs the
    // command of the period before with the feedback of the faulting one, the two values the
    // following error is made of. It needs the kept trace.
    for (std::size_t k = 1; k < m.trace.size(); ++k)
        for (std::size_t i = 0; i < m.trace[k].axes.size(); ++i)
            if (m.trace[k].axes[i].fault && !m.trace[k - 1].axes[i].fault)
                return "fault in period " + std::to_string(m.trace[k].period) + ": " + lines_of(m.trace[k]) + "; pos-cmd " +
                       num(m.trace[k - 1].axes[i].pos) + " -> pos-fb " + num(m.trace[k].axes[i].fb) + " (index shift " +
                       num(m.trace[k].axes[i].shift) + ")";
    return "no fault";
}

// Waits for the homed flag and a standstill together, so that the positions read afterwards belong
// to an axis at rest.
bool homed(Machine& m, int axis, long within)
{
    return m.run_until([&](const Sample& s) { return s.axes[axis - 1].homed && s.axes[axis - 1].vel == 0.0; }, within);
}

// Index below the switch's edge; the encoder reads x - offset until it is
// zeroed there.
void index_homing(Machine& m, double offset)
{
    // The switch is closed from -4500 to -3800 and the marks lie 4000 apart, so the mark to be
    // used is at -4000, 200 counts inside the switch.
    m.plant[0].offset = offset;
    m.plant[0].home_lo = -4500;
    m.plant[0].home_hi = -3800;
    m.plant[0].index_every = 4000;
    set_home(m, 1, -2500, -250, 100, true);
    Program& a = ready(m);
    EXPECT_EQ(outcome(m, a, m.post(a, ZQM_OP_GO_HOME, 1)), 0);
    ASSERT_TRUE(homed(m, 1, 20000)) << "never homed; " << first_fault(m);
    bool index = false;
    // A nonzero shift in any period proves that the encoder was really zeroed at a mark, which the
    // homed flag alone would not show.
    for (auto& s : m.trace)
        index = index || s.axes[0].shift != 0.0;
    EXPECT_TRUE(index) << "homed without the index";
    // The encoder reads x - offset, so an offset of -4000 means it reads 0 at x = -4000, the mark
    // inside the switch.
    EXPECT_EQ(m.plant[0].offset, -4000.0) << "the encoder was zeroed at another mark";
    // The index is the home point: machine position = home-offset there.
    EXPECT_NEAR(m.view(1).actual, ax(m, 1).fb + 100.0, 1e-6);
    EXPECT_TRUE(ax(m, 1).enable);
}

// A home switch closed from -1500 to -800, searched for going negative: its
// edge at -800 becomes machine 0, latched on the way in (latch speed of the
// search's sign) or out (the other sign).
void switch_homing(Machine& m, double start, double latch)
{
    // The start chooses the path: at -900 the axis begins on the switch, at 0 it has to search for
    // it.
    m.plant[0].x = start;
    m.plant[0].home_lo = -1500;
    m.plant[0].home_hi = -800;
    set_home(m, 1, -2500, latch, 0, false);
    Program& a = ready(m);
    EXPECT_EQ(outcome(m, a, m.post(a, ZQM_OP_GO_HOME, 1)), 0);
    ASSERT_TRUE(homed(m, 1, 20000)) << "never homed; " << first_fault(m);
    // The greatest physical position over the whole run, from the plant and not from the command,
    // shows whether the axis got past the edge at -800. From a start at -900 that means it came
    // out of the switch.
    double highest = -1e9;
    for (auto& s : m.trace)
        highest = std::max(highest, s.axes[0].x);
    EXPECT_GT(highest, -800.0) << "never left the switch";
    // The edge at x = -800 is machine 0, so the machine position is the feedback plus 800. One
    // count of tolerance covers sampling once a period: at the latch speed of 250 counts/s the
    // axis travels 0.25 count in 1 ms.
    EXPECT_NEAR(m.view(1).actual, ax(m, 1).fb + 800.0, 1.0);
    EXPECT_TRUE(ax(m, 1).enable);
}

// The default servo records with the Deceleration record changed (the
// library's units: hundredths of counts/s²).
std::uint32_t set_deceleration(Machine& m, Program& p, int axis, double deceleration)
{
    // The helper fills both records, but only the motion record is changed and sent. The value is
    // a double at byte 8; the other fields keep their defaults, so a case sees the effect of the
    // deceleration alone.
    std::uint8_t motion[ZQM_MOTION_BYTES], filter[ZQM_FILTER_BYTES];
    servo_records(motion, filter);
    put(motion, 8, deceleration);
    return m.post(p, ZQM_OP_SET_MOTION, axis, 0.0, motion, sizeof motion);
}

// Homed where it stands, with soft limits at +-limit.
void homed_with_limits(Machine& m, Program& a, double limit)
{
    // With a search speed of 0 the present place becomes machine 0, so the limits lie evenly
    // around it. An ASSERT that fails here leaves only this helper; the calling script goes on.
    set_home(m, 1, 0.0, 0.0, 0.0, false);
    m.post(a, ZQM_OP_GO_HOME, 1);
    ASSERT_TRUE(homed(m, 1, 50));
    m.set_axis(1, "max-limit", limit);
    m.set_axis(1, "min-limit", -limit);
}

// Counts lines containing the text, for whichever axis they were logged. Passing the trace's size
// taken before an action as the start leaves out everything logged earlier.
int lines_with(const Machine& m, const std::string& text, std::size_t from = 0)
{
    int n = 0;
    for (std::size_t k = from; k < m.trace.size(); ++k)
        for (auto& l : m.trace[k].lines)
            n += l.find(text) != std::string::npos;
    return n;
}

// Index homing, waiting at the latch pass for the encoder's index.
void waiting_for_the_index(Machine& m, Program& a)
{
    // Stops with homing unfinished and index-enable on, the state from which the ways out of
    // homing are tried.
    m.plant[0].home_lo = -4500;
    m.plant[0].home_hi = -3800;
    m.plant[0].index_every = 1e9;  // never comes
    set_home(m, 1, -2500, -250, 0, true);
    m.post(a, ZQM_OP_GO_HOME, 1);
    ASSERT_TRUE(m.run_until([](const Sample& s) { return s.axes[0].index_enable; }, 20000)) << "never armed the index";
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct Case {
    const char* name;
    std::function<void(Machine&)> script;
};

// Each script gets its own loaded machine. The times in the scripts rest on 1 ms periods, max-vel
// 10000 and max-accel 50000: reaching full speed, or stopping from it, takes 0.2 s or 200 periods
// and 1000 counts. Limits such as 203 or 210 add a few periods for taking the command.
const Case cases[] = {
    {"SwitchOnWhileMoving",
     [](Machine& m) {
         Program& a = ready(m);
         jog(m, a, 1, +1);
         // Full speed is reached after 200 periods, so the second enable arrives during steady
         // motion and any disturbance would show in the speed.
         m.run(300);
         EXPECT_EQ(outcome(m, a, enable(m, a, 1)), 0);
         m.run(50);
         EXPECT_DOUBLE_EQ(ax(m, 1).vel, 10000.0) << "switching on again changed the motion";
     }},
    {"SetPositionWhileMoving",
     [](Machine& m) {
         m.plant[0].model = Plant::Lag;  // a servo: the feedback trails the command
         Program& a = ready(m);
         move_to(m, a, 1, 20000);
         m.run(500);
         // Renames the current point to 0 in the program's counts. The running move was given as
         // 20000 in the old counts, and pos-cmd must still end there in the drive's counts.
         EXPECT_EQ(outcome(m, a, m.post(a, ZQM_OP_SET_POSITION, 1, 0.0)), 0);
         ASSERT_TRUE(m.run_until([](const Sample& s) { return (s.axes[0].status & StatusComplete) && s.axes[0].vel == 0; }, 4000));
         EXPECT_NEAR(ax(m, 1).pos, 20000.0, 1e-6) << "the move did not go on to the same physical place";
     }},
    {"StopWithRecordsAboveTheLimits",
     [](Machine& m) {
         Program& a = ready(m);
         std::uint8_t motion[ZQM_MOTION_BYTES], filter[ZQM_FILTER_BYTES];
         servo_records(motion, filter);
         put(motion, 0, 1e9);   // 1e7 counts/s²
         put(motion, 8, 1e9);
         put(motion, 16, 1e12); // 1e10 counts/s
         EXPECT_EQ(outcome(m, a, m.post(a, ZQM_OP_SET_MOTION, 1, 0.0, motion, sizeof motion)), 0);
         // Asks for 1e10 counts/s, far above max-vel; the machine's limits must cap the motion
         // while the stored record stays as sent, which the comparison at the end shows.
         jog(m, a, 1, +1, 1e12);
         m.run(400);
         EXPECT_NEAR(ax(m, 1).vel, 10000.0, 1e-6) << "the jog is not at max-vel";
         m.post(a, ZQM_OP_STOP, 1);
         EXPECT_TRUE(standing(m, 1, 203)) << "the stop did not end within max-vel/max-accel";
         m.run(50);
         EXPECT_EQ(ax(m, 1).vel, 0.0);
         EXPECT_EQ(std::memcmp(m.view(1).motion, motion, sizeof motion), 0) << "the record does not read back as written";
     }},
    {"Abort",
     [](Machine& m) {
         Program& a = ready(m);
         jog(m, a, 1, -1);
         m.run(400);
         // Abort brakes like a stop within 200 periods and leaves the drive on.
         m.post(a, ZQM_OP_ABORT, 1);
         EXPECT_TRUE(standing(m, 1, 203));
         EXPECT_TRUE(ax(m, 1).enable);
     }},
    {"MoveOverAMove",
     [](Machine& m) {
         Program& a = ready(m);
         move_to(m, a, 1, 20000);
         // After 300 periods the axis is near 2000 at full speed and needs about 1000 counts to
         // brake, so the new target of -5000 forces it to reverse.
         m.run(300);
         move_to(m, a, 1, -5000);
         ASSERT_TRUE(m.run_until([](const Sample& s) { return (s.axes[0].status & StatusComplete) && s.axes[0].vel == 0; }, 6000));
         EXPECT_NEAR(ax(m, 1).pos, -5000.0, 1e-6);
     }},
    {"HardLimitThenBackOff",
     [](Machine& m) {
         m.plant[0].pos_limit = 3000;
         Program& a = ready(m);
         jog(m, a, 1, +1);
         // Waits for either event, so a drive that switched off too early ends the wait as well
         // and is told apart by the next check.
         ASSERT_TRUE(m.run_until([](const Sample& s) { return s.axes[0].pos_lim || !s.axes[0].enable; }, 1000));
         EXPECT_TRUE(ax(m, 1).pos_lim) << "switched off before the switch";
         expect_fault_now(m, 1, ZQM_FAULT_POS_LIMIT);
         // Ten periods later the fault is still latched and the switch still on. Switching on must
         // be allowed even so, or the axis could not be driven off the switch.
         m.run(10);
         EXPECT_EQ(outcome(m, a, enable(m, a, 1)), 0) << "switching on on the switch is refused";
         EXPECT_TRUE(ax(m, 1).enable);
         EXPECT_TRUE(m.last().ok_out) << "switching on did not clear the fault";
         // On the positive switch only motion away from it is accepted: the jog in the positive
         // direction is refused, the negative one starts.
         EXPECT_EQ(outcome(m, a, jog(m, a, 1, +1)), ZQ_ERR_ON_LIMIT_SWITCH);
         EXPECT_EQ(outcome(m, a, jog(m, a, 1, -1)), 0);
         EXPECT_TRUE(m.run_until([](const Sample& s) { return !s.axes[0].pos_lim; }, 1000)) << "did not back off the switch";
         // Brings the axis to rest off the switch; the positive jog accepted after this shows that
         // the restriction ended when the switch opened.
         m.post(a, ZQM_OP_STOP, 1);
         EXPECT_TRUE(standing(m, 1, 203));
         EXPECT_EQ(outcome(m, a, jog(m, a, 1, +1)), 0) << "backing off did not end once the switch cleared";
         m.post(a, ZQM_OP_STOP, 1);
         m.run(5);
     }},
    {"SharedLimitInputBackOff",
     [](Machine& m) {
         m.plant[0].pos_limit = 3000;
         m.plant[0].neg_limit = -3000;
         // One input feeds both limit pins, so the pins cannot say which end was reached. The
         // direction has to come from the motion at the trip, here positive.
         m.plant[0].shared_limits = true;
         Program& a = ready(m);
         jog(m, a, 1, +1);
         ASSERT_TRUE(m.run_until([](const Sample& s) { return s.axes[0].pos_lim || !s.axes[0].enable; }, 1000));
         EXPECT_FALSE(ax(m, 1).enable);
         EXPECT_TRUE(ax(m, 1).fault);
         EXPECT_EQ(outcome(m, a, enable(m, a, 1)), 0);
         // Both pins are on, yet only the positive direction is refused, since that was the way
         // the axis ran into the switch.
         EXPECT_EQ(outcome(m, a, jog(m, a, 1, +1)), ZQ_ERR_ON_LIMIT_SWITCH);
         EXPECT_EQ(outcome(m, a, jog(m, a, 1, -1)), 0);
         EXPECT_TRUE(m.run_until([](const Sample& s) { return !s.axes[0].pos_lim && !s.axes[0].neg_lim; }, 1000))
             << "never came off a shared limit input";
         EXPECT_TRUE(ax(m, 1).enable);
     }},
    {"SoftLimitsUnderAFullSpeedJog",
     [](Machine& m) {
         Program& a = ready(m);
         set_home(m, 1, 0.0, 0.0, 0.0, false);  // homed where it stands: machine 0 at x 0
         m.post(a, ZQM_OP_GO_HOME, 1);
         ASSERT_TRUE(homed(m, 1, 50));
         m.set_axis(1, "max-limit", 5000);
         m.set_axis(1, "min-limit", -5000);
         // The programs count from elsewhere; the limits stay the machine's.
         const double shift = 100000;
         EXPECT_EQ(outcome(m, a, m.post(a, ZQM_OP_SET_POSITION, 1, shift)), 0);
         // The limit at machine 5000 reads as 105000 in the program's counts once the program's
         // position has been set to 100000 at machine 0.
         EXPECT_EQ(m.view(1).soft_max, shift + 5000);
         EXPECT_EQ(outcome(m, a, jog(m, a, 1, +1)), 0);
         EXPECT_TRUE(standing(m, 1, 2000) && ax(m, 1).enable) << "the jog did not brake at the soft limit";
         EXPECT_NEAR(ax(m, 1).pos, 5000.0, 1.0);
         double farthest = 0;
         // Looks at the plant's position over the whole run, since an overshoot that was corrected
         // later would not show in the final position.
         for (auto& s : m.trace)
             farthest = std::max(farthest, s.axes[0].x);
         EXPECT_LE(farthest, 5001.0);
         EXPECT_EQ(outcome(m, a, jog(m, a, 1, +1)), ZQ_ERR_SOFT_LIMIT);
         // 106000 in the program's counts is machine 6000, beyond the limit of 5000. The next
         // target, 96000, is machine -4000 and inside both limits.
         EXPECT_EQ(outcome(m, a, move_to(m, a, 1, shift + 6000)), ZQ_ERR_SOFT_LIMIT);
         EXPECT_EQ(outcome(m, a, move_to(m, a, 1, shift - 4000)), 0);
         ASSERT_TRUE(m.run_until([](const Sample& s) { return (s.axes[0].status & StatusComplete) && s.axes[0].vel == 0; }, 3000));
         EXPECT_NEAR(ax(m, 1).pos, -4000.0, 1e-6);
         EXPECT_EQ(outcome(m, a, jog(m, a, 1, -1)), 0);
         EXPECT_TRUE(standing(m, 1, 2000));
         EXPECT_NEAR(ax(m, 1).pos, -5000.0, 1.0);
     }},
    // A soft limit that is not a number is not taken: the old one holds.
    {"SoftLimitNotANumber",
     [](Machine& m) {
         Program& a = ready(m);
         homed_with_limits(m, a, 5000);
         EXPECT_EQ(outcome(m, a, jog(m, a, 1, +1)), 0);
         // After 200 periods the axis is at full speed near 1000, with enough way left to brake
         // before 5000.
         m.run(200);
         m.set_axis(1, "max-limit", std::nan(""));
         EXPECT_TRUE(standing(m, 1, 2000) && ax(m, 1).enable) << "the jog ran on past the limit in force";
         EXPECT_NEAR(ax(m, 1).pos, 5000.0, 1.0);
         EXPECT_EQ(outcome(m, a, jog(m, a, 1, +1)), ZQ_ERR_SOFT_LIMIT);
         // The axis was homed at 0 with no offset, so the drive's position can be used directly as
         // a program target here.
         EXPECT_EQ(outcome(m, a, move_to(m, a, 1, ax(m, 1).pos - 100)), 0);
     }},
    {"FollowingError",
     [](Machine& m) {
         m.plant[0].model = Plant::Lag;
         Program& a = ready(m);
         jog(m, a, 1, +1);
         // Full speed is held for 100 periods with a lagging servo, the largest lag in normal
         // motion, and must not trip.
         m.run(300);
         EXPECT_TRUE(ax(m, 1).enable) << "a servo's normal lag tripped";
         m.plant[0].model = Plant::Stuck;
         // With the feedback standing still the error grows by 10 counts a period at full speed,
         // so a limit of 1000 is reached after about 100 periods.
         ASSERT_TRUE(m.run_until([](const Sample& s) { return !s.axes[0].enable || s.axes[0].fault; }, 500)) << "never tripped";
         expect_fault_now(m, 1, ZQM_FAULT_FOLLOWING);
         EXPECT_TRUE(m.view(1).status & StatusError);
         m.plant[0].model = Plant::Follow;
         EXPECT_EQ(outcome(m, a, enable(m, a, 1)), 0);
         m.run(3);
         // Compared exactly: after switching on, the command must start from the feedback and not
         // from where the lost motion had got to.
         EXPECT_EQ(ax(m, 1).pos, ax(m, 1).fb) << "switched on away from the feedback";
         EXPECT_EQ(ax(m, 1).vel, 0.0) << "the runaway motion came back";
     }},
    {"NotANumberFeedback",
     [](Machine& m) {
         Program& a = ready(m);
         jog(m, a, 1, +1);
         m.run(300);
         m.plant[0].feedback = NAN;
         // One period only, since the fault has to come in the same period in which the feedback
         // stops being a number.
         m.step();
         expect_fault_now(m, 1, ZQM_FAULT_FEEDBACK);
         m.run(5);
         EXPECT_EQ(outcome(m, a, enable(m, a, 1)), ZQ_ERR_FEEDBACK);
         // Removes the override, so the plant reports its own position again; the refusal ends
         // with its cause.
         m.plant[0].feedback.reset();
         m.step();
         EXPECT_EQ(outcome(m, a, enable(m, a, 1)), 0);
         m.run(2);
         EXPECT_EQ(ax(m, 1).pos, ax(m, 1).fb);
     }},
    {"AmplifierFault",
     [](Machine& m) {
         Program& a = ready(m);
         move_to(m, a, 1, 20000);
         m.run(300);
         m.plant[0].amp_fault = true;
         m.step();
         expect_fault_now(m, 1, ZQM_FAULT_AMPLIFIER);
         // While the amplifier's input is on, switching on is refused and the fault stays.
         EXPECT_EQ(outcome(m, a, enable(m, a, 1)), ZQ_ERR_AMPLIFIER);
         m.plant[0].amp_fault = false;
         // The input is clear again, but a latched fault waits for an enable command; the next one
         // clears it and brings ok-out back.
         m.run(3);
         EXPECT_FALSE(m.last().ok_out) << "the fault unlatched by itself";
         EXPECT_EQ(outcome(m, a, enable(m, a, 1)), 0);
         EXPECT_TRUE(m.last().ok_out);
     }},
    {"MachineOnFalse",
     [](Machine& m) {
         Program& a = ready(m);
         jog(m, a, 1, +1);
         // One axis jogs and the other is in a move, so both kinds of motion have to end when the
         // machine goes off.
         move_to(m, a, 2, 20000);
         m.run(300);
         m.set_machine_on(false);
         m.step();
         EXPECT_FALSE(ax(m, 1).enable);
         EXPECT_FALSE(ax(m, 2).enable);
         EXPECT_FALSE(ax(m, 1).fault || ax(m, 2).fault) << "machine off is not a fault";
         EXPECT_TRUE(m.last().ok_out) << "machine off dropped ok-out";
         // The machine going off is logged once for the whole machine, not once for each axis, and
         // the ten periods after it must log nothing.
         int machine_off_lines = 0;
         for (auto& l : m.last().lines)
             machine_off_lines += l.find("machine off") != std::string::npos;
         EXPECT_EQ(machine_off_lines, 1);
         m.run(10);
         for (auto& s : std::vector<Sample>(m.trace.end() - 10, m.trace.end()))
             EXPECT_TRUE(s.lines.empty()) << s.lines.front();
         EXPECT_EQ(outcome(m, a, enable(m, a, 1)), ZQ_ERR_MACHINE_OFF);
         // The enable is posted only after a period has run with the input back on.
         m.set_machine_on(true);
         m.step();
         EXPECT_EQ(outcome(m, a, enable(m, a, 1)), 0);
     }},
    {"EstopChainResetsOnceTheCausesAreGone",
     [](Machine& m) {
         Program& a = ready(m);
         jog(m, a, 1, +1);
         m.run(300);
         m.plant[0].model = Plant::Stuck;
         // Gives the two axes different causes: the following error of axis 1 ends once its drive
         // is off, while the amplifier input of axis 2 stays on until it is cleared.
         m.plant[1].amp_fault = true;
         ASSERT_TRUE(m.run_until([](const Sample& s) { return s.axes[0].fault; }, 500));
         EXPECT_TRUE(ax(m, 2).fault);
         EXPECT_FALSE(m.last().ok_out);
         m.set_machine_on(false);  // the E-stop latch opens
         m.step();
         EXPECT_TRUE(ax(m, 1).fault) << "the fault pins show which axis tripped until the machine is back";
         EXPECT_TRUE(ax(m, 2).fault);
         EXPECT_FALSE(m.last().ok_out) << "an amplifier fault whose input is on holds the chain open";
         m.plant[1].amp_fault = false;
         // With the last cause gone, ok-out returns although the machine is still off and the
         // faults are still shown; otherwise the chain could not close again.
         m.step();
         EXPECT_TRUE(m.last().ok_out) << "the chain cannot be reset";
         m.plant[0].model = Plant::Follow;
         m.set_machine_on(true);
         // The return of machine-on clears the shown faults without an enable command; each drive
         // still needs its own enable.
         m.step();
         EXPECT_FALSE(ax(m, 1).fault) << "cleared when the machine is back";
         EXPECT_FALSE(ax(m, 2).fault);
         EXPECT_TRUE(m.last().ok_out);
         EXPECT_EQ(outcome(m, a, enable(m, a, 1)), 0);
         EXPECT_EQ(outcome(m, a, enable(m, a, 2)), 0);
     }},
    {"IndexHoming", [](Machine& m) { index_homing(m, 0.0); }},
    // An encoder that has counted far since power-up: the jump at the index
    // is larger than the following-error limit and the homing travel.
    {"IndexHomingLongAfterPowerUp", [](Machine& m) { index_homing(m, -1e6); }},
    {"HomeStartingOnTheSwitch", [](Machine& m) { switch_homing(m, -900, -250); }},
    {"HomeLatchingOnTheFallingEdge", [](Machine& m) { switch_homing(m, 0, 250); }},
    {"HomeSearchFindsNoSwitch",
     [](Machine& m) {
         set_home(m, 1, -2500, -250, 0, false);
         m.set_axis(1, "home-travel", 3000);
         Program& a = ready(m);
         m.post(a, ZQM_OP_GO_HOME, 1);
         // The travel of 3000 counts takes 1.2 s at 2500 counts/s, and braking 0.05 s, so 3000
         // periods leave time to see that the axis stays at rest.
         m.run(3000);
         EXPECT_EQ(ax(m, 1).vel, 0.0) << "the search goes on";
         // The travel, a period to see it (the feedback trails), the braking.
         EXPECT_GE(m.plant[0].x, -3000.0 - 2 * 2.5 - 2500.0 * 2500.0 / 2 / 50000 - 1e-6);
         EXPECT_FALSE(ax(m, 1).homed);
         EXPECT_TRUE(m.view(1).status & StatusError);
         // Exactly one line may name the axis: the failed search is reported once and not repeated
         // in each period.
         int lines = 0;
         for (auto& s : m.trace)
             for (auto& l : s.lines)
                 lines += l.find("axis 1") != std::string::npos;
         EXPECT_EQ(lines, 1);
     }},
    {"TickNearTheOldWrap",
     [](Machine& m) {
         // Sets the tick 300 below the largest 32-bit value, so a count of one a period passes
         // that value while both axes are moving.
         m.block().tick = 0xFFFFFFFFu - 300;
         Program& a = ready(m);
         move_to(m, a, 1, 20000);
         jog(m, a, 2, +1);
         ASSERT_TRUE(m.run_until([](const Sample& s) { return (s.axes[0].status & StatusComplete) && s.axes[0].vel == 0; }, 4000));
         EXPECT_NEAR(ax(m, 1).pos, 20000.0, 1e-6);
         EXPECT_DOUBLE_EQ(ax(m, 2).vel, 10000.0) << "the jog stopped at the wrap";
     }},
    {"LongRun",
     [](Machine& m) {
         // Past the 1024 s the profiles' times are re-based at, in 2 ms periods.
         const long T = 2 * Ms;
         // The run takes about 520000 periods, too many samples to keep; the invariants still see
         // each one as it is made.
         m.keep_trace = false;
         Program& a = ready(m);
         move_to(m, a, 1, 1.04e7);  // 1040 s at 10000 counts/s
         jog(m, a, 2, +1);
         m.step(T);
         long start = m.period();  // the jog started in this period, at 0
         // 1040 s in 2 ms periods are 520000 periods, plus the ramps; 530000 leaves a margin.
         ASSERT_TRUE(m.run_until([](const Sample& s) { return (s.axes[0].status & StatusComplete) && s.axes[0].vel == 0; }, 530000, T));
         EXPECT_EQ(ax(m, 1).pos, 1.04e7);
         // The accumulated clock may differ from periods x T by its rounding
         // (a rate error of 1e-10), never by a step.
         double t = (m.period() - start) * T * 1e-9, before = ax(m, 2).pos;
         // The 1000 counts are what the ramp costs: in the first 0.2 s the axis covers 1000
         // counts, where full speed would have given 2000. After 1040 s the tolerance comes to
         // about 0.001 count.
         EXPECT_NEAR(ax(m, 2).pos, 10000.0 * t - 1000.0, 1e-10 * 10000.0 * t) << "after " << t << " s";
         m.step(T);
         // One period of 2 ms at 10000 counts/s is 20 counts, so a jump at this point would show
         // even where the total still agrees.
         EXPECT_NEAR(ax(m, 2).pos - before, 20.0, 1e-6);
         EXPECT_DOUBLE_EQ(ax(m, 2).vel, 10000.0);
     }},
    {"PeriodChangeMidMove",
     [](Machine& m) {
         Program& a = ready(m);
         move_to(m, a, 1, 20000);
         m.run(500);
         // Continues the same move with periods of half a millisecond; time must be taken from the
         // period's length and not from the number of calls.
         m.run(1000, Ms / 2);
         double t = 0.499 + 0.5;  // since the period that started the move
         // Finishes in 2 ms periods and adds up the time. The bound of 5 s ends the loop when the
         // move never completes.
         while (!((ax(m, 1).status & StatusComplete) && ax(m, 1).vel == 0) && t < 5) {
             m.step(2 * Ms);
             t += 0.002;
         }
         EXPECT_NEAR(ax(m, 1).pos, 20000.0, 1e-6);
         // 0.2 s up, 1.8 s at speed, 0.2 s down.
         EXPECT_NEAR(t, 2.2, 0.0025) << "the move took another time";
     }},
    {"StopFromAnotherProgramAfterAStartWins",
     [](Machine& m) {
         Program& stopper = ready(m);  // slot 0: its commands come first in slot order
         Program& jogger = m.attach();
         m.step();
         jog(m, jogger, 1, +1);
         m.run(300);
         // Posted before the stop but from the higher slot. Carried out in slot order, the stop
         // would come first and this start would set the axis going again, so the order of posting
         // has to decide.
         jog(m, jogger, 1, +1, Full / 2);
         m.post(stopper, ZQM_OP_STOP, 1);
         EXPECT_TRUE(standing(m, 1, 203)) << "the later stop was lost";
         m.run(100);
         EXPECT_EQ(ax(m, 1).vel, 0.0);
     }},
    {"StartFromAnotherProgramAfterAStopWins",
     [](Machine& m) {
         Program& low = ready(m);  // slot 0, carried out first in slot order
         Program& high = m.attach();
         m.step();
         // The reverse of the case before: the stop is posted first from the higher slot and the
         // start later from slot 0, so the start must survive.
         m.post(high, ZQM_OP_STOP, 1);
         jog(m, low, 1, +1);
         m.run(300);
         EXPECT_DOUBLE_EQ(ax(m, 1).vel, 10000.0);
     }},
    {"AStampNeverPublishedHoldsOthersBackAtMost10ms",
     [](Machine& m) {
         Program& a = ready(m);
         // Takes a place in the common order and never posts for it. Later commands wait for the
         // gap to be filled, but only for a limited time.
         m.take_stamp();
         std::uint32_t start = jog(m, a, 1, +1);
         EXPECT_TRUE(m.run_until([&](const Sample&) { return m.result(a, start).has_value(); }, 11)) << "held back longer";
         EXPECT_EQ(m.result(a, start).value_or(9999), 0);
         m.run(300);
         // Shows that the gap is given up for good: this stop has its result after a single
         // period.
         std::uint32_t stop = m.post(a, ZQM_OP_STOP, 1);
         m.step();
         EXPECT_TRUE(m.result(a, stop).has_value()) << "a skipped stamp still holds commands back";
     }},
    {"ASlotTakenOverInheritsNoMotion",
     [](Machine& m) {
         Program& old = ready(m);
         jog(m, old, 1, +1);
         m.run(300);
         old.alive = false;  // killed
         m.run(10);
         // Attaches to the same slot on purpose. The jog belongs to the program that started it,
         // so activity in the slot by the new one must not keep it alive.
         Program& fresh = m.attach(old.slot);
         ASSERT_EQ(fresh.slot, old.slot);
         EXPECT_TRUE(standing(m, 1, 250)) << "the new program's calls keep the dead one's jog going";
     }},
    {"WatchdogStopsAMoveOfASilentProgram",
     [](Machine& m) {
         Program& a = ready(m);
         Program& b = m.attach();
         // A distance of 1e9 counts takes more than a day at full speed, so the move cannot end by
         // itself during the case.
         move_to(m, a, 1, 1e9, ZQM_OP_MOVE_BY);
         jog(m, b, 2, -1);
         m.run(300);
         a.alive = false;
         // 450 periods are just short of the watchdog's 500. The remaining 50 and the 200 for
         // braking fit into the 270 allowed next.
         m.run(450);
         EXPECT_DOUBLE_EQ(ax(m, 1).vel, 10000.0) << "stopped before the watchdog time";
         EXPECT_TRUE(standing(m, 1, 270)) << "a silent program's move goes on";
         EXPECT_DOUBLE_EQ(ax(m, 2).vel, -10000.0) << "the live program's jog stopped too";
     }},
    {"ClosingStopsOnlyTheProgramsOwnMotion",
     [](Machine& m) {
         Program& a = ready(m);
         Program& b = m.attach();
         jog(m, a, 1, +1);
         jog(m, b, 2, +1);
         m.run(300);
         // Closes only the second program. Its jog on axis 2 must stop, while axis 1 belongs to
         // the other program and keeps its speed.
         m.release(b);
         EXPECT_TRUE(standing(m, 2, 203));
         EXPECT_DOUBLE_EQ(ax(m, 1).vel, 10000.0) << "closing stopped another program's jog";
     }},
    // ---- stops no program asked for brake at the machine's rate ----
    {"KilledProgramsSlowRecordStopsAtMaxAccel",
     [](Machine& m) {
         Program& a = ready(m);
         // At 500 counts/s² a stop from 10000 counts/s would take 20 s, far beyond the time
         // allowed below.
         EXPECT_EQ(outcome(m, a, set_deceleration(m, a, 1, 50000)), 0);  // 500 counts/s²: a unit slip
         jog(m, a, 1, +1);
         m.run(300);
         a.alive = false;
         // The watchdog's time, then max-vel / max-accel = 0.2 s.
         EXPECT_TRUE(standing(m, 1, 500 + 210)) << "the watchdog's stop follows the program's record";
     }},
    {"ClosingModeChangeAndTakeoverStopAtMaxAccel",
     [](Machine& m) {
         Program& a = ready(m);
         Program& b = m.attach();
         for (int n = 1; n <= 2; ++n)
             EXPECT_EQ(outcome(m, a, set_deceleration(m, a, n, 100)), 0);  // 1 count/s²
         jog(m, a, 1, +1);
         jog(m, b, 2, +1);
         m.run(300);
         // Two stops in the same period for different reasons: a mode change on axis 1 and the
         // closing of the program that jogs axis 2. Both must ignore the record's 1 count/s².
         m.post(a, ZQM_OP_SELECT_MODE, 1, ZQ_MODE_POSITION);
         m.release(b);
         EXPECT_TRUE(m.run_until([](const Sample& s) { return s.axes[0].vel == 0 && s.axes[1].vel == 0; }, 210))
             << "a mode change or a close stops at the record's rate";
     }},
    {"OwnStopNeverSlowerThanTheFloor",
     [](Machine& m) {
         Program& a = ready(m);
         EXPECT_EQ(outcome(m, a, set_deceleration(m, a, 1, 100)), 0);
         jog(m, a, 1, +1);
         m.run(300);
         m.post(a, ZQM_OP_STOP, 1);
         // The rate is at least max-vel / max-stop-time = 10000 counts/s² with the default of 1 s,
         // which gives 1000 periods of braking whatever the record says.
         EXPECT_TRUE(standing(m, 1, 1002)) << "a stop from max-vel took longer than max-stop-time (1 s)";
         // A builder who allows slower stops.
         m.set_axis(1, "max-stop-time", 4.0);
         jog(m, a, 1, +1);
         m.run(300);
         m.post(a, ZQM_OP_STOP, 1);
         // With 4 s the lowest rate is 2500 counts/s², so after 1.5 s the speed is still about
         // 6250 and another 2500 periods are needed.
         m.run(1500);
         EXPECT_GT(ax(m, 1).vel, 0.0) << "max-stop-time 4 s is not taken";
         EXPECT_TRUE(standing(m, 1, 2600));
     }},
    {"JogEndsOnTheSoftLimitWhateverTheRecord",
     [](Machine& m) {
         Program& a = ready(m);
         homed_with_limits(m, a, 5000);
         jog(m, a, 1, +1);
         m.run(300);
         // At this rate a stop from full speed would take 100000 counts, while about 3000 are left
         // to the limit. Only braking at the machine's rate ends the jog in time.
         set_deceleration(m, a, 1, 50000);  // lowered mid-jog
         EXPECT_TRUE(standing(m, 1, 2000) && ax(m, 1).enable);
         double farthest = -1e9;
         for (auto& s : m.trace)
             farthest = std::max(farthest, s.axes[0].x);
         EXPECT_LE(farthest, 5001.0) << "the jog braked at the record's rate past the limit";
     }},
    {"SoftLimitLoweredBehindAMovingAxis",
     [](Machine& m) {
         Program& a = ready(m);
         homed_with_limits(m, a, 50000);
         jog(m, a, 1, +1);
         // The axis has to be well past 3000 when the limit is lowered to that value, so that no
         // braking could keep it inside.
         ASSERT_TRUE(m.run_until([](const Sample& s) { return s.axes[0].pos > 6000; }, 2000));
         std::size_t from = m.trace.size();
         m.set_axis(1, "max-limit", 3000);
         EXPECT_TRUE(standing(m, 1, 205)) << "did not stop at the machine's rate";
         // Gives the axis time to return on its own; it must stay where it stopped until a program
         // asks for motion.
         m.run(100);
         EXPECT_EQ(ax(m, 1).vel, 0.0) << "came back";
         EXPECT_EQ(lines_with(m, "beyond its soft limit", from), 1);
         EXPECT_EQ(outcome(m, a, jog(m, a, 1, +1)), ZQ_ERR_SOFT_LIMIT);
         EXPECT_EQ(outcome(m, a, jog(m, a, 1, -1)), 0) << "cannot come back inside";
     }},
    {"MaxAccelLoweredMidMotionStops",
     [](Machine& m) {
         Program& a = ready(m);
         jog(m, a, 1, +1);
         m.run(300);
         std::size_t from = m.trace.size();
         // From 10000 counts/s the new rate needs 0.5 s, or 500 periods. Keeping the old rate
         // would break the invariant on speed steps.
         m.set_axis(1, "max-accel", 20000);
         EXPECT_TRUE(standing(m, 1, 505)) << "did not stop at the new max-accel";
         EXPECT_EQ(lines_with(m, "max-accel lowered", from), 1);
     }},
    // ---- builder values out of range are not taken ----
    {"BuilderValuesOutOfRange",
     [](Machine& m) {
         // Each row gives a parameter, a value that must not be taken, and the valid value that is
         // in force before and is put back afterwards.
         struct Bad {
             const char* param;
             double value, valid;
         };
         const Bad table[] = {
             {"max-accel", 0.0, 50000},       {"max-accel", -1.0, 50000},      {"max-accel", NAN, 50000},
             {"max-vel", NAN, 10000},         {"max-vel", -5.0, 10000},        {"max-ferror", 0.0, 1000},
             {"max-stop-time", 0.0, 1.0},     {"home-search-vel", NAN, -2500}, {"home-travel", -1.0, 100000},
             {"min-limit", 1e300, -1e15},     {"home-offset", INFINITY, 0.0},
         };
         Program& a = ready(m);
         for (const Bad& bad : table) {
             SCOPED_TRACE(std::string(bad.param) + " " + num(bad.value));
             // Every round starts from a running jog, because a bad value must disturb neither the
             // motion nor the limits in use.
             jog(m, a, 1, +1);
             m.run(300);
             std::size_t from = m.trace.size();
             m.set_axis(1, bad.param, bad.value);
             m.run(5);
             // The space after the name keeps the match to the whole parameter name.
             EXPECT_EQ(lines_with(m, std::string(bad.param) + " ", from), 1) << "not said once, naming the parameter";
             EXPECT_TRUE(ax(m, 1).enable) << "a bad value stopped a running axis";
             m.post(a, ZQM_OP_STOP, 1);
             // Stopping within 210 periods shows that max-accel still acts as 50000 and that the
             // bad value was not used in its place.
             EXPECT_TRUE(standing(m, 1, 210)) << "the valid value is not in force";
             // A running axis is left alone, but a drive that is off must not be switched on while
             // a setting is bad. Only a valid value, taken in the following period, lifts the
             // refusal.
             enable(m, a, 1, false);
             EXPECT_EQ(outcome(m, a, enable(m, a, 1)), ZQ_ERR_MACHINE_SETTING);
             EXPECT_EQ(m.view(1).setting != ZQM_SET_NONE, true);
             m.set_axis(1, bad.param, bad.valid);
             m.step();
             EXPECT_EQ(outcome(m, a, enable(m, a, 1)), 0) << "a valid value did not clear the refusal";
         }
         // Homing never starts on a value that was not taken.
         m.set_axis(1, "home-search-vel", NAN);
         m.step();
         // Homing is accepted with the last valid speed of -2500. Reading NaN as 0 would mean
         // homing on the spot, which the next two checks rule out.
         EXPECT_EQ(outcome(m, a, m.post(a, ZQM_OP_GO_HOME, 1)), 0);
         m.run(20);
         EXPECT_FALSE(ax(m, 1).homed) << "homed at once where it stood";
         EXPECT_NE(ax(m, 1).vel, 0.0) << "the search does not run at the valid speed";
     }},
    {"StoppedAfterOutOfRangeIsNotTaken",
     [](Machine& m) {
         ready(m);
         // 0.3 is the value in force after loading. A setting of 0 must leave it untouched, while
         // 0.2 is taken.
         EXPECT_DOUBLE_EQ(m.block().dead_after, 0.3);
         m.set("stopped-after", 0.0);
         m.step();
         EXPECT_DOUBLE_EQ(m.block().dead_after, 0.3);
         m.set("stopped-after", 0.2);
         m.step();
         EXPECT_DOUBLE_EQ(m.block().dead_after, 0.2);
     }},
    // ---- every way out of homing disarms the index ----
    {"EveryWayOutOfHomingDisarmsTheIndex",
     [](Machine&) {
         using Leave = std::function<void(Machine&, Program&)>;
         // Each way is a step that ends homing: commands by the program, events on the machine,
         // and the loss of the program that started it.
         const std::pair<const char*, Leave> ways[] = {
             {"move", [](Machine& m, Program& a) { move_to(m, a, 1, 0); }},
             {"jog", [](Machine& m, Program& a) { jog(m, a, 1, +1); }},
             {"stop", [](Machine& m, Program& a) { m.post(a, ZQM_OP_STOP, 1); }},
             {"abort", [](Machine& m, Program& a) { m.post(a, ZQM_OP_ABORT, 1); }},
             {"switch-off", [](Machine& m, Program& a) { enable(m, a, 1, false); }},
             {"machine off", [](Machine& m, Program&) { m.set_machine_on(false); }},
             {"fault", [](Machine& m, Program&) { m.plant[0].amp_fault = true; }},
             {"owner gone", [](Machine&, Program& a) { a.alive = false; }},
         };
         for (auto& [name, leave] : ways) {
             SCOPED_TRACE(name);
             // Every way needs a machine of its own, since each leaves a different state behind.
             // It therefore gets its own invariants as well; the ones around the script watch only
             // the outer machine.
             Machine fresh;
             Invariants invariants(fresh.name());
             fresh.on_sample = [&](const Sample& s) { invariants(s); };
             Program& a = ready(fresh);
             waiting_for_the_index(fresh, a);
             // Leaves homing while the index is armed. Left armed, the encoder could be zeroed at
             // a mark much later, in the middle of other motion.
             leave(fresh, a);
             // The command is taken in the next period; the watchdog needs its time.
             bool disarmed = fresh.run_until([](const Sample& s) { return !s.axes[0].index_enable; }, 600);
             EXPECT_TRUE(disarmed) << "index-enable left armed";
             invariants.report();
         }
     }},
    // ---- nothing is replayed ----
    {"ARingLeftBehindIsNeverReplayed",
     [](Machine& m) {
         Program& a = ready(m);
         for (int k = 0; k < 30; ++k) {
             // Alternates between 10000 and 20000 and ends on 20000 at k = 29. With three commands
             // a move, 90 commands have gone through the ring, so plenty of old entries lie in it.
             move_to(m, a, 1, 10000.0 * (k % 2 + 1));
             m.step();
         }
         ASSERT_TRUE(m.run_until([](const Sample& s) { return (s.axes[0].status & StatusComplete) && s.axes[0].vel == 0; }, 5000));
         // posted one behind taken, as an interleaved takeover used to leave it
         zqm_client& c = m.block().clients[a.slot];
         // The difference posted - taken is now -1. Read as an unsigned number it would look like
         // a very long queue and bring the old moves back.
         c.posted = c.taken - 1;
         m.run(1000);
         EXPECT_EQ(ax(m, 1).vel, 0.0) << "old commands ran again";
         EXPECT_NEAR(ax(m, 1).pos, 20000.0, 1e-6);
     }},
    {"TakeoverInterleavedAtEachStore",
     [](Machine& m) {
         Program& a = ready(m);
         // Repeats the takeover with a realtime period placed at a different point of the attach
         // sequence each time, so that a half-finished takeover is seen by the component at each
         // of them.
         for (int pause = 0; pause <= 3; ++pause) {
             SCOPED_TRACE("period after store " + std::to_string(pause));
             // The old program's commands are still waiting when it dies.
             Program& old = m.attach();
             m.step();
             // No period runs between this move and the program's end, so its three commands are
             // still waiting in the slot when the new program takes it.
             move_to(m, old, 2, 50000.0);
             old.alive = false;
             Program& fresh = m.attach(old.slot, pause);
             ASSERT_EQ(fresh.slot, old.slot);
             m.run(300);
             EXPECT_TRUE(standing(m, 2, 250)) << "the dead program's move runs for the new one";
             // Shows that the slot works normally afterwards: the new program's first command gets
             // its result and the axis goes to 0.
             std::uint32_t seq = move_to(m, fresh, 2, 0.0);
             EXPECT_EQ(outcome(m, fresh, seq), 0);
             ASSERT_TRUE(m.run_until([](const Sample& s) { return (s.axes[1].status & StatusComplete) && s.axes[1].vel == 0; }, 20000));
             EXPECT_NEAR(ax(m, 2).pos, 0.0, 1e-6) << "the new program's move did not run once";
             // Frees the slot for the next round.
             m.release(fresh);
             m.step();
         }
         (void)a;
     }},
    {"ALateStartAfterALaterStopIsDropped",
     [](Machine& m) {
         Program& a = ready(m);
         Program& b = m.attach();
         m.step();
         jog(m, a, 1, +1);
         m.run(300);
         std::uint32_t stamp = m.take_stamp();  // a is held up after taking it
         m.post(b, ZQM_OP_STOP, 1);
         // 15 periods are longer than the 10 ms a missing stamp is waited for, so the stop has
         // been carried out before the older start arrives.
         m.run(15);
         std::uint32_t late = m.block().clients[a.slot].late;
         // Posts with the old stamp, which places the start before the stop although it arrives
         // after it. It must be dropped and reported to its program, not carried out.
         std::uint32_t seq = m.post_stamped(a, stamp, ZQM_OP_START_MOTION, 1);
         EXPECT_EQ(outcome(m, a, seq), ZQ_ERR_COMMAND_DROPPED);
         EXPECT_EQ(m.block().clients[a.slot].late, late + 1) << "not counted for its program";
         EXPECT_TRUE(standing(m, 1, 250));
         m.run(500);
         EXPECT_EQ(ax(m, 1).vel, 0.0) << "the older start ran after the later stop";
     }},
    // ---- records are checked where they are taken ----
    {"RecordsPastTheLibraryAreRefused",
     [](Machine& m) {
         Program& a = ready(m);
         std::uint8_t motion[ZQM_MOTION_BYTES], filter[ZQM_FILTER_BYTES];
         struct Bad {
             int offset;
             double value;
         };
         // Each entry spoils one field of a record that is otherwise valid: negative, zero, not a
         // number, or far too large. The records are filled anew each time so that no earlier bad
         // value remains.
         for (Bad bad : {Bad{0, -5e6}, Bad{8, 0.0}, Bad{8, -5e6}, Bad{16, NAN}, Bad{44, 0.0}, Bad{0, 1e300}}) {
             servo_records(motion, filter);
             put(motion, bad.offset, bad.value);
             EXPECT_EQ(outcome(m, a, m.post(a, ZQM_OP_SET_MOTION, 1, 0.0, motion, sizeof motion)), ZQ_ERR_BAD_RECORD)
                 << "offset " << bad.offset << " value " << bad.value;
         }
         servo_records(motion, filter);
         // The filter record is checked in the same way as the motion record; here one value in it
         // is not a number.
         put(filter, 56, NAN);
         EXPECT_EQ(outcome(m, a, m.post(a, ZQM_OP_SET_FILTER, 1, 0.0, filter, sizeof filter)), ZQ_ERR_BAD_RECORD);
         // Bytes scribbled into the view are never read back.
         put(m.block().views[0].motion, 0, -5e6);
         // A deceleration of 0 taken from here would leave the jog without a stop. The jog must
         // reach full speed and stop in 0.2 s from the component's own values.
         put(m.block().views[0].motion, 8, 0.0);
         jog(m, a, 1, +1);
         m.run(300);
         EXPECT_DOUBLE_EQ(ax(m, 1).vel, 10000.0);
         m.post(a, ZQM_OP_STOP, 1);
         EXPECT_TRUE(standing(m, 1, 205));
     }},
    // ---- homing setups that cannot work ----
    {"HomingWithTheIndexNeedsALatch",
     [](Machine& m) {
         Program& a = ready(m);
         set_home(m, 1, -2500, 0.0, 0.0, true);
         EXPECT_EQ(outcome(m, a, m.post(a, ZQM_OP_GO_HOME, 1)), ZQ_ERR_HOMING_SETUP);
         // The other half of the setup: a latch speed is given, but there is no search. Both are
         // refused before any motion, as the speed check shows.
         set_home(m, 1, 0.0, -250, 0.0, true);
         EXPECT_EQ(outcome(m, a, m.post(a, ZQM_OP_GO_HOME, 1)), ZQ_ERR_HOMING_SETUP);
         m.run(10);
         EXPECT_EQ(ax(m, 1).vel, 0.0);
     }},
    // A switch shorter than the search's stop: the stop carries the axis past it.
    {"ASwitchShorterThanTheSearchsStop",
     [](Machine& m) {
         // The switch is 20 counts wide and the search moves 2.5 counts a period, so it is seen,
         // but the stop of 62.5 counts ends beyond it.
         m.plant[0].home_lo = -820;
         m.plant[0].home_hi = -800;
         set_home(m, 1, -2500, -250, 0, false);
         Program& a = ready(m);
         EXPECT_EQ(outcome(m, a, m.post(a, ZQM_OP_GO_HOME, 1)), 0);
         // Ends on success or on a homing error alike; the checks below tell the two apart.
         m.run_until([](const Sample& s) { return s.axes[0].homed || (s.axes[0].status & StatusError); }, 20000);
         // The lowest physical position shows how far a pass went beyond the switch.
         double lowest = 0;
         for (auto& s : m.trace)
             lowest = std::min(lowest, s.axes[0].x);
         // The search's stop (62.5 counts) and a little: never home-travel.
         EXPECT_GE(lowest, -820.0 - 100.0) << "a pass ran away from the switch";
         EXPECT_TRUE(ax(m, 1).homed) << "did not home on the short switch";
         EXPECT_NEAR(m.view(1).actual, ax(m, 1).fb + 800.0, 1.0);
     }},
    // ---- the following error the loop regulates ----
    {"FollowingErrorIsLastCommandAgainstThisFeedback",
     [](Machine& m) {
         // The loop-back feedback answers last period's command exactly.
         Program& a = ready(m);
         jog(m, a, 1, +1);
         m.run(500);
         EXPECT_DOUBLE_EQ(ax(m, 1).vel, 10000.0);
         // Comparing the feedback with this period's command instead would show 10000 * 0.001 = 10
         // counts at full speed.
         EXPECT_NEAR(m.axis_value(1, "ferror"), 0.0, 1e-9) << "one period of travel in the following error";
         EXPECT_NEAR(m.view(1).ferror, 0.0, 1e-9);
     }},
    {"TraceSamplesAsTheLoopSeesThem",
     [](Machine& m) {
         // A loop after the component: its output from this period's feedback.
         m.loop = [](int axis, double fb) { return axis == 1 ? std::clamp(fb * 1000.0, -1e6, 1e6) : 0.0; };
         Program& a = ready(m);
         zqm_trace& tr = m.block().clients[a.slot].trace;
         // Asks for 1500 samples. The periods run after the move is posted number 1601, so the
         // recording is complete before it is read.
         m.post(a, ZQM_OP_TRACE_ARM, 1, 1500);
         m.step();
         move_to(m, a, 1, 3000);
         m.run(500);
         // This single period of 3 ms appears as sample 500 in the trace; the checks expect the
         // longer time step there and nowhere else.
         m.step(3 * Ms);  // a late period
         m.run(1100);
         ASSERT_EQ(tr.state, ZQM_TRACE_DONE);
         ASSERT_EQ(tr.written, 1500u);
         int saturated = 0;
         // Starts at 1 because the time step and the measured speed need the sample before.
         for (std::uint32_t k = 1; k < tr.written; ++k) {
             const zqm_trace_sample& s = tr.ring[k];
             const zqm_trace_sample& p = tr.ring[k - 1];
             ASSERT_DOUBLE_EQ(s.ferror, s.command - s.actual) << k;
             ASSERT_NEAR(s.ferror, 0.0, 1e-9) << k;  // loop-back: the feedback answers the command
             ASSERT_DOUBLE_EQ(s.output, std::clamp(s.actual * 1000.0, -1e6, 1e6)) << "output not paired with sample " << k;
             double dt = s.time - p.time;
             ASSERT_TRUE(std::fabs(dt - 0.001) < 1e-9 || (k == 500 && std::fabs(dt - 0.003) < 1e-9)) << k << " dt " << dt;
             // Over the servo period of the sample (the late one's 3 ms).
             ASSERT_NEAR(s.measured, (s.actual - p.actual) / (k == 500 ? 0.003 : 0.001), 1e-6) << k;
             saturated += s.saturated;
             ASSERT_EQ(s.saturated != 0, std::fabs(s.output) >= 1e6) << k;
         }
         // The output reaches its limit of 1e6 once the feedback passes 1000 counts, which the
         // move to 3000 does. Without this check the saturation flag might be tested only in its
         // off state.
         EXPECT_GT(saturated, 0);
     }},
    // ---- a test's guard, kept where the motion is made ----
    {"TestGuardKeepsItsWindowAndEndsWithItsProgram",
     [](Machine& m) {
         // Four times the rate in the records, so the speed after a few periods tells which of the
         // two is in use.
         m.set_axis(1, "max-accel", 200000);  // the records ask 50000
         Program& a = ready(m);
         Program& b = m.attach();
         m.step();
         std::uint8_t motion[ZQM_MOTION_BYTES], filter[ZQM_FILTER_BYTES];
         servo_records(motion, filter);
         // The first two values are the window in counts. The rates are far above the machine's,
         // so the machine's own limits decide.
         zqm_guard g{-1000.0, 1000.0, 1e12, 1e12, 1e12};  // a step's rates: the machine's at most
         EXPECT_EQ(outcome(m, a, m.post(a, ZQM_OP_TEST_BEGIN, 1, 0.0, &g, sizeof g)), 0);
         EXPECT_EQ(outcome(m, b, m.post(b, ZQM_OP_TEST_BEGIN, 1, 0.0, &g, sizeof g)), ZQ_ERR_AXIS_UNDER_TEST);
         EXPECT_EQ(m.view(1).guard_client, a.slot);
         move_to(m, a, 1, 800);
         // In 5 periods the guard's rate can give up to 1000 counts/s, while the record's 50000
         // counts/s² gives at most 250; 600 separates them.
         m.run(5);
         EXPECT_GT(ax(m, 1).vel, 600.0) << "not the guard's rate (max-accel 200000 counts/s²)";
         ASSERT_TRUE(m.run_until([](const Sample& s) { return (s.axes[0].status & StatusComplete) && s.axes[0].vel == 0; }, 2000));
         EXPECT_EQ(m.view(1).guard_event, 0);
         // The move is not refused: it must end inside the window, complete, and leave the reason
         // in guard_event.
         move_to(m, a, 1, 50000);  // beyond the window
         ASSERT_TRUE(m.run_until([](const Sample& s) { return (s.axes[0].status & StatusComplete) && s.axes[0].vel == 0; }, 2000));
         double farthest = -1e9;
         for (auto& s : m.trace)
             farthest = std::max(farthest, s.axes[0].x);
         EXPECT_LE(farthest, 1000.0 + 1e-6) << "left the test's window";
         EXPECT_EQ(m.view(1).guard_event, ZQ_ERR_TEST_WINDOW);
         EXPECT_EQ(std::memcmp(m.view(1).motion, motion, sizeof motion), 0) << "the test's rates touched the record";
         // A fault during the test is what the test hears of first.
         EXPECT_EQ(outcome(m, a, m.post(a, ZQM_OP_TEST_BEGIN, 1, 0.0, &g, sizeof g)), 0);
         m.plant[0].amp_fault = true;
         m.step();
         EXPECT_EQ(m.view(1).guard_event, ZQ_ERR_AMPLIFIER);
         m.plant[0].amp_fault = false;
         m.step();
         EXPECT_EQ(outcome(m, a, enable(m, a, 1)), 0);
         // The guard and its rates end with the program.
         a.alive = false;
         // 520 periods exceed the watchdog's 500, after which the guard must be free for another
         // program.
         m.run(520);
         EXPECT_EQ(m.view(1).guard_client, -1) << "the guard outlived its program";
         EXPECT_EQ(outcome(m, b, m.post(b, ZQM_OP_TEST_BEGIN, 1, 0.0, &g, sizeof g)), 0);
         EXPECT_EQ(outcome(m, b, m.post(b, ZQM_OP_TEST_END, 1)), 0);
         move_to(m, b, 1, -900);
         // The same measurement in the other direction: at the record's rate the speed is at most
         // 250 counts/s after 5 periods, at the guard's it could be near 1000.
         m.run(5);
         EXPECT_GT(ax(m, 1).vel, -300.0) << "the guard's rates outlived it";
         move_to(m, b, 1, 0);
         EXPECT_EQ(outcome(m, b, m.post(b, ZQM_OP_STOP, 1)), 0);
     }},
    {"ExtraGainsOnTheirPins",
     [](Machine& m) {
         Program& a = ready(m);
         // The first value goes to the ff2 pin and the second to the bias pin; the refusal below
         // shows that one bad value rejects the pair.
         double gains[2] = {0.98, -120.0};
         EXPECT_EQ(outcome(m, a, m.post(a, ZQM_OP_SET_EXTRA, 1, 0.0, gains, sizeof gains)), 0);
         m.step();
         EXPECT_DOUBLE_EQ(m.axis_value(1, "ff2"), 0.98);
         EXPECT_DOUBLE_EQ(m.axis_value(1, "bias"), -120.0);
         EXPECT_DOUBLE_EQ(m.view(1).bias, -120.0);
         double bad[2] = {NAN, 0.0};
         EXPECT_EQ(outcome(m, a, m.post(a, ZQM_OP_SET_EXTRA, 1, 0.0, bad, sizeof bad)), ZQ_ERR_BAD_ARGUMENT);
         EXPECT_EQ(m.view(1).gains_wired, 0);
         // Set by the builder, not by a program; the view passes it on to the programs in the next
         // period.
         m.set_axis(1, "gains-wired", 1);
         m.step();
         EXPECT_EQ(m.view(1).gains_wired, 1);
     }},
    {"MaxVelLoweredMidJog",
     [](Machine& m) {
         Program& a = ready(m);
         jog(m, a, 1, +1);
         m.run(300);
         // Slowing from 10000 to 2000 at max-accel takes 0.16 s, so 300 periods suffice. The jog
         // goes on at the new limit and does not stop, and the invariants check the slope in
         // between.
         m.set_axis(1, "max-vel", 2000);
         m.run(300);
         EXPECT_NEAR(ax(m, 1).vel, 2000.0, 1e-6);
     }},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case;
// without it a failing parameter would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RealtimeFunction : public testing::TestWithParam<Case> {};

TEST_P(RealtimeFunction, KeepsTheInvariants)
{
    Machine m;
    ASSERT_EQ(m.load_result(), 0);
    ASSERT_TRUE(m.loaded()) << "no block";
    // Remembers how many names were missing after loading, so that only those added by the script
    // are blamed on the case.
    std::size_t missing_at_load = m.missing().size();
    Invariants invariants(m.name());
    // Attached before the script so that its first period is checked too. The lambda refers to the
    // local invariants, so both objects have to live through the script.
    m.on_sample = [&](const Sample& s) { invariants(s); };
    GetParam().script(m);
    invariants.report();
    // A script that sets a misspelt pin or parameter would otherwise pass without having tested
    // anything.
    for (std::size_t i = missing_at_load; i < m.missing().size(); ++i)
        ADD_FAILURE() << "the case could not set " << m.missing()[i];
}

INSTANTIATE_TEST_SUITE_P(Events, RealtimeFunction, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// ---- loading ----

TEST(Loading, PinsParametersAndFunctionAsDocumented)
{
    // Loads two instances and looks at the second, so the values of the lists have to reach the
    // right instance: b gets 16 axes, not 2.
    Machine m("names=a,b axes=2,16", "b");
    ASSERT_EQ(m.load_result(), 0);
    EXPECT_TRUE(m.missing().empty()) << m.missing().front();
    // The direction is a plain int because pins and parameters use different enumerations in HAL,
    // and one table covers both.
    struct Expect {
        std::string name;
        bool param;
        hal_type_t type;
        int dir;
    };
    // Axis 16 is checked as the last one; an axis count that is one short would fail here, and one
    // too many is caught by the search for axis 17.
    const std::vector<Expect> expected = {
        {"b.machine-on", false, HAL_BIT, HAL_IN},   {"b.ok-out", false, HAL_BIT, HAL_OUT},
        {"b.clients", false, HAL_S32, HAL_OUT},     {"b.block", true, HAL_S32, HAL_RO},
        {"b.layout", true, HAL_S32, HAL_RO},        {"b.axis.16.pos-cmd", false, HAL_FLOAT, HAL_OUT},
        {"b.axis.16.vel-cmd", false, HAL_FLOAT, HAL_OUT}, {"b.axis.16.pos-fb", false, HAL_FLOAT, HAL_IN},
        {"b.axis.16.enable", false, HAL_BIT, HAL_OUT},    {"b.axis.16.amp-fault", false, HAL_BIT, HAL_IN},
        {"b.axis.16.home-sw", false, HAL_BIT, HAL_IN},    {"b.axis.16.pos-lim-sw", false, HAL_BIT, HAL_IN},
        {"b.axis.16.neg-lim-sw", false, HAL_BIT, HAL_IN}, {"b.axis.16.index-enable", false, HAL_BIT, HAL_IO},
        {"b.axis.16.ferror", false, HAL_FLOAT, HAL_OUT},  {"b.axis.16.fault", false, HAL_BIT, HAL_OUT},
        {"b.axis.16.homed", false, HAL_BIT, HAL_OUT},     {"b.axis.16.max-vel", true, HAL_FLOAT, HAL_RW},
        {"b.axis.16.max-accel", true, HAL_FLOAT, HAL_RW}, {"b.axis.16.min-limit", true, HAL_FLOAT, HAL_RW},
        {"b.axis.16.max-limit", true, HAL_FLOAT, HAL_RW}, {"b.axis.16.max-ferror", true, HAL_FLOAT, HAL_RW},
        {"b.axis.16.home-search-vel", true, HAL_FLOAT, HAL_RW}, {"b.axis.16.home-latch-vel", true, HAL_FLOAT, HAL_RW},
        {"b.axis.16.home-offset", true, HAL_FLOAT, HAL_RW},     {"b.axis.16.home-use-index", true, HAL_BIT, HAL_RW},
        {"b.axis.16.home-travel", true, HAL_FLOAT, HAL_RW},
    };
    for (auto& e : expected) {
        const hal_standin::Object* o = e.param ? hal_standin::param(e.name) : hal_standin::pin(e.name);
        // Goes on with the next entry, so one run names all the missing objects and not only the
        // first.
        if (!o) {
            ADD_FAILURE() << "no " << (e.param ? "parameter " : "pin ") << e.name;
            continue;
        }
        EXPECT_EQ(o->type, e.type) << e.name;
        EXPECT_EQ(o->dir, e.dir) << e.name;
    }
    EXPECT_FALSE(hal_standin::pin("b.axis.17.pos-cmd"));
    const hal_standin::Funct* f = hal_standin::funct("b.update");
    ASSERT_TRUE(f);
    // HAL has to be told that a function uses floating point, which the motion calculation does.
    EXPECT_TRUE(f->uses_fp);
    EXPECT_TRUE(hal_standin::funct("a.update"));
    ASSERT_TRUE(m.loaded());
    EXPECT_EQ(m.block().magic, ZQM_MAGIC);
    EXPECT_EQ(m.block().layout, std::uint32_t(ZQM_LAYOUT));
    EXPECT_EQ(m.block().size, sizeof(zqm_block));
    EXPECT_EQ(m.block().axes, 16);
    if (hal_standin::s32_at("b.layout")) {
        EXPECT_EQ(*hal_standin::s32_at("b.layout"), ZQM_LAYOUT);
    }
}

// A block made by a new load tells itself from the one before, so that a
// program that outlived HAL sees the restart.
TEST(Loading, UnloadLeavesNothingAndLoadsAgain)
{
    std::vector<std::uint64_t> identities;
    for (int round = 0; round < 3; ++round) {
        hal_standin::reset();
        ASSERT_EQ(hal_standin::load("names=m axes=4 watchdog_ms=200"), 0) << "round " << round;
        ASSERT_TRUE(hal_standin::funct("m.update"));
        auto* key = hal_standin::s32_at("m.block");
        ASSERT_TRUE(key);
        // Read before the unload, after which the segment no longer exists.
        identities.push_back(static_cast<zqm_block*>(hal_standin::segment(*key))->loaded);
        // Compares with all the loads so far and not only with the last, so values that merely
        // alternate would fail too.
        EXPECT_EQ(std::count(identities.begin(), identities.end(), identities.back()), 1) << "a load looks like the one before";
        EXPECT_EQ(hal_standin::components(), 1);
        hal_standin::unload();
        // Checks all that a load creates: the component, its pins and parameters, and the shared
        // memory. Anything left over would get in the way of the next load.
        EXPECT_EQ(hal_standin::components(), 0) << "rtapi_app_exit did not hal_exit";
        EXPECT_TRUE(hal_standin::objects().empty());
        EXPECT_EQ(hal_standin::segments(), 0) << "rtapi_app_exit left its shared memory";
    }
    hal_standin::reset();
}

TEST(Loading, BadArgumentsAreRefusedWithAMessageAndLeaveNothing)
{
    // One list has a valid first instance and a bad second one, so work already begun has to be
    // undone. The other lists cover a missing name, axis counts on both sides of 1 to 16, and
    // watchdog times of zero, below zero and far too long.
    for (const char* args : {"axes=2", "names=m axes=0", "names=m axes=17", "names=m,n axes=2,-1", "names=m axes=2 watchdog_ms=0",
                             "names=m axes=2 watchdog_ms=-5", "names=m axes=2 watchdog_ms=2000000000"}) {
        hal_standin::reset();
        // Each refused load must return an error, say why, and leave neither a component nor
        // shared memory behind.
        EXPECT_NE(hal_standin::load(args), 0) << args;
        EXPECT_FALSE(hal_standin::messages().empty()) << args << ": no message";
        EXPECT_EQ(hal_standin::components(), 0) << args << ": the component stayed";
        EXPECT_EQ(hal_standin::segments(), 0) << args << ": shared memory stayed";
    }
    hal_standin::reset();
}

TEST(Loading, EightInstancesOfSixteenAxesFitBesideATypicalConfiguration)
{
    hal_standin::reset();
    ASSERT_EQ(hal_standin::load("names=a,b,c,d,e,f,g,h axes=16,16,16,16,16,16,16,16"), 0);
    std::vector<void*> blocks;
    for (const char* n : {"a", "b", "c", "d", "e", "f", "g", "h"}) {
        ASSERT_TRUE(hal_standin::funct(std::string(n) + ".update")) << n;
        auto* key = hal_standin::s32_at(std::string(n) + ".block");
        ASSERT_TRUE(key) << n;
        blocks.push_back(hal_standin::segment(*key));
    }
    // Sorted because std::unique finds only neighbouring duplicates. Two instances on one block
    // would overwrite each other's commands.
    std::sort(blocks.begin(), blocks.end());
    EXPECT_EQ(std::unique(blocks.begin(), blocks.end()), blocks.end()) << "two instances share a block";
    EXPECT_EQ(std::count(blocks.begin(), blocks.end(), nullptr), 0) << "a block is not an RTAPI segment";
    // HAL's memory (1 MiB by default) is shared with the rest of the
    // machine's configuration: leave it most of it.
    std::size_t used = hal_standin::hal_memory_used();
    RecordProperty("hal_memory_bytes", std::to_string(used));
    std::printf("eight instances of 16 axes: %zu bytes of HAL memory\n", used);
    // A quarter of the default memory is the most that eight full instances may take.
    EXPECT_LT(used, std::size_t(256 * 1024));
    hal_standin::unload();
    hal_standin::reset();
}

}  // namespace
