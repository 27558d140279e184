// The motion library's operations as a program might call them, and as no
// program should: a call sequence decoded from the input, with hostile
// handles, axes, NaN, infinite and huge values and null pointers. After every
// call each open handle's axes must read finite values.
//
// Input: one byte per operation (its number modulo the count below), then the
// operation's arguments, each taken as it is needed:
//   handle  1 byte: 0-3 the n-th handle opened so far, 4: 0, 5: -1, 6: 65,
//           7 and up: 2 more bytes, any 16-bit value
//   axis    1 byte: below 240 (b % 19) - 1, that is -1 to 17; else 2 more
//           bytes, any 16-bit value
//   value   1 byte: an index into Hostile (modulo its size); 255: 8 more bytes,
//           any double
//   pointer 1 byte: even a valid one, odd null
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "fuzz_check.h"
#include "zqapi32.h"
#include "zqsim_control.h"

namespace {

const double Hostile[] = {0.0,     -0.0,     1.0,     -1.0,     0.5,      100.0,     -2500.0,   1e6,
                          1e12,    1.5e12,   1e15,    -1e15,    1e16,     1e300,     -1e308,    DBL_MAX,
                          -DBL_MAX, 1e-300,  DBL_MIN, 4.9e-324, NAN,      INFINITY,  -INFINITY, 5e6,
                          2e6,     0.001,    1e-4,    50000.0,  -50000.0, 3000.0,    -3000.0,   1000.0};
constexpr std::size_t HostileCount = sizeof Hostile / sizeof Hostile[0];

// Clock steps: short ones that keep a run fast, and ones the library must
// refuse. (Long valid steps are left out: stepping a moving axis through a day
// of samples takes long without being wrong.)
const double ClockSteps[] = {0.5, 1.0, 3.0, 10.0, 50.0, 250.0, 1000.0, 1e300, INFINITY, NAN, -1.0, 86400001.0};

enum Op {
    Open, Close, Reset, GetConfiguration, GetStatus, DecodeStatus, PendingError, Enable, SetPosition,
    ReadPosition, ReadFollowingError, ReadOptimal, ReadTarget, ReadPhase, IsStopped, MoveAbsolute,
    MoveRelative, GoHome, Stop, Abort, HaltAxis, HaltAll, SelectMode, SetJogDirection, SetSpeed, ReadSpeed,
    StartMotion, StorePoint, PlayPoint, SetMotion, SetFilter, ErrorText, RouteErrors, AdvanceClock,
    InjectFault, SetLimits, SetHome, SetLatency, Reload, OpCount
};

class Session {
public:
    explicit Session(FuzzBytes& in) : in_(in) {}

    std::int16_t handle()
    {
        std::uint8_t b = in_.byte();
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
        return b < 240 ? std::int16_t(b % 19 - 1) : std::int16_t(in_.u16());
    }
    double value()
    {
        std::uint8_t b = in_.byte();
        return b == 255 ? in_.rawDouble() : Hostile[b % HostileCount];
    }
    template <typename T>
    T* pointer(T& target)
    {
        return (in_.byte() & 1) ? nullptr : &target;
    }
    std::int16_t small(std::initializer_list<std::int16_t> choices)
    {
        std::uint8_t b = in_.byte();
        if (b >= 250)
            return std::int16_t(in_.u16());
        return choices.begin()[b % choices.size()];
    }

