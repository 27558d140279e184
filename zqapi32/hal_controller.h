// A controller whose axes run in LinuxCNC's HAL, in an instance of our
// zqmotion component. The library only posts commands into the instance's
// shared block and reads what the servo thread publishes there; HAL's own
// library is loaded only when such a controller is opened.
//
// Motion commands do not wait for the servo thread: the library decides their
// result from the published state by the rules the component applies too
// (axis_rules.h), and until the component has taken them, readings show what
// they will make of the axis (not stopped, the new target, speed and mode).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "axis_rules.h"
#include "sim_config.h"
#include "zq_records.h"
#include "zqtrace.h"

struct zqm_block;
struct zqm_view;

namespace zqsim {

class HalController;

// The most samples one trace holds, on a simulated or a HAL controller.
constexpr std::int32_t TraceCapacity = 65536;

// One axis as the operations see it: the same calls as a simulated Axis.
class HalAxis {
public:
    // posted: the program's commands so far; none of them is this axis's.
    HalAxis(HalController& controller, int number, std::uint32_t posted) : c_(&controller), n_(number) { p_.until = posted; }

    std::uint32_t status(double) const;
    std::int16_t enable(double, bool on);
    std::int16_t setPosition(double, double position);
    std::int16_t moveTo(double, double position);
    std::int16_t moveBy(double, double distance);
    std::int16_t goHome(double);
    std::int16_t startMotion(double);
    std::int16_t selectMode(double, std::int16_t mode);
    std::int16_t setDirection(std::int16_t direction);
    std::int16_t setSpeed(double speed);
    void stop(double);
    void abort(double);

    double actual() const;
    double optimal(double) const;
    double target(double) const;
    double followingError(double) const;
    std::int16_t outputPhase() const;
    bool stopped(double t) const;
    double speed() const;

    MotionConfig motion() const;
    FilterConfig filter() const;
    std::int16_t setMotion(const MotionConfig& m);
    std::int16_t setFilter(const FilterConfig& f);

private:
    // What this program's commands not yet taken will make of the axis.
    struct Pending {
        std::uint32_t until = 0;  // the component has taken them once it took this many
        int mode = 0, direction = 0;
        double speed = 0.0, target = 0.0;
        bool ownTarget = false;  // a move set the target
        bool started = false;    // motion will run
    };

    const zqm_view& view() const;
    bool pending() const;
    Pending& shadow();
    zq_axis_state rules();
    zq_axis_bounds bounds() const;
    std::int16_t post(int op, double arg = 0.0, const void* record = nullptr, std::size_t size = 0);
    std::int16_t send(int op, double arg = 0.0);

    HalController* c_;
    int n_;
    Pending p_;
};

class HalController {
public:
    // Attaches to the HAL instance the setup names and takes a client slot.
    // On failure: a library error code; halErrorText() gives the reason and
    // the way out.
    static std::int16_t attach(const ControllerSetup& setup, std::unique_ptr<HalController>& out);
    ~HalController();
    HalController(const HalController&) = delete;
    HalController& operator=(const HalController&) = delete;

    HalAxis* axis(std::int16_t n) { return n >= 1 && n <= std::int16_t(axes_.size()) ? &axes_[std::size_t(n - 1)] : nullptr; }
    // Every call feeds the watchdog; fails when the servo thread has stopped
    // or the instance was unloaded.
    std::int16_t feed();
    // Gives the client slot back, stopping the motion this program started.
    void release();
    // Posts one command for the servo thread; seq becomes the count of
    // commands posted with it. Waits only while the ring is full.
    std::int16_t send(int op, int axis, double arg, const void* record, std::size_t size, std::uint32_t& seq);
    // Posts one command and waits for the servo thread to carry it out.
    std::int16_t post(int op, int axis, double arg = 0.0, const void* record = nullptr, std::size_t size = 0);
    // Whether the servo thread has not yet taken the command numbered seq.
    bool pending(std::uint32_t seq) const;
    const zqm_view& view(int axis) const;
    const std::string& name() const { return name_; }

    // The trace extension: the servo thread writes the samples into this
    // program's ring in the block; the library gathers them here.
    std::int16_t traceArm(std::int16_t axis, std::int32_t samples);
    std::int16_t traceInfo(TraceInfo& info);
    const std::vector<TraceSample>& traceSamples();
    std::int16_t traceCancel();

    // The tuning extension on a HAL axis: the extra gains on the component's
    // gain pins, and a test's guard kept by the servo thread.
    std::int16_t extraGains(std::int16_t axis, ExtraGains& gains);
    std::int16_t setExtraGains(std::int16_t axis, const ExtraGains& gains);
    std::int16_t testBegin(std::int16_t axis, const TestGuard& guard);
    std::int16_t testEnd(std::int16_t axis);
    std::int16_t testCheck(std::int16_t axis);

    std::int16_t reset();
    std::int16_t haltAll();
    std::int16_t storePoint(std::int16_t axis, std::uint32_t index);
    std::int16_t playPoint(std::int16_t axis, std::uint32_t index);

private:
    HalController() = default;
    std::int16_t noAnswer() const;
    std::int16_t alive();

    std::string name_;
    zqm_block* block_ = nullptr;
    int client_ = -1;
    std::vector<HalAxis> axes_;
    void gatherTrace();
    struct Trace {
        bool armed = false;  // by this program, since it took the slot
        std::int16_t axis = 0;
        std::int32_t requested = 0;
        std::vector<TraceSample> samples;
    };
    Trace trace_;
    std::vector<bool> stepper_;
    std::uint32_t session_ = 0;  // this program's, in the slot
    std::uint64_t loaded_ = 0;   // the block's, when this program joined
    std::uint32_t late_ = 0;     // the slot's dropped commands already said
    std::int16_t gone_ = 0;      // why the block is gone: unloaded, or HAL restarted (final)
    bool sameClock_ = false;
    std::uint32_t lastTick_ = 0;
    std::chrono::steady_clock::time_point lastProgress_;
};

// The reason of the last failure of a HAL controller, for ZQErrorText.
const std::string& halErrorText();

}  // namespace zqsim
