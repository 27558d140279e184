// One zqmotion instance loaded into the stand-in HAL, with a plant behind its
// pins and programs posting commands into its block the way the motion
// library does. step() runs one servo period as HAL's thread would: the
// plant and encoder first, then the component's update function.
#pragma once

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hal_standin.h"
#include "zqmotion_block.h"

namespace zqm_test {

// The mechanics, encoder and switches behind one axis. Positions are the
// physical ones, counts.
struct Plant {
    enum Model {
        Follow,  // reaches the command within the period (a stepper, the sim machine's loop-back)
        Lag,     // a servo: makes `lag` of the remaining way each period
        Stuck,   // a slipping coupling or a dead encoder: does not move
    } model = Follow;
    double x = 0.0;
    double lag = 0.2;
    double offset = 0.0;                 // encoder: pos-fb = x - offset; becomes the mark at an index
    std::optional<double> feedback;      // pos-fb regardless of x (a fixed value, NaN)
    double home_lo = NAN, home_hi = NAN; // home switch closed for x in [lo, hi]
    double pos_limit = INFINITY;         // positive limit switch closed for x >= it
    double neg_limit = -INFINITY;        // negative limit switch closed for x <= it
    bool shared_limits = false;          // one input wired to both limit pins
    double index_every = 0.0;            // an index mark at every multiple (0: no index)
    bool amp_fault = false;
};

struct AxisSample {
    double pos = 0, vel = 0, fb = 0, x = 0;
    double shift = 0;  // pos-fb's jump at an encoder index this period
    bool enable = false, fault = false, homed = false, index_enable = false;
    bool pos_lim = false, neg_lim = false, home_sw = false, amp_fault = false;
    std::uint32_t status = 0;
    double max_vel = 0, max_accel = 0, ferror_limit = 0;  // in force this period
};

struct Sample {
    long period = 0;  // periods run so far, this one included
    double T = 0;     // seconds
    std::vector<AxisSample> axes;
    bool ok_out = false, machine_on = false;
    std::vector<std::string> lines;  // printed during this period
};

struct Program {
    int slot = -1;
    std::int32_t pid = 0;
    std::uint32_t session = 0;
    bool alive = true;  // calls the library (feeds the watchdog) every period
};

// The library's default records for a servo axis: 50000 counts/s² both ways,
// 10000 counts/s, following error 1000.
void servo_records(std::uint8_t motion[ZQM_MOTION_BYTES], std::uint8_t filter[ZQM_FILTER_BYTES]);
// Writes a double into a record at a byte offset (the records are packed).
void put(std::uint8_t* record, int offset, double value);
double get(const std::uint8_t* record, int offset);

class Machine {
public:
    // Loads the component with args ("names=m axes=2") and sets machine-on.
    explicit Machine(const std::string& args = "names=m axes=2", const std::string& name = "m");
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    int load_result() const { return load_result_; }
    bool loaded() const { return block_ != nullptr; }
    // Pins and parameters the component should have but lacks (read as 0).
    const std::vector<std::string>& missing() const { return missing_; }
    zqm_block& block() { return *block_; }
    int axes() const { return int(plant.size()); }
    const std::string& name() const { return name_; }

    std::vector<Plant> plant;

    // A program opens the controller: takes the first free slot (or the given
    // one, from a program that died) and, for axes nobody has set up yet,
    // posts the default records. With pause_after k, a servo period runs
    // right after the library's k-th store into the slot (1: its pid, 2: its
    // session, 3: its first feed), as a takeover may be interleaved.
    Program& attach(int slot = -1, int pause_after = 0);
    // Posts a command; returns its sequence number in the program's ring (0
    // when the ring is full, as the library would wait).
    std::uint32_t post(Program& p, int op, int axis = 0, double arg = 0.0, const void* record = nullptr, std::size_t size = 0);
    // Takes a stamp and never publishes a command with it (a program stopped
    // between the two).
    std::uint32_t take_stamp();
    // Publishes a command with a stamp taken earlier (a program held up
    // between taking the stamp and publishing).
    std::uint32_t post_stamped(Program& p, std::uint32_t stamp, int op, int axis = 0, double arg = 0.0);
    // The command's result once the servo thread took it.
    std::optional<int> result(const Program& p, std::uint32_t seq) const;
    // The program closes the controller: RELEASE, then its slot is free
    // after the next period.
    void release(Program& p);

    // One servo period of period_ns.
    void step(long period_ns = 1000000);
    void run(long periods, long period_ns = 1000000);
    // Runs until pred holds after a period, at most max periods; whether it did.
    bool run_until(const std::function<bool(const Sample&)>& pred, long max, long period_ns = 1000000);

    const Sample& last() const { return last_; }
    // How long the update function took in the latest period.
    std::chrono::nanoseconds update_time() const { return update_time_; }
    long period() const { return periods_; }
    std::vector<Sample> trace;  // every sample while keep_trace
    // The builder's values in force: a value out of range is not taken.
    double in_force(int axis, const std::string& what) const;
    bool keep_trace = true;
    std::function<void(const Sample&)> on_sample;
    // A servo loop after the component in the thread: its output pin from
    // the axis's feedback of this period.
    std::function<double(int axis, double fb)> loop;

    // Instance pins and axis pins/parameters by their name after "NAME." or
    // "NAME.axis.N.". set() records a missing one.
    bool set(const std::string& what, double value);
    bool set_axis(int axis, const std::string& what, double value);
    double axis_value(int axis, const std::string& what) const;
    void set_machine_on(bool on) { *machine_on_ = on; }
    const zqm_view& view(int axis) const { return block_->views[axis - 1]; }

private:
    struct AxisPins {
        hal_float_t *pos_cmd, *vel_cmd, *pos_fb;
        hal_bit_t *enable, *amp_fault, *home_sw, *pos_lim_sw, *neg_lim_sw, *index_enable, *fault, *homed;
        hal_float_t *max_vel, *max_accel, *max_ferror, *output;
    };
    void sample(long period_ns, const std::vector<double>& shifts, std::size_t first_line);

    std::string name_;
    int load_result_ = 0;
    zqm_block* block_ = nullptr;
    const hal_standin::Funct* update_ = nullptr;
    std::vector<AxisPins> pins_;
    hal_bit_t *machine_on_ = nullptr, *ok_out_ = nullptr;
    std::vector<std::string> missing_;
    union Cell {
        bool b;
        double f;
        rtapi_s32 s;
    };
    std::deque<Cell> dummies_;  // what a missing pin reads
    std::vector<std::unique_ptr<Program>> programs_;
    std::vector<Program*> leaving_;
    std::int32_t next_pid_ = 4000;
    long long clock_ns_ = 1000000000LL;
    std::vector<std::array<double, 3>> in_force_;  // max-vel, max-accel, max-ferror
    long periods_ = 0;
    std::chrono::nanoseconds update_time_{0};
    Sample last_;
};

}  // namespace zqm_test
