// The motion library's operations as a program might call them, and as no
// program should: a call sequence decoded from the input, with hostile
// handles, axes, NaN, infinite and huge values and null pointers. After every
// call each open handle's axes must read finite values.
//
// Input: one byte per operation (its number modulo the count below), then the
// operation's arguments in the order the call lists them (read one by one, so
// every compiler decodes an input alike):
//   handle  1 byte: 0-3 the n-th handle opened so far, 4: 0, 5: -1, 6: 65,
//           7 and up: 2 more bytes, any 16-bit value
//   axis    1 byte: below 240 (b % 19) - 1, that is -1 to 17; else 2 more
//           bytes, any 16-bit value
//   value   1 byte: an index into Hostile (modulo its size); 255: 8 more bytes,
//           any double
//   pointer 1 byte: even a valid one, odd null
//   count   1 byte: below 250 one of the operation's choices; else 4 more
//           bytes, any 32-bit value
// The trace extension's operations come after the card's, the tuning group's
// after those, so that an input's operations written before them decode as
// they did.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "fuzz_check.h"
#include "zqapi32.h"
#include "zqsim_control.h"
#include "zqtrace.h"

namespace {

// The order and number of entries belong to the input format: a byte picks entry b % 32, so both
// 20 and 52 mean NaN. Inserting or removing an entry changes what saved inputs do.
const double Hostile[] = {0.0,     -0.0,     1.0,     -1.0,     0.5,      100.0,     -2500.0,   1e6,
                          1e12,    1.5e12,   1e15,    -1e15,    1e16,     1e300,     -1e308,    DBL_MAX,
                          -DBL_MAX, 1e-300,  DBL_MIN, 4.9e-324, NAN,      INFINITY,  -INFINITY, 5e6,
                          2e6,     0.001,    1e-4,    50000.0,  -50000.0, 3000.0,    -3000.0,   1000.0};
constexpr std::size_t HostileCount = sizeof Hostile / sizeof Hostile[0];

// Clock steps: short ones that keep a run fast, and ones the library must
// refuse. (Long valid steps are left out: stepping a moving axis through a day
// of samples takes long without being wrong.)
const double ClockSteps[] = {0.5, 1.0, 3.0, 10.0, 50.0, 250.0, 1000.0, 1e300, INFINITY, NAN, -1.0, 86400001.0};

// The position is the operation's number in the input. With 48 operations byte 2 is Reset, and so
// is byte 50. A new entry goes directly before OpCount: bytes below the old count then keep their
// meaning, while larger ones wrap differently.
enum Op {
    Open, Close, Reset, GetConfiguration, GetStatus, DecodeStatus, PendingError, Enable, SetPosition,
    ReadPosition, ReadFollowingError, ReadOptimal, ReadTarget, ReadPhase, IsStopped, MoveAbsolute,
    MoveRelative, GoHome, Stop, Abort, HaltAxis, HaltAll, SelectMode, SetJogDirection, SetSpeed, ReadSpeed,
    StartMotion, StorePoint, PlayPoint, SetMotion, SetFilter, ErrorText, RouteErrors, AdvanceClock,
    InjectFault, SetLimits, SetHome, SetLatency, Reload, TraceArm, TraceInfo, TraceRead, TraceCancel,
    ReadExtraGains, SetExtraGains, TestBegin, TestEnd, TestCheck, OpCount
};

// Decodes one input and carries it out. The decoders each consume bytes from the shared reader
// in_, so the order in which run() calls them is the input format. handles_ is the only state that
// lasts from one operation to the next.
class Session {
public:
    explicit Session(FuzzBytes& in) : in_(in) {}

