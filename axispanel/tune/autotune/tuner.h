// The automatic tuner: a few guarded test moves with the axis's present
// gains, the plant identified from all their samples, gains proposed with
// their predicted response, and on Apply one verification move. Driven by
// poll() from the caller's loop (the Tune window's timer, zqtrace's sleep);
// it never waits itself. Only the library's operations are used, so a HAL
// controller's servo axis tunes as the simulator's does.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "identification.h"
#include "prediction.h"
#include "proposal.h"
#include "trace_run.h"

namespace tune {

struct AutoTuneSettings {
    std::int16_t axis = 1;
    double distance = 4000;    // counts: the test moves' and the standard move's, out and back
    double travelMin = NAN;    // the travel window; NaN: half the distance beyond either end of the moves
    double travelMax = NAN;
    int moves = 5;             // test moves at most
    double band = 10;          // settling band, counts
};

// The share of the axis's speed and acceleration the first test move uses.
inline constexpr double FirstRateShare = 0.25;

class AutoTuner {
public:
    enum class State { Idle, Testing, Proposed, Verifying, Verified, Failed, Cancelled };

    AutoTuner(const TestLibrary& lib, std::int16_t handle) : lib_(lib), handle_(handle) {}
    ~AutoTuner();
    AutoTuner(const AutoTuner&) = delete;
    AutoTuner& operator=(const AutoTuner&) = delete;

    // Reads the gains, guards the axis and starts the first test move. False,
    // with message() telling why, when it cannot start.
    bool start(const AutoTuneSettings& settings);
    // True while moves run; then the state says how it ended.
    bool poll();
    // Writes the proposed gains and starts the verification move. The gains
    // from before come back when it fails or is cancelled.
    bool apply();
    // Writes back exactly the gains the tuner found.
    bool revert();
    // Stops a move at the machine's rate, ends the guard and restores any gains written.
    void cancel();

    State state() const { return state_; }
    bool running() const { return state_ == State::Testing || state_ == State::Verifying; }
    const std::string& message() const { return message_; }

    int moves() const { return moves_; }
    bool tripped() const { return tripped_; }
    bool leftWindow() const { return leftWindow_; }
    bool applied() const { return applied_; }

    const Identification& identification() const { return identification_; }
    const Proposal& proposal() const { return proposal_; }
    const Gains& gainsBefore() const { return before_; }
    // The standard move predicted with the proposed gains, and its figures.
    const std::vector<TraceSample>& predicted() const { return predicted_; }
    const Figures& predictedFigures() const { return predictedFigures_; }
    // The last run the tuner made (a test move, then the verification), and
    // the verification's figures.
    const RunRecord& lastRun() const { return lastRun_; }
    const Figures& measuredFigures() const { return measuredFigures_; }

private:
    bool fail(std::string why);  // a copy: why may be the run's message, which it ends
    bool guard(double share);
    bool startMove(double share);
    bool pollMove();
    void testDone();
    void verifyDone();
    bool writeGains(const Gains& g);
    bool restoreRecords();

    TestLibrary lib_;
    std::int16_t handle_;
    AutoTuneSettings settings_;
    State state_ = State::Idle;
    std::string message_;
    std::unique_ptr<TraceRun> run_;

    MotionConfig savedMotion_{};
    FilterConfig savedFilter_{};
    ExtraGains savedExtra_{};
    bool extra_ = false;      // the controller offers the extra gains
    bool written_ = false;    // gains other than the saved ones are in the controller
    bool applied_ = false;
    Gains before_;

    double followingLimit_ = 0;
    double share_ = FirstRateShare;
    bool stoppedEarly_ = false;
    std::size_t checked_ = 0;
    int settlePolls_ = 0;  // samples of the move looked at for the following error
    bool returning_ = false;  // moving back to the start after an early stop
    double start_ = 0;
    int moves_ = 0;
    bool tripped_ = false, leftWindow_ = false;
    LoopSetting loop_;
    StandardMove standard_;

    std::vector<std::vector<TraceSample>> runs_;
    Identification identification_;
    Proposal proposal_;
    std::vector<TraceSample> predicted_;
    Figures predictedFigures_;
    RunRecord lastRun_;
    Figures measuredFigures_;
};

}  // namespace tune
