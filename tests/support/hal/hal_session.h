// A HAL session of the test's own: LinuxCNC's HAL started with a HAL file
// (the sim machine by default) through scripts/hal-sim, stopped again at the
// end. Pins are read and set with halcmd, as a machine builder would.
//
// A machine runs one HAL at a time: test programs take turns through a lock
// (HalTurn) instead of stopping each other's HAL.
#pragma once

#include <string>
#include <vector>

namespace zqtest {

// The machine's HAL for this process alone while it lives: waits for other
// test programs' sessions to end, and stops one only when the test program
// that started it has died. HAL does not run once it is ok().
class HalTurn {
public:
    HalTurn();
    ~HalTurn();
    HalTurn(const HalTurn&) = delete;
    HalTurn& operator=(const HalTurn&) = delete;

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    // Marks HAL as started by this process (for the next turn's judgement).
    void started(bool yes);

private:
    int fd_ = -1;
    bool ok_ = false;
    std::string error_;
};

class HalSession {
public:
    // Starts HAL; on failure error() says why.
    explicit HalSession(const std::string& halFile = {});
    ~HalSession();
    HalSession(const HalSession&) = delete;
    HalSession& operator=(const HalSession&) = delete;

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }

    std::string getp(const std::string& pin) const;
    double number(const std::string& pin) const;
    bool bit(const std::string& pin) const { return getp(pin) == "TRUE"; }
    void setp(const std::string& pin, const std::string& value) const;
    void sets(const std::string& signal, const std::string& value) const;
    // What HAL's realtime side has logged in this session.
    std::string log() const;

    // What LinuxCNC's sampler recorded in FIFO fifo since it was last read:
    // one row per servo period, the sampler's pins in their order. Lost
    // periods are an error.
    struct Recording {
        std::vector<std::vector<double>> rows;
        std::string error;
    };
    Recording samples(int fifo = 0) const;

    // Where the sim machine's files lie.
    static std::string simFile(const char* name);
    // A HAL file of the test's own: the sim machine and the lines given
    // after it. Its path.
    static std::string simMachineWith(const std::string& name, const std::string& lines);
    // Whether a missing LinuxCNC must fail the test rather than skip it.
    static bool required();

private:
    HalTurn turn_;
    bool ok_ = false;
    std::string error_;
};

// Runs a shell command; its standard output (and error), and its status.
std::string shell(const std::string& command, int* status = nullptr);

// A program joins one HAL session for its life, so a test that starts a
// session of its own runs in a test program of its own: in the child,
// false (go on with the test); in the parent, runs the current test in a
// child, reports its failures or its skip, and returns true.
bool ranInChild();

}  // namespace zqtest

// The first line of a test that starts its own HAL session.
#define ZQ_HAL_OWN_PROCESS()        \
    do {                            \
        if (zqtest::ranInChild())   \
            return;                 \
    } while (0)

// Starts the session for a test, failing in CI and skipping elsewhere when
// LinuxCNC is not installed.
#define ZQ_REQUIRE_HAL(session)                                                      \
    do {                                                                             \
        if (!(session).ok()) {                                                       \
            if (zqtest::HalSession::required())                                      \
                FAIL() << "HAL did not start: " << (session).error();                \
            else                                                                     \
                GTEST_SKIP() << "HAL did not start: " << (session).error();          \
        }                                                                            \
    } while (0)