    std::int16_t handle()
    {
        std::uint8_t b = in_.byte();
        // Closed handles stay in handles_, so these bytes also produce stale ones. A number not
        // yet reached gives 0: with two handles opened, byte 1 is the second and byte 3 is 0.
        if (b < 4)
            return b < handles_.size() ? handles_[b] : std::int16_t(0);
        switch (b) {
        case 4: return 0;
        case 5: return -1;
        case 6: return 65;
        default: return std::int16_t(in_.u16());
        }
    }
    std::int16_t axis()
    {
        std::uint8_t b = in_.byte();
        // Byte 0 is axis -1, 18 is 17, and 19 starts again at -1.
        return b < 240 ? std::int16_t(b % 19 - 1) : std::int16_t(in_.u16());
    }
    double value()
    {
        std::uint8_t b = in_.byte();
        // 255 is taken out before the modulo, so it never selects a table entry.
        return b == 255 ? in_.rawDouble() : Hostile[b % HostileCount];
    }
    template <typename T>
    T* pointer(T& target)
    {
        // Takes its byte either way, keeping the rest of the input in step. The address is that of
        // the caller's variable, which must outlive the library call.
        return (in_.byte() & 1) ? nullptr : &target;
    }
    // Repeating a choice makes it more likely: {2, 2, 2, 0} gives 2 about three times in four.
    // From 250 up, two more bytes give any 16-bit value. The list must not be empty, because its
    // size is the divisor.
    std::int16_t small(std::initializer_list<std::int16_t> choices)
    {
        std::uint8_t b = in_.byte();
        if (b >= 250)
            return std::int16_t(in_.u16());
        return choices.begin()[b % choices.size()];
    }

