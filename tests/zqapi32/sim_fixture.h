// The real simulated library, loaded as the programs load it, with its test
// hooks and a fresh, manually clocked simulation for every test.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "library_loader.h"
#include "sim_errors.h"
#include "zq_codes.h"
#include "zqsim_control.h"
#include "zqtrace.h"

// The pointers stay null until simHooks looks them up; a missing one is recorded as a test failure
// there.
struct SimHooks {
    ZQSIM_UseManualClock_t useManualClock = nullptr;
    ZQSIM_AdvanceClock_t advanceClock = nullptr;
    ZQSIM_NowMs_t nowMs = nullptr;
    ZQSIM_InjectAmplifierFault_t injectAmplifierFault = nullptr;
    ZQSIM_SetLimits_t setLimits = nullptr;
    ZQSIM_SetHomeSwitch_t setHomeSwitch = nullptr;
    ZQSIM_SetLatency_t setLatency = nullptr;
    ZQSIM_Reload_t reload = nullptr;
    ZQSIM_PointCapacity_t pointCapacity = nullptr;
};

// Every operation bound by its name, whatever the programs bind it by.
inline const ZqApi& simApi()
{
    // Runs once, at first use, and the table then serves every test in the process. A failed load
    // is recorded on the test that came first; the check of ZQOpen in SetUp stops the others.
    static ZqApi api = [] {
        ZqApi a{};
        std::string error;
        if (!zq::loadMotionLibrary(a, zq::Binding::ByName, error))
            ADD_FAILURE() << error;
        std::string path = zq::motionLibraryPath();
// Looks up each operation by its own name as text and replaces whatever the loader bound; the
// ordinal and binding arguments are ignored. decltype supplies the matching function type.
#define ZQ_BIND_BY_NAME(result, name, ordinal, byName, byOrdinal, params) \
    a.name = reinterpret_cast<decltype(a.name)>(zq::findSymbol(path, #name));
        ZQAPI32_OPERATIONS(ZQ_BIND_BY_NAME)
#undef ZQ_BIND_BY_NAME
        return a;
    }();
    return api;
}

inline const SimHooks& simHooks()
{
    static SimHooks hooks = [] {
        SimHooks h;
        std::string path = zq::motionLibraryPath();
        // Takes the type for the cast from the slot itself; decltype gives a reference here, which
        // must be stripped first. A missing symbol does not end the search, so all missing hooks
        // are listed.
        auto find = [&](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(zq::findSymbol(path, name));
            if (!slot)
                ADD_FAILURE() << "missing hook " << name;
        };
        find(h.useManualClock, "ZQSIM_UseManualClock");
        find(h.advanceClock, "ZQSIM_AdvanceClock");
        find(h.nowMs, "ZQSIM_NowMs");
        find(h.injectAmplifierFault, "ZQSIM_InjectAmplifierFault");
        find(h.setLimits, "ZQSIM_SetLimits");
        find(h.setHomeSwitch, "ZQSIM_SetHomeSwitch");
        find(h.setLatency, "ZQSIM_SetLatency");
        find(h.reload, "ZQSIM_Reload");
        find(h.pointCapacity, "ZQSIM_PointCapacity");
        return h;
    }();
    return hooks;
}

// There is no clean-up after a test: each starts fresh because SetUp reloads the simulation, not
// because the previous test tidied up.
class SimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to precede the reload, so that no controllers file named in the environment is used.
        unsetenv("ZQSIM_CONFIG");
        ASSERT_NE(api.ZQOpen, nullptr);
        // From here on simulated time moves only through run, so results do not depend on the
        // speed of the machine.
        hooks.useManualClock(1);
        ASSERT_EQ(hooks.reload(), 0);
    }

    std::int16_t open(std::int16_t id = 0)
    {
        std::int16_t h = api.ZQOpen(id, zq::OpenMode, "");
        EXPECT_GT(h, 0);
        return h;
    }

    // Accepts fractions of a millisecond. A failed ASSERT leaves only this helper, and the calling
    // test goes on.
    void run(double ms) { ASSERT_EQ(hooks.advanceClock(ms), 0); }

    // Steps in 1 ms until the axis reports a finished profile.
    double runUntilStopped(std::int16_t h, std::int16_t axis, double limitMs = 60000)
    {
        // Counts whole steps, so a profile with 2187.5 ms left gives 2188 and a finished one gives
        // 0. The limit ends the loop for an axis that keeps moving.
        double waited = 0;
        while (!api.ZQIsStopped(h, axis, 0.0) && waited < limitMs) {
            run(1);
            waited += 1;
        }
        EXPECT_LT(waited, limitMs) << "axis " << axis << " never stopped";
        return waited;
    }

    double position(std::int16_t h, std::int16_t axis)
    {
        // If the read fails and leaves v alone, the NaN also fails any later comparison, where a 0
        // could pass as a real position. The next three helpers do the same.
        double v = NAN;
        EXPECT_EQ(api.ZQGetPositionEx(h, axis, &v), 0);
        return v;
    }
    double optimal(std::int16_t h, std::int16_t axis)
    {
        double v = NAN;
        EXPECT_EQ(api.ZQGetOptimalEx(h, axis, &v), 0);
        return v;
    }
    double target(std::int16_t h, std::int16_t axis)
    {
        double v = NAN;
        EXPECT_EQ(api.ZQGetTargetEx(h, axis, &v), 0);
        return v;
    }
    double followingError(std::int16_t h, std::int16_t axis)
    {
        double v = NAN;
        EXPECT_EQ(api.ZQGetFollowingError(h, axis, &v), 0);
        return v;
    }
    bool has(std::int16_t h, std::int16_t axis, std::int16_t selector)
    {
        // A negative error code from the decoder fails the check below and then counts as false.
        std::int16_t r = api.ZQDecodeStatus(h, api.ZQGetStatus(h, axis), selector);
        EXPECT_TRUE(r == 0 || r == 1) << "selector " << selector << " gave " << r;
        return r == 1;
    }

    const ZqApi& api = simApi();
    const SimHooks& hooks = simHooks();
};

// Controller 0's axes: 1 servo (0), 2 stepper (1), 3 servo (2), 4 stepper (7).
// Stepper defaults: 20000 counts/s^2 both ways, 5000 counts/s.
constexpr std::int16_t Servo = 1;
constexpr std::int16_t Stepper = 2;

// A simulated controller with the trace and tuning extensions loaded, and a
// controllers file of the test's own (path) that the test may write; gone,
// and the default controllers back, afterwards.
class TuningSimTest : public SimTest {
protected:
    // Loading the trace extension is not enough: the test stops here unless tuning is available as
    // well.
    void SetUp() override
    {
        SimTest::SetUp();
        ASSERT_TRUE(zq::loadTraceExtension(trace, zq::motionLibraryPath()));
        ASSERT_TRUE(trace.tuning());
    }
    void TearDown() override
    {
        // The variable must go before the reload, or the reload would still see the test's file.
        // Removing a file that was never written does no harm.
        unsetenv("ZQSIM_CONFIG");
        std::remove(path.c_str());
        hooks.reload();
    }

    ZqTraceApi trace;
    // The process id keeps test processes that run side by side from sharing a file; tests within
    // one process reuse the name, since TearDown removes the file.
    std::string path = ::testing::TempDir() + "zq_tuning_" + std::to_string(::getpid()) + ".ini";
};
