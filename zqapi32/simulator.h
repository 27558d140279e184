// Process-wide state of the simulated controllers: controllers by ID, open
// handles with their error routing, and the clock. Every member is used with
// mutex held.
#pragma once

#include <QObject>
#include <QPointer>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "axis_model.h"
#include "hal_controller.h"
#include "sim_config.h"
#include "zqtrace.h"

namespace zqsim {

// A program's trace of one axis (the extension's ZQX_Trace* operations).
struct Capture {
    // The most samples one capture may hold: 32.8 s at 0.5 ms.
    static constexpr std::int32_t Capacity = TraceCapacity;

    std::int16_t axis = 0;
    std::int32_t state = TraceIdle;
    std::int32_t requested = 0;
    std::uint64_t commandsAtArm = 0;  // the axis's motion commands when armed
    std::int64_t firstSample = 0;
    std::vector<TraceSample> samples;
};

struct Controller {
    Controller(const ControllerSetup& setup, double epochMs);

    ControllerSetup setup;
    std::vector<Axis> axes;  // empty for a HAL controller
    // Attached while a handle on a HAL controller is open.
    std::unique_ptr<HalController> hal;
    std::int64_t sample = 0;  // servo samples since epochMs
    double epochMs;
    // Point memory, axis-major per point; allocated on first store.
    std::vector<double> points;
    std::vector<std::uint8_t> stored;
    // By handle; a recording capture keeps the model from skipping samples.
    std::map<std::int16_t, Capture> captures;
    // Some capture is armed or recording: without one, the model's steps pay
    // nothing for the trace.
    bool tracing = false;

    double now() const { return double(sample) * SampleSeconds; }
    // Starts the armed captures whose axis took a motion command, and adds
    // the present sample to the recording ones.
    void trace(bool startArmed);
    bool recording() const;
    Axis* axis(std::int16_t n) { return n >= 1 && n <= std::int16_t(axes.size()) ? &axes[std::size_t(n - 1)] : nullptr; }
    bool onHal() const { return !setup.halName.empty(); }
};

struct HandleSlot {
    bool used = false;
    std::int16_t id = 0;
    bool routed = false;
    QPointer<QObject> window;
    std::int16_t pending = 0;
};

class Simulator {
public:
    static Simulator& instance();

    std::mutex mutex;

    // Reads the configuration if not done yet (again after a failure).
    std::int16_t ensureLoaded();
    std::int16_t reload();
    const std::string& configError() const { return configError_; }

    Controller* controller(std::int16_t id);
    HandleSlot* slot(std::int16_t handle);
    std::int16_t open(std::int16_t id);  // handle, or a negative error code
    void close(std::int16_t handle);

    // A call that reaches the card: waits out the interface latency, then
    // brings the controller's model up to now; a HAL controller whose servo
    // thread stopped gives its error code.
    std::int16_t talk(Controller& c);
    void advance(Controller& c);

    double nowMs() const;
    void useManualClock(bool on);
    std::int16_t advanceManualClock(double ms);

    // Remembers the failure as the handle's pending error and, when routed,
    // posts the report to the window's event queue.
    void report(HandleSlot& slot, std::int16_t code, const char* operation);

private:
    Simulator() = default;
    void rebase(double newNow);

    static constexpr int MaxHandles = 64;
    bool loaded_ = false;
    std::string configError_;
    ControllerSetups setups_;
    std::map<std::int16_t, Controller> controllers_;
    std::array<HandleSlot, MaxHandles> slots_{};
    bool manual_ = false;
    double manualNowMs_ = 0.0;
};

}  // namespace zqsim