    void run(Op op)
    {
        // Shared targets for the operations that read a single value. Most return codes are
        // dropped on purpose: a refusal is a proper answer to hostile arguments, and what counts
        // is that nothing crashes and the checks hold.
        double d = 0;
        std::int16_t phase = 0;
        switch (op) {
        case Open: {
            // Declarators in one declaration are evaluated from left to right, so id takes its
            // byte before mode.
            std::int16_t id = small({0, 1, 2, 3, 4, -1}), mode = small({2, 2, 2, 0});
            std::int16_t h = ZQOpen(id, mode, in_.byte() & 1 ? nullptr : "");
            // Only positive results are handles; zero and error codes are not kept.
            if (h > 0)
                handles_.push_back(h);
            break;
        }
        case Close: ZQClose(handle()); break;
        case Reset: {
            // The handle is read in a statement of its own because the arguments of one call may
            // be evaluated in any order, and the next one reads input too.
            std::int16_t h = handle();
            ZQReset(h, small({0, 0, 1}));
            break;
        }
        case GetConfiguration: {
            ConfigurationRecord r{};
            std::int16_t h = handle();
            ZQGetConfiguration(h, pointer(r));
            break;
        }
        case GetStatus: {
            std::int16_t h = handle();
            ZQGetStatus(h, axis());
            break;
        }
        case DecodeStatus: {
            std::int16_t h = handle();
            std::uint32_t word = in_.u32();
            std::int16_t r = ZQDecodeStatus(h, word, small({1, 3, 4, 7, 13, 15, 17, 22, 23, 0, 2, 31, 32, -1}));
            // Any refusal is negative, so a positive answer other than 1 is a failure.
            FUZZ_CHECK(r == 0 || r == 1 || r < 0, "decode gave %d", r);
            break;
        }
        case PendingError: ZQPendingError(handle()); break;
        case Enable: {
            std::int16_t h = handle(), a = axis();
            ZQEnableAxis(h, a, small({1, 0, 2}));
            break;
        }
        case SetPosition: {
            std::int16_t h = handle(), a = axis();
            ZQSetPosition(h, a, value());
            break;
        }
        case ReadPosition: {
            std::int16_t h = handle(), a = axis();
            ZQGetPositionEx(h, a, pointer(d));
            break;
        }
        case ReadFollowingError: {
            std::int16_t h = handle(), a = axis();
            ZQGetFollowingError(h, a, pointer(d));
            break;
        }
        case ReadOptimal: {
            std::int16_t h = handle(), a = axis();
            ZQGetOptimalEx(h, a, pointer(d));
            break;
        }
        case ReadTarget: {
            std::int16_t h = handle(), a = axis();
            ZQGetTargetEx(h, a, pointer(d));
            break;
        }
        case ReadPhase: {
            std::int16_t h = handle(), a = axis();
            ZQGetServoOutputPhase(h, a, pointer(phase));
            break;
        }
        case IsStopped: {
            std::int16_t h = handle(), a = axis();
            ZQIsStopped(h, a, value());
            break;
        }
        case MoveAbsolute: {
            std::int16_t h = handle(), a = axis();
            ZQMoveAbsolute(h, a, value());
            break;
        }
        case MoveRelative: {
            std::int16_t h = handle(), a = axis();
            ZQMoveRelative(h, a, value());
            break;
        }
        case GoHome: {
            std::int16_t h = handle();
            ZQGoHome(h, axis());
            break;
        }
        case Stop: {
            std::int16_t h = handle();
            ZQStop(h, axis());
            break;
        }
        case Abort: {
            std::int16_t h = handle();
            ZQAbort(h, axis());
            break;
        }
        case HaltAxis: {
            std::int16_t h = handle();
            ZQHaltAxis(h, axis());
            break;
        }
        case HaltAll: {
            std::int16_t h = handle();
            ZQHaltAll(h, small({0, 0, 1}));
            break;
        }
        case SelectMode: {
            std::int16_t h = handle(), a = axis();
            ZQSelectMode(h, a, small({0, 0, 1}), small({2, 4, 3}));
            break;
        }
        case SetJogDirection: {
            std::int16_t h = handle(), a = axis();
            ZQSetJogDirection(h, a, small({1, 2, 0}));
            break;
        }
        case SetSpeed: {
            std::int16_t h = handle(), a = axis();
            ZQSetSpeed(h, a, value());
            break;
        }
        case ReadSpeed: {
            std::int16_t h = handle(), a = axis();
            ZQReadSpeed(h, a, pointer(d));
            break;
        }
        case StartMotion: {
            std::int16_t h = handle();
            ZQStartMotion(h, axis());
            break;
        }
        case StorePoint: {
            std::int16_t h = handle(), a = axis();
            ZQStorePoint(h, a, index(), small({1, 1, 0}));
            break;
        }
        case PlayPoint: {
            std::int16_t h = handle(), a = axis();
            ZQPlayPoint(h, a, index());
            break;
        }
        case SetMotion: {
            std::int16_t h = handle(), a = axis();
            MotionConfig m{};
            // Starts from the axis's present settings, so that the few fields changed below meet
            // otherwise ordinary ones. The zeroed record keeps its contents defined if the call
            // fills in nothing.
            ZQGetMotionConfig(h, a, &m);
            // One to four changes: byte 6 gives n = 2 and so three rounds. The same field may be
            // hit twice, and then the later value stands.
            for (int n = in_.byte() % 4; n >= 0; --n) {
                double v = value();
                switch (in_.byte() % 6) {
                case 0: m.Acceleration = v; break;
                case 1: m.Deceleration = v; break;
                case 2: m.MaxVelocity = v; break;
                case 3: m.MinVelocity = v; break;
                case 4: m.ProportionalGain = v; break;
                default: m.MaxTorque = v; break;
                }
            }
            // By now m is filled in, but the pointer byte can still turn the argument into null.
            ZQSetMotionConfig(h, a, pointer(m));
            break;
        }
        case SetFilter: {
            std::int16_t h = handle(), a = axis();
            FilterConfig f{};
            // Works as in SetMotion: present settings first, then one to four fields replaced.
            ZQGetFilterConfig(h, a, &f);
            for (int n = in_.byte() % 4; n >= 0; --n) {
                double v = value();
                switch (in_.byte() % 6) {
                case 0: f.DerivativeGain = v; break;
                case 1: f.DerivSampling = v; break;
                case 2: f.IntegralGain = v; break;
                case 3: f.IntegrationLimit = v; break;
                case 4: f.VelocityGain = v; break;
                default: f.FollowingError = v; break;
                }
            }
            ZQSetFilterConfig(h, a, pointer(f));
            break;
        }
        case ErrorText: {
            char buffer[128];
            // With the buffer full of 'x', a zero found afterwards must have been written by the
            // call. Otherwise one left on the stack could pass for the terminator.
            std::memset(buffer, 'x', sizeof buffer);
            std::int16_t code = std::int16_t(in_.u16());
            std::int16_t size = small({128, 1, 5, 0, -1});
            std::int16_t r = ZQErrorText(code, in_.byte() & 1 ? nullptr : buffer, size);
            if (r == 0)
                FUZZ_CHECK(std::memchr(buffer, 0, std::size_t(size)) != nullptr, "text of %d not terminated", code);
            break;
        }
        case RouteErrors: {
            std::int16_t h = handle();
            ZQRouteErrors(nullptr, h, small({0, -2}));
            break;
        }
        case AdvanceClock: {
            // Twelve steps, chosen by the byte modulo 12: 4 and 16 both advance 50 ms.
            double ms = ClockSteps[in_.byte() % (sizeof ClockSteps / sizeof ClockSteps[0])];
            int r = ZQSIM_AdvanceClock(ms);
            // Must succeed exactly for 0 to 86400000 ms, one day. NaN fails both comparisons, so
            // it has to be refused, as do -1 and 86400001, one millisecond too many.
            FUZZ_CHECK((r == 0) == (ms >= 0 && ms <= 86400000.0), "advancing %g ms gave %d", ms, r);
            break;
        }
        case InjectFault: {
            // Takes an id, as ZQOpen does, and not a handle, so it needs no earlier Open.
            std::int16_t id = small({0, 1, 2, 3, 9}), a = axis();
            ZQSIM_InjectAmplifierFault(id, a, in_.byte() & 1);
            break;
        }
        case SetLimits: {
            std::int16_t id = small({0, 1, 2, 3, 9}), a = axis();
            // Read ahead of the call to fix the order. The two limits are drawn independently, so
            // they may be reversed, equal or NaN.
            double lo = value();
            ZQSIM_SetLimits(id, a, lo, value());
            break;
        }
        case SetHome: {
            std::int16_t id = small({0, 1, 2, 3, 9}), a = axis();
            ZQSIM_SetHomeSwitch(id, a, value());
            break;
        }
        case SetLatency: {
            std::int16_t id = small({0, 1, 2, 3, 9});
            ZQSIM_SetLatency(id, small({0, 1, 15, 100, 10001, -1}));
            break;
        }
        case Reload:
            // handles_ is left as it is, so later operations also try handles from before the
            // reload.
            ZQSIM_Reload();
            break;
        case TraceArm: {
            std::int16_t h = handle(), a = axis();
            ZQX_TraceArm(h, a, count({1, 100, 4000, TraceCapacity, TraceCapacity + 1, 0, -1}));
            break;
        }
        // The enumerator TraceInfo hides the library's struct of that name, hence the leading ::
        // wherever the type is meant.
        case TraceInfo: {
            ::TraceInfo i{};
            std::int16_t h = handle();
            // Accepting a null pointer is caught as well: i would stay zeroed, and checkInfo
            // demands a sample period above 0.
            if (ZQX_TraceInfo(h, pointer(i)) == 0)
                checkInfo(i);
            break;
        }
        case TraceRead: readTrace(); break;
        case TraceCancel: ZQX_TraceCancel(handle()); break;
        case ReadExtraGains: {
            ExtraGains g{};
            std::int16_t h = handle(), a = axis();
            // The values are looked at only after success; a refusal promises nothing about g.
            if (ZQX_ReadExtraGains(h, a, pointer(g)) == 0)
                FUZZ_CHECK(std::isfinite(g.AccelerationFeedforward) && std::isfinite(g.Bias), "extra gains %g %g",
                           g.AccelerationFeedforward, g.Bias);
            break;
        }
        case SetExtraGains: {
            std::int16_t h = handle(), a = axis();
            ExtraGains g{};
            // One statement for each value, as everywhere the order of the bytes matters.
            g.AccelerationFeedforward = value();
            g.Bias = value();
            ZQX_SetExtraGains(h, a, pointer(g));
            break;
        }
        case TestBegin: {
            std::int16_t h = handle(), a = axis();
            TestGuard g{};
            // The five values are independent, so Min can lie above Max and a rate can be negative
            // or NaN.
            g.Min = value();
            g.Max = value();
            g.Acceleration = value();
            g.Deceleration = value();
            g.MaxVelocity = value();
            ZQX_TestBegin(h, a, pointer(g));
            break;
        }
        case TestEnd: {
            std::int16_t h = handle();
            ZQX_TestEnd(h, axis());
            break;
        }
        case TestCheck: {
            std::int16_t h = handle();
            ZQX_TestCheck(h, axis());
            break;
        }
        // Cannot be reached from the input, since the number is taken modulo OpCount. It is here
        // so that the switch names every enumerator.
        case OpCount: break;
        }
    }

