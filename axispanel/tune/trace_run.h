// One traced test of an axis: a relative move out and back (or a step) with
// the axis's own speed and acceleration, captured every servo sample. Driven
// by poll() from whatever loop the caller has (the Tune window's timer,
// zqtrace's sleep), it never waits itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "figures.h"
#include "trace_csv.h"
#include "zq_records.h"
#include "zqapi32.h"

namespace tune {

struct TestSettings {
    std::int16_t axis = 1;
    double distance = 4000;     // counts, signed; the back leg returns by as much
    bool step = false;          // a step instead of the profiled move
    double travelMin = -1e15;   // the actual position must stay within these
    double travelMax = 1e15;
    double band = 10;           // settling band, counts
    double holdSeconds = 0.5;   // captured after each leg's command ends
    double rateShare = 1;       // the moves run at this share of the axis's speed and acceleration (a test's guard sets them)
};

// The card's operations bound by name, and the capture extension.
struct TestLibrary {
    const ZqApi* api = nullptr;
    const ZqTraceApi* trace = nullptr;
};

// At least this many samples, whatever the move.
inline constexpr std::int32_t MinimumSamples = 4000;

// Seconds a trapezoidal move of distance takes (rates in counts/s, counts/s^2).
double moveSeconds(double distance, double speed, double acceleration, double deceleration);

// The library's text for a code, e.g. "Axis is switched off (-13)".
std::string libraryText(const TestLibrary& lib, std::int16_t code);

class TraceRun {
public:
    enum class State { Idle, Running, Finished, Stopped, Failed };

    TraceRun(const TestLibrary& lib, std::int16_t handle) : lib_(lib), handle_(handle) {}
    ~TraceRun();
    TraceRun(const TraceRun&) = delete;
    TraceRun& operator=(const TraceRun&) = delete;

    // Checks the axis and the travel window, arms the capture and starts the
    // out leg. False, with message() telling why, when the test cannot start.
    bool start(const TestSettings& settings);
    // Takes the new samples, starts the back leg when due, ends the run on a
    // fault, a limit, a refused command or a step outside the travel window.
    // True while the run goes on.
    bool poll();
    // Stops the axis with its deceleration and ends the run at once.
    void stop();

    State state() const { return state_; }
    bool running() const { return state_ == State::Running; }
    const std::string& message() const { return message_; }
    const RunRecord& record() const { return record_; }
    std::vector<Figures> figures() const { return runFigures(record_.samples, record_.band); }
    std::int32_t requested() const { return record_.info.Requested; }

private:
    bool fail(const std::string& text);
    bool failCode(std::int16_t code);
    bool takeSamples();
    bool axisFault();
    void restoreStep();
    void finish(State state);

    TestLibrary lib_;
    std::int16_t handle_;
    TestSettings settings_;
    State state_ = State::Idle;
    std::string message_;
    RunRecord record_;
    bool backCommanded_ = false;
    std::int32_t legSamples_ = 0;
    bool stepRaised_ = false;
    MotionConfig savedMotion_{};
    double savedSpeed_ = 0;
    bool speedSaved_ = false;
};

}  // namespace tune
