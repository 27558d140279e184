// The library on a HAL controller: what the HAL tests share. HAL runs in real
// time, so the tests wait for conditions instead of stepping a clock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <unistd.h>

#include "hal_session.h"
#include "sim_fixture.h"

namespace zqhal {

using Clock = std::chrono::steady_clock;

inline bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The sim machine: axes 1 and 3 servos (a lagging motor), 2 and 4 steppers
// (feedback = command). Stepper defaults: 20000 counts/s^2, 5000 counts/s.
constexpr std::int16_t HalServo = 1;
constexpr std::int16_t HalStepper = 2;

inline std::string axisPin(std::int16_t axis, const char* pin, const std::string& instance = "sim")
{
    return instance + ".axis." + std::to_string(axis) + "." + pin;
}

// The sim machine's home and limit switches come through debounce filters:
// a switch is set at the filter's input (sim-home-N.in, sim-pos-lim-N.in,
// sim-neg-lim-N.in) and reaches the axis 5 periods later.
inline std::string switchInput(std::int16_t axis, const char* pin)
{
    std::string name = pin;  // home-sw, pos-lim-sw, neg-lim-sw
    return "sim-" + name.substr(0, name.size() - 3) + "-" + std::to_string(axis) + ".in";
}

// A program of the build, beside the test programs.
inline std::string binFile(const char* name)
{
    const char* bin = std::getenv("ZQ_TEST_BIN");
    return std::string(bin ? bin : ".") + "/" + name;
}

// A controllers file of the test's own.
inline std::string controllersFile(const std::string& name, const std::string& body)
{
    std::string path = ::testing::TempDir() + name + "-" + std::to_string(getpid()) + ".ini";
    std::ofstream(path) << body;
    return path;
}

// Two programs' controllers on the sim machine: 0 and 1 are the same axes.
inline const std::string TwoPrograms = "[controller 0]\nhal = sim\naxes = 0, 1, 2, 7\n[controller 1]\nhal = sim\naxes = 0, 1, 2, 7\n";

class HalTest : public SimTest {
protected:
    // Controller 0 of config open on the running HAL machine, every axis reset
    // and at 0.
    void attach(const std::string& config = zqtest::HalSession::simFile("controllers.ini"))
    {
        ASSERT_NE(api.ZQOpen, nullptr);
        hooks.useManualClock(0);
        setenv("ZQSIM_CONFIG", config.c_str(), 1);
        ASSERT_EQ(hooks.reload(), 0);
        h = open();
        ASSERT_GT(h, 0);
        ASSERT_EQ(api.ZQReset(h, 0), 0);
        ConfigurationRecord r{};
        ASSERT_EQ(api.ZQGetConfiguration(h, &r), 0);
        for (std::int16_t axis = 1; axis <= r.AxisCount; ++axis)
            ASSERT_EQ(api.ZQSetPosition(h, axis, 0.0), 0);
    }

    void TearDown() override
    {
        stopTicking();
        if (h > 0)
            api.ZQClose(h);
        hooks.reload();
        unsetenv("ZQSIM_CONFIG");
    }

    bool stopped(std::int16_t axis) { return api.ZQIsStopped(h, axis, 0.0) == 1; }
    // Waits as a program does between its display ticks, calling the library
    // (which feeds the watchdog).
    void poll(std::int16_t axis, int ms)
    {
        for (auto end = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < end; sleepMs(20))
            stopped(axis);
    }
    // Stopped, and the looped-back feedback, which trails the command by a
    // servo period, has caught up.
    bool settles(std::int16_t axis, int timeoutMs = 5000)
    {
        bool done = waitFor([&] { return stopped(axis); }, timeoutMs);
        sleepMs(10);
        return done;
    }

    // Calls the library every 20 ms from a thread of its own, as a program's
    // display tick does, so that the watchdog leaves this program's motion
    // alone while the test waits on halcmd.
    void startTicking()
    {
        ticking_ = true;
        ticker_ = std::thread([this] {
            while (ticking_) {
                api.ZQIsStopped(h, 1, 0.0);
                sleepMs(20);
            }
        });
    }
    void stopTicking()
    {
        ticking_ = false;
        if (ticker_.joinable())
            ticker_.join();
    }

    std::int16_t h = 0;

private:
    std::thread ticker_;
    std::atomic<bool> ticking_{false};
};

}  // namespace zqhal