    // Every axis of every handle still open reads finite values.
    void checkFinite(Op after)
    {
        for (std::int16_t h : handles_) {
            ConfigurationRecord r{};
            // Closed handles are still in the list; one the library refuses is skipped, so only
            // working handles are checked.
            if (ZQGetConfiguration(h, &r) != 0)
                continue;
            for (std::int16_t a = 1; a <= r.AxisCount; ++a) {
                // Zeros give every entry a defined value before the reads, whose return codes are
                // not looked at.
                double v[5] = {0, 0, 0, 0, 0};
                ZQGetPositionEx(h, a, &v[0]);
                ZQGetOptimalEx(h, a, &v[1]);
                ZQGetTargetEx(h, a, &v[2]);
                ZQGetFollowingError(h, a, &v[3]);
                ZQReadSpeed(h, a, &v[4]);
                for (double x : v)
                    FUZZ_CHECK(std::isfinite(x), "after operation %d: handle %d axis %d reads %g %g %g %g %g", after, h,
                               a, v[0], v[1], v[2], v[3], v[4]);
            }
        }
    }

private:
    // Has to agree with the library's own capacity. It limits the buffer in readTrace(), so if the
    // library held more, a valid long read would run past the end and look like a finding.
    static constexpr std::int32_t TraceCapacity = 65536;

