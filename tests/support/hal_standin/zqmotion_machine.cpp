/*
 * Runs one loaded component period by period against a simulated plant. The constructor loads it,
 * finds its shared block and binds its pins; attach() claims a client slot and post() queues
 * commands in that slot's ring. Queued commands wait for step(), which moves the plant on the
 * previous period's command, writes the feedback pins, feeds the watchdogs, calls the update
 * function and ends in sample(). The vectors plant, pins_ and in_force_ share one index, the axis
 * number minus one.
 */
#include "zqmotion_machine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "command_post.h"

namespace zqm_test {

// Offsets such as 36 are not multiples of eight, so the bytes are copied; reading or writing
// through a cast double pointer could be misaligned.
void put(std::uint8_t* record, int offset, double value) { std::memcpy(record + offset, &value, sizeof value); }

double get(const std::uint8_t* record, int offset)
{
    double v;
    std::memcpy(&v, record + offset, sizeof v);
    return v;
}

void servo_records(std::uint8_t motion[ZQM_MOTION_BYTES], std::uint8_t filter[ZQM_FILTER_BYTES])
{
    std::memset(motion, 0, ZQM_MOTION_BYTES);
    std::memset(filter, 0, ZQM_FILTER_BYTES);
    // Speeds and rates in hundredths of counts per second (per second²).
    put(motion, 0, 5e6);    // Acceleration
    put(motion, 8, 5e6);    // Deceleration
    put(motion, 16, 1e6);   // MaxVelocity
    put(motion, 36, 40.0);  // ProportionalGain
    put(motion, 44, 100.0); // MaxTorque
    put(filter, 0, 68.0);   // DerivativeGain
    put(filter, 8, 1.0);    // DerivSampling
    put(filter, 16, 4.0);   // IntegralGain
    put(filter, 24, 10.0);  // IntegrationLimit
    put(filter, 32, 0.9);   // VelocityGain
    put(filter, 56, 1000.0); // FollowingError
}

// Each early return leaves block_ null, so check loaded() before using the rest of the class. A
// failed load adds nothing to missing(), while an absent function, parameter or segment does.
Machine::Machine(const std::string& args, const std::string& name) : name_(name)
{
    hal_standin::reset();
    load_result_ = hal_standin::load(args);
    if (load_result_ != 0)
        return;
    update_ = hal_standin::funct(name + ".update");
    if (!update_) {
        missing_.push_back(name + ".update");
        return;
    }
    // The block: an RTAPI segment whose key is the "block" parameter, or
    // (before the layout parameter) in HAL memory at that distance from it.
    hal_s32_t* where = hal_standin::s32_at(name + ".block");
    if (!where) {
        missing_.push_back(name + ".block");
        return;
    }
    // The presence of the layout parameter decides, not its value. Without it the distance counts
    // bytes: a value of 64 puts the block 64 bytes past the parameter itself.
    if (hal_standin::s32_at(name + ".layout"))
        block_ = static_cast<zqm_block*>(hal_standin::segment(*where));
    else
        block_ = reinterpret_cast<zqm_block*>(const_cast<char*>(reinterpret_cast<volatile char*>(where)) + *where);
    if (!block_) {
        missing_.push_back("shared memory of " + name + ".block");
        return;
    }

    // A deque keeps its elements in place when it grows at the end, so pin pointers to earlier
    // dummy cells stay valid.
    auto cell = [&](const std::string& pin) -> Cell& {
        missing_.push_back(pin);
        return dummies_.emplace_back(Cell{});
    };
    auto bit = [&](const std::string& pin) -> hal_bit_t* {
        hal_bit_t* p = hal_standin::bit_at(pin);
        return p ? p : &cell(pin).b;
    };
    auto flt = [&](const std::string& pin) -> hal_float_t* {
        hal_float_t* p = hal_standin::float_at(pin);
        return p ? p : &cell(pin).f;
    };
    machine_on_ = bit(name + ".machine-on");
    ok_out_ = bit(name + ".ok-out");
    for (int n = 1; n <= block_->axes; ++n) {
        std::string a = name + ".axis." + std::to_string(n) + ".";
        AxisPins p{};
        p.pos_cmd = flt(a + "pos-cmd");
        p.vel_cmd = flt(a + "vel-cmd");
        p.pos_fb = flt(a + "pos-fb");
        p.enable = bit(a + "enable");
        p.amp_fault = bit(a + "amp-fault");
        p.home_sw = bit(a + "home-sw");
        p.pos_lim_sw = bit(a + "pos-lim-sw");
        p.neg_lim_sw = bit(a + "neg-lim-sw");
        p.index_enable = bit(a + "index-enable");
        p.fault = bit(a + "fault");
        p.output = flt(a + "output");
        p.homed = bit(a + "homed");
        // Read as the design's defaults when missing.
        p.max_vel = flt(a + "max-vel");
        p.max_accel = flt(a + "max-accel");
        p.max_ferror = flt(a + "max-ferror");
        if (hal_standin::float_at(a + "max-vel") == nullptr) {
            *p.max_vel = 10000.0;
            *p.max_accel = 50000.0;
            *p.max_ferror = 1000.0;
        }
        pins_.push_back(p);
        plant.emplace_back();
        in_force_.push_back({*p.max_vel, *p.max_accel, *p.max_ferror});
    }
    *machine_on_ = true;  // as the sim machine's HAL file sets it
}

Machine::~Machine()
{
    if (load_result_ == 0)
        hal_standin::unload();
    hal_standin::reset();
}

// The Program is held by pointer, so the returned reference survives later attaches. When no slot
// can be claimed its slot stays -1; check that before posting, because post() uses it as an index.
Program& Machine::attach(int slot, int pause_after)
{
    auto& p = *programs_.emplace_back(std::make_unique<Program>());
    p.pid = next_pid_++;
    for (int i = 0; i < ZQM_MAX_CLIENTS && p.slot < 0; ++i) {
        // The exchange succeeds only if the slot still holds the expected pid. For the first free
        // slot that is 0; for a given slot it is whoever is there, so with slot 2 held by 4000, a
        // new program 4001 replaces it.
        std::int32_t holder = slot < 0 ? 0 : __atomic_load_n(&block_->clients[i].pid, __ATOMIC_ACQUIRE);
        if ((slot < 0 || i == slot) &&
            __atomic_compare_exchange_n(&block_->clients[i].pid, &holder, p.pid, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            p.slot = i;
    }
    if (p.slot < 0)
        return p;
    if (pause_after == 1)
        step();
    zqm_client& c = block_->clients[p.slot];
    p.session = zqm_begin_session(c);
    if (pause_after == 2)
        step();
    __atomic_store_n(&c.fed, __atomic_load_n(&block_->tick, __ATOMIC_ACQUIRE), __ATOMIC_RELEASE);
    if (pause_after == 3)
        step();
    for (int n = 1; n <= axes(); ++n) {
        if (block_->views[n - 1].configured)
            continue;
        std::uint8_t motion[ZQM_MOTION_BYTES], filter[ZQM_FILTER_BYTES];
        servo_records(motion, filter);
        post(p, ZQM_OP_SET_MOTION, n, 0.0, motion, sizeof motion);
        post(p, ZQM_OP_SET_FILTER, n, 0.0, filter, sizeof filter);
        post(p, ZQM_OP_KEEP_DEFAULTS, n);
    }
    return p;
}

std::uint32_t Machine::post(Program& p, int op, int axis, double arg, const void* record, std::size_t size)
{
    zqm_client& c = block_->clients[p.slot];
    if (__atomic_load_n(&c.posted, __ATOMIC_RELAXED) - __atomic_load_n(&c.taken, __ATOMIC_ACQUIRE) >= ZQM_RING)
        return 0;
    return zqm_post(*block_, c, p.session, op, axis, arg, record, size);
}

std::uint32_t Machine::take_stamp() { return __atomic_fetch_add(&block_->stamp, 1, __ATOMIC_ACQ_REL); }

std::uint32_t Machine::post_stamped(Program& p, std::uint32_t stamp, int op, int axis, double arg)
{
    zqm_client& c = block_->clients[p.slot];
    std::uint32_t posted = __atomic_load_n(&c.posted, __ATOMIC_RELAXED);
    // The counters run on without being reduced to the ring size, and unsigned subtraction gives
    // the number waiting even after a wrap: posted 2 and taken 4294967294 make 4.
    if (posted - __atomic_load_n(&c.taken, __ATOMIC_ACQUIRE) >= ZQM_RING)
        return 0;
    zqm_command& k = c.ring[posted % ZQM_RING];
    k = zqm_command{};
    k.op = op;
    k.axis = axis;
    k.arg = arg;
    k.session = p.session;
    k.stamp = stamp;
    // Published last and with release order, so a reader that sees the new count also sees the
    // completed command.
    __atomic_store_n(&c.posted, posted + 1, __ATOMIC_RELEASE);
    return posted + 1;
}

std::optional<int> Machine::result(const Program& p, std::uint32_t seq) const
{
    const zqm_client& c = block_->clients[p.slot];
    // Sequence numbers start at 1, and the signed difference stays right across a wrap. For seq 5,
    // taken 4 gives -1 and no result yet; taken 5 gives 0 and reads entry 4 modulo the ring size.
    // Read a result before the ring comes round and reuses its entry.
    if (seq == 0 || std::int32_t(__atomic_load_n(&c.taken, __ATOMIC_ACQUIRE) - seq) < 0)
        return std::nullopt;
    return c.ring[(seq - 1) % ZQM_RING].result;
}

void Machine::release(Program& p)
{
    // The slot keeps its pid until step() has run the update, so RELEASE is still seen under its
    // owner. Clearing alive stops the feeding at once.
    post(p, ZQM_OP_RELEASE);
    p.alive = false;
    leaving_.push_back(&p);
}

void Machine::step(long period_ns)
{
    std::vector<double> shifts(axes(), 0.0);
    for (int i = 0; i < axes(); ++i) {
        Plant& pl = plant[i];
        AxisPins& p = pins_[i];
        double was = pl.x;
        // A drive that is off holds the motor where it is.
        if (*p.enable) {
            // The command is in encoder counts and x is physical, hence the offset. With the
            // default lag of 0.2, a goal of 100 from 0 gives 20, then 36.
            double goal = *p.pos_cmd + pl.offset;
            if (pl.model == Plant::Follow)
                pl.x = goal;
            else if (pl.model == Plant::Lag)
                pl.x += (goal - pl.x) * pl.lag;
        }
        // The encoder zeroes its count at the first mark passed while
        // index-enable is set, and clears it.
        if (*p.index_enable && pl.index_every > 0.0) {
            // Moving from 950 to 1020 with marks every 1000 and offset 0 finds mark 1000: the
            // shift is -1000 and pos-fb reads 20. A start exactly on a mark does not count as
            // passing it upwards, and if several marks are crossed the highest is used.
            double lo = std::min(was, pl.x), hi = std::max(was, pl.x);
            double mark = std::floor(hi / pl.index_every) * pl.index_every;
            if (mark > lo) {
                shifts[i] = pl.offset - mark;
                pl.offset = mark;
                *p.index_enable = false;
            }
        }
        *p.pos_fb = pl.feedback ? *pl.feedback : pl.x - pl.offset;
        *p.home_sw = pl.x >= pl.home_lo && pl.x <= pl.home_hi;
        bool pos = pl.x >= pl.pos_limit, neg = pl.x <= pl.neg_limit;
        *p.pos_lim_sw = pl.shared_limits ? pos || neg : pos;
        *p.neg_lim_sw = pl.shared_limits ? pos || neg : neg;
        *p.amp_fault = pl.amp_fault;
    }
    std::uint32_t tick = __atomic_load_n(&block_->tick, __ATOMIC_ACQUIRE);
    // The pid comparison keeps a program that lost its slot from feeding the watchdog of its
    // successor.
    for (auto& prog : programs_)
        if (prog->alive && prog->slot >= 0 && block_->clients[prog->slot].pid == prog->pid)
            __atomic_store_n(&block_->clients[prog->slot].fed, tick, __ATOMIC_RELEASE);
    std::size_t first_line = hal_standin::messages().size();
    clock_ns_ += period_ns;
    hal_standin::set_time(clock_ns_);
    auto begin = std::chrono::steady_clock::now();
    (*update_)(period_ns);
    update_time_ = std::chrono::steady_clock::now() - begin;
    if (loop)
        for (int i = 0; i < axes(); ++i)
            *pins_[i].output = loop(i + 1, *pins_[i].pos_fb);
    ++periods_;
    // Freed only after the update, and only if the slot still holds this pid, so a program that
    // took it over meanwhile keeps it.
    for (Program* p : leaving_) {
        std::int32_t me = p->pid;
        __atomic_compare_exchange_n(&block_->clients[p->slot].pid, &me, 0, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    }
    leaving_.clear();
    sample(period_ns, shifts, first_line);
}

void Machine::sample(long period_ns, const std::vector<double>& shifts, std::size_t first_line)
{
    // Feedback and x were set before the update, pos and vel come after it, so a Follow axis's x
    // trails pos by one period.
    Sample s;
    s.period = periods_;
    s.T = period_ns * 1e-9;
    s.ok_out = *ok_out_;
    s.machine_on = *machine_on_;
    auto& msgs = hal_standin::messages();
    for (std::size_t i = first_line; i < msgs.size(); ++i)
        s.lines.push_back(msgs[i].text);
    for (int i = 0; i < axes(); ++i) {
        AxisPins& p = pins_[i];
        AxisSample a;
        a.pos = *p.pos_cmd;
        a.vel = *p.vel_cmd;
        a.fb = *p.pos_fb;
        a.x = plant[i].x;
        a.shift = shifts[i];
        a.enable = *p.enable;
        a.fault = *p.fault;
        a.homed = *p.homed;
        a.index_enable = *p.index_enable;
        a.pos_lim = *p.pos_lim_sw;
        a.neg_lim = *p.neg_lim_sw;
        a.home_sw = *p.home_sw;
        a.amp_fault = *p.amp_fault;
        a.status = block_->views[i].status;
        // A value out of range is not taken: the last valid one holds.
        std::array<double, 3> raw = {*p.max_vel, *p.max_accel, *p.max_ferror};
        // Each value is judged alone: setting max-accel to -1 keeps the earlier 50000 while a
        // valid new max-vel is still taken.
        for (int k = 0; k < 3; ++k)
            if (std::isfinite(raw[k]) && raw[k] > 0.0 && raw[k] <= 1e15)
                in_force_[i][k] = raw[k];
        a.max_vel = in_force_[i][0];
        a.max_accel = in_force_[i][1];
        a.ferror_limit = std::min(get(block_->views[i].filter, 56), in_force_[i][2]);
        s.axes.push_back(a);
    }
    last_ = s;
    if (keep_trace)
        trace.push_back(s);
    if (on_sample)
        on_sample(last_);
}

void Machine::run(long periods, long period_ns)
{
    for (long i = 0; i < periods; ++i)
        step(period_ns);
}

// The predicate is tested only after a step, so one period runs even if it already holds; a max of
// 0 runs none and returns false.
bool Machine::run_until(const std::function<bool(const Sample&)>& pred, long max, long period_ns)
{
    for (long i = 0; i < max; ++i) {
        step(period_ns);
        if (pred(last_))
            return true;
    }
    return false;
}

bool Machine::set(const std::string& what, double value)
{
    std::string full = name_ + "." + what;
    if (auto* f = hal_standin::float_at(full)) {
        *f = value;
        return true;
    }
    if (auto* b = hal_standin::bit_at(full)) {
        *b = value != 0.0;
        return true;
    }
    if (auto* s = hal_standin::s32_at(full)) {
        *s = rtapi_s32(value);
        return true;
    }
    missing_.push_back(full);
    return false;
}

bool Machine::set_axis(int axis, const std::string& what, double value)
{
    return set("axis." + std::to_string(axis) + "." + what, value);
}

// Updated by sample(), so a value given to set() shows here only after the next step. Names other
// than max-vel and max-accel select max-ferror.
double Machine::in_force(int axis, const std::string& what) const
{
    int k = what == "max-vel" ? 0 : what == "max-accel" ? 1 : 2;
    return in_force_[axis - 1][k];
}

// A missing name gives NaN, which fails equality and ordering tests, and is not added to
// missing().
double Machine::axis_value(int axis, const std::string& what) const
{
    std::string full = name_ + ".axis." + std::to_string(axis) + "." + what;
    if (auto* f = hal_standin::float_at(full))
        return *f;
    if (auto* b = hal_standin::bit_at(full))
        return *b;
    if (auto* s = hal_standin::s32_at(full))
        return *s;
    return NAN;
}

}  // namespace zqm_test