    void run(Op op)
    {
        double d = 0;
        std::int16_t phase = 0;
        switch (op) {
        case Open: {
            std::int16_t h = ZQOpen(small({0, 1, 2, 3, 4, -1}), small({2, 2, 2, 0}), in_.byte() & 1 ? nullptr : "");
            if (h > 0)
                handles_.push_back(h);
            break;
        }
        case Close: ZQClose(handle()); break;
        case Reset: ZQReset(handle(), small({0, 0, 1})); break;
        case GetConfiguration: {
            ConfigurationRecord r{};
            ZQGetConfiguration(handle(), pointer(r));
            break;
        }
        case GetStatus: ZQGetStatus(handle(), axis()); break;
        case DecodeStatus: {
            std::int16_t h = handle();
            std::uint32_t word = in_.u32();
            std::int16_t r = ZQDecodeStatus(h, word, small({1, 3, 4, 7, 13, 15, 17, 22, 23, 0, 2, 31, 32, -1}));
            FUZZ_CHECK(r == 0 || r == 1 || r < 0, "decode gave %d", r);
            break;
        }
        case PendingError: ZQPendingError(handle()); break;
        case Enable: ZQEnableAxis(handle(), axis(), small({1, 0, 2})); break;
        case SetPosition: ZQSetPosition(handle(), axis(), value()); break;
        case ReadPosition: ZQGetPositionEx(handle(), axis(), pointer(d)); break;
        case ReadFollowingError: ZQGetFollowingError(handle(), axis(), pointer(d)); break;
        case ReadOptimal: ZQGetOptimalEx(handle(), axis(), pointer(d)); break;
        case ReadTarget: ZQGetTargetEx(handle(), axis(), pointer(d)); break;
        case ReadPhase: ZQGetServoOutputPhase(handle(), axis(), pointer(phase)); break;
        case IsStopped: ZQIsStopped(handle(), axis(), value()); break;
        case MoveAbsolute: ZQMoveAbsolute(handle(), axis(), value()); break;
        case MoveRelative: ZQMoveRelative(handle(), axis(), value()); break;
        case GoHome: ZQGoHome(handle(), axis()); break;
        case Stop: ZQStop(handle(), axis()); break;
        case Abort: ZQAbort(handle(), axis()); break;
        case HaltAxis: ZQHaltAxis(handle(), axis()); break;
        case HaltAll: ZQHaltAll(handle(), small({0, 0, 1})); break;
        case SelectMode: {
            std::int16_t h = handle(), a = axis();
            ZQSelectMode(h, a, small({0, 0, 1}), small({2, 4, 3}));
            break;
        }
        case SetJogDirection: ZQSetJogDirection(handle(), axis(), small({1, 2, 0})); break;
        case SetSpeed: ZQSetSpeed(handle(), axis(), value()); break;
        case ReadSpeed: ZQReadSpeed(handle(), axis(), pointer(d)); break;
        case StartMotion: ZQStartMotion(handle(), axis()); break;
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
            ZQGetMotionConfig(h, a, &m);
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
            ZQSetMotionConfig(h, a, pointer(m));
            break;
        }
        case SetFilter: {
            std::int16_t h = handle(), a = axis();
            FilterConfig f{};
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
            std::memset(buffer, 'x', sizeof buffer);
            std::int16_t code = std::int16_t(in_.u16());
            std::int16_t size = small({128, 1, 5, 0, -1});
            std::int16_t r = ZQErrorText(code, in_.byte() & 1 ? nullptr : buffer, size);
            if (r == 0)
                FUZZ_CHECK(std::memchr(buffer, 0, std::size_t(size)) != nullptr, "text of %d not terminated", code);
            break;
        }
        case RouteErrors: ZQRouteErrors(nullptr, handle(), small({0, -2})); break;
        case AdvanceClock: {
            double ms = ClockSteps[in_.byte() % (sizeof ClockSteps / sizeof ClockSteps[0])];
            int r = ZQSIM_AdvanceClock(ms);
            FUZZ_CHECK((r == 0) == (ms >= 0 && ms <= 86400000.0), "advancing %g ms gave %d", ms, r);
            break;
        }
        case InjectFault: {
            std::int16_t id = small({0, 1, 2, 3, 9}), a = axis();
            ZQSIM_InjectAmplifierFault(id, a, in_.byte() & 1);
            break;
        }
        case SetLimits: {
            std::int16_t id = small({0, 1, 2, 3, 9}), a = axis();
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
            ZQSIM_Reload();
            break;
        case OpCount: break;
        }
    }

    // Every axis of every handle still open reads finite values.
    void checkFinite(Op after)
    {
        for (std::int16_t h : handles_) {
            ConfigurationRecord r{};
            if (ZQGetConfiguration(h, &r) != 0)
                continue;
            for (std::int16_t a = 1; a <= r.AxisCount; ++a) {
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
    std::uint32_t index()
    {
        switch (in_.byte() % 6) {
        case 0: return 0;
        case 1: return 1;
        case 2: return ZQSIM_POINT_CAPACITY - 1;
        case 3: return ZQSIM_POINT_CAPACITY;
        case 4: return 0xFFFFFFFFu;
        default: return in_.u32();
        }
    }

    FuzzBytes& in_;
    std::vector<std::int16_t> handles_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool once = [] {
        unsetenv("ZQSIM_CONFIG");
        ZQSIM_UseManualClock(1);
        return true;
    }();
    (void)once;
    if (ZQSIM_Reload() != 0)
        std::abort();
    FuzzBytes in(data, size);
    Session session(in);
    for (int calls = 0; calls < 200 && !in.empty(); ++calls) {
        auto op = Op(in.byte() % OpCount);
        session.run(op);
        session.checkFinite(op);
    }
    return 0;
}