    // As small(), but for 32-bit arguments: from 250 up it takes four more bytes.
    std::int32_t count(std::initializer_list<std::int32_t> choices)
    {
        std::uint8_t b = in_.byte();
        if (b >= 250)
            return std::int32_t(in_.u32());
        return choices.begin()[b % choices.size()];
    }

    static void checkInfo(const ::TraceInfo& i)
    {
        // Captured, Requested and Capacity must not decrease in that order. The state test relies
        // on TraceIdle and TraceDone being the lowest and highest states. A NaN period fails too,
        // because it is not greater than 0.
        FUZZ_CHECK(i.State >= TraceIdle && i.State <= TraceDone && i.Captured >= 0 && i.Missed >= 0 &&
                       i.Captured <= i.Requested && i.Requested <= i.Capacity && i.SamplePeriod > 0,
                   "trace info: state %d, %d of %d captured, %d missed, capacity %d, period %g", i.State, i.Captured,
                   i.Requested, i.Missed, i.Capacity, i.SamplePeriod);
    }

    // A read gets a buffer as long as it asks for (up to one past the
    // capacity), so a read the library should refuse and does not shows as an
    // overflow.
    void readTrace()
    {
        std::int16_t h = handle();
        ::TraceInfo info{};
        // Asks how much is held so that the choices below can sit right at the edge. A refused
        // handle counts as holding 0.
        std::int32_t held = ZQX_TraceInfo(h, &info) == 0 ? info.Captured : 0;
        std::int32_t first = count({0, 1, held - 1, held, -1, INT32_MAX});
        // Worked out in 64 bits, because held minus a very negative first does not fit in 32. The
        // upper bound stops one short of INT32_MAX so that rest + 1 below cannot overflow. With 10
        // held and first 9, rest is 1: reading 1 is the longest valid read, and 2 is one too many.
        const std::int32_t rest = std::int32_t(std::clamp<std::int64_t>(std::int64_t(held) - first, INT32_MIN, INT32_MAX - 1));
        std::int32_t n = count({0, 1, 16, held, rest, rest + 1, -1, INT32_MAX});
        // A negative n gives an empty buffer and a huge one stops at 65537 samples, so an input
        // cannot ask for gigabytes.
        std::vector<TraceSample> buffer(std::size_t(std::clamp(n, 0, TraceCapacity + 1)));
        TraceSample* out = (in_.byte() & 1) ? nullptr : buffer.data();
        // After a refusal, or with nothing asked for, there are no samples to check.
        if (ZQX_TraceRead(h, first, n, out) != 0 || n <= 0)
            return;
        // The capture may have grown meanwhile: a controller's interface
        // latency lets the model run on during each call.
        if (ZQX_TraceInfo(h, &info) == 0)
            held = info.Captured;
        // An accepted read must have had a real buffer and stayed within the capture: 3 samples
        // from 2 need at least 5 held. The sum is taken in 64 bits, as first may be close to
        // INT32_MAX.
        FUZZ_CHECK(out && first >= 0 && std::int64_t(first) + n <= held, "read %d from %d of %d held", n, first, held);
        for (std::int32_t k = 0; k < n; ++k) {
            const TraceSample& s = buffer[std::size_t(k)];
            FUZZ_CHECK(std::isfinite(s.Time) && std::isfinite(s.Command) && std::isfinite(s.Actual) &&
                           std::isfinite(s.FollowingError) && std::isfinite(s.Output) && std::isfinite(s.Velocity) &&
                           std::isfinite(s.ActualVelocity),
                       "sample %d: %g %g %g %g %g %g", first + k, s.Time, s.Command, s.Actual, s.FollowingError,
                       s.Output, s.Velocity);
            // Time must strictly increase, so a repeated sample fails as well. The first one has
            // no predecessor in the buffer.
            FUZZ_CHECK(k == 0 || s.Time > buffer[std::size_t(k - 1)].Time, "sample %d goes back in time", first + k);
        }
    }

