// One traced test of an axis: a relative move out and back (or a step) with
// the axis's own speed and acceleration, captured every servo sample. Where
// the library has the tuning group the controller guards the test: it keeps
// the travel window and gives a step its rates, and the records are never
// written. Driven by poll() from whatever loop the caller has (the Tune
// window's timer, zqtrace's sleep), it never waits itself.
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
    double travelMin = -1e15;   // the axis must stay within these
    double travelMax = 1e15;
    double band = 10;           // a profiled move's settling band, counts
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

// What the user must hear before this test runs: a step at or above the
// following-error limit, an axis whose only protection is the travel window.
std::vector<std::string> testWarnings(const TestLibrary& lib, std::int16_t handle, const TestSettings& settings);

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
    // Stops the axis and waits (up to timeoutMs, sleeping in steps) until it
    // stands; for callers with no loop of their own. True when it stands.
    bool waitStopped(int timeoutMs);

    State state() const { return state_; }
    bool running() const { return state_ == State::Running; }
    const std::string& message() const { return message_; }
    const RunRecord& record() const { return record_; }
    // The figures the run stands by: none or only whole legs' when it ended early.
    std::vector<Figures> figures() const { return recordFigures(record_); }
    std::int32_t requested() const { return record_.info.Requested; }

private:
    bool fail(const std::string& text);
    bool failCode(std::int16_t code);
    bool takeSamples();
    bool axisFault();
    bool guardFault();
    void finish(State state);

    TestLibrary lib_;
    std::int16_t handle_;
    TestSettings settings_;
    State state_ = State::Idle;
    std::string message_;
    RunRecord record_;
    bool backCommanded_ = false;
    std::int32_t legSamples_ = 0;
    bool guarded_ = false;
};

}  // namespace tune