    std::uint32_t index()
    {
        // Favours the edges: 0 and 1, the values on both sides of the point capacity, and the
        // largest 32-bit number. The sixth case reads any value from four more bytes.
        switch (in_.byte() % 6) {
        case 0: return 0;
        case 1: return 1;
        case 2: return ZQSIM_POINT_CAPACITY - 1;
        case 3: return ZQSIM_POINT_CAPACITY;
        case 4: return 0xFFFFFFFFu;
        default: return in_.u32();
        }
    }

    // A reference, not a copy: the main loop reads operation numbers from the same object, so both
    // move through the input together. It must outlive the session.
    FuzzBytes& in_;
    std::vector<std::int16_t> handles_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Done once per process, on the first input. Removing the variable keeps the surrounding
    // environment from changing a result, and the manual clock leaves it to AdvanceClock to step
    // time, so an input can be replayed.
    static const bool once = [] {
        unsetenv("ZQSIM_CONFIG");
        ZQSIM_UseManualClock(1);
        return true;
    }();
    (void)once;
    // Comes before each input, so that a finding depends on that input alone and not on those run
    // before it. If it fails, nothing after it could be relied on, so the run stops.
    if (ZQSIM_Reload() != 0)
        std::abort();
    FuzzBytes in(data, size);
    Session session(in);
    // The limit of 200 bounds the time spent on a long input. An operation begun on the last bytes
    // still runs, its missing arguments read as 0: the first handle, axis -1, a valid pointer.
    for (int calls = 0; calls < 200 && !in.empty(); ++calls) {
        auto op = Op(in.byte() % OpCount);
        session.run(op);
        // Runs after refused calls too, since a rejected value must not have leaked into an axis's
        // state.
        session.checkFinite(op);
    }
    return 0;
}
