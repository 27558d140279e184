// The HAL controller on a machine as an integrator wires it: the sim machine
// with LinuxCNC's estop_latch, its sampler recording pins every servo period,
// other programs beside this one, a servo thread that stops, and eight
// instances loaded. Every test starts a HAL session of its own, in a test
// program of its own (a program joins one HAL session for its life).
#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "hal_fixture.h"

using namespace zqsim;
using namespace zqhal;
using zqtest::HalSession;

namespace {

constexpr double Period = 0.001;  // sim.hal's servo thread
// halsampler prints six decimals.
constexpr double Printed = 2e-6;

using Rows = std::vector<std::vector<double>>;

std::string text(const ZqApi& api, std::int16_t code)
{
    char buffer[512] = {};
    api.ZQErrorText(code, buffer, sizeof buffer);
    return buffer;
}



// The recording of a stepper axis of the sim machine (its vel-cmd and enable
// are free to net): pos-cmd, vel-cmd, enable (columns 0, 1, 2).
std::string recordStepper(std::int16_t axis, int depth)
{
    const std::string n = std::to_string(axis);
    return "loadrt sampler depth=" + std::to_string(depth) +
           " cfg=ffb\n"
           "setp sampler.0.enable 0\n"
           "addf sampler.0 servo-thread\n"
           "net sim-cmd-" + n + " => sampler.0.pin.0\n"
           "net zq-rec-vel " + axisPin(axis, "vel-cmd") + " => sampler.0.pin.1\n"
           "net zq-rec-enable " + axisPin(axis, "enable") + " => sampler.0.pin.2\n";
}

// While the drive is enabled, no period moves the command more than
// max-vel * T nor changes its speed more than max-accel * T.
void expectBounded(const Rows& rows, double maxVel, double maxAccel)
{
    int faults = 0;
    for (std::size_t i = 1; i < rows.size() && faults < 5; ++i) {
        const auto& a = rows[i - 1];
        const auto& b = rows[i];
        if (a[2] == 0 || b[2] == 0)
            continue;
        if (std::fabs(b[0] - a[0]) > maxVel * Period + Printed || std::fabs(b[1] - a[1]) > maxAccel * Period + Printed) {
            ADD_FAILURE() << "period " << i << ": pos-cmd " << a[0] << " -> " << b[0] << ", vel-cmd " << a[1] << " -> " << b[1];
            ++faults;
        }
    }
}

class HalSafety : public HalTest {
protected:
    void TearDown() override
    {
        HalTest::TearDown();
        hal.reset();
    }

    void start(const std::string& file)
    {
        hal = std::make_unique<HalSession>(file);
    }

    void pulseReset() const
    {
        hal->setp("estop-latch.0.reset", "1");
        sleepMs(20);
        hal->setp("estop-latch.0.reset", "0");
    }

    // The sim machine with this program jogging its stepper.
    void startJogging()
    {
        start(HalSession::simFile("sim.hal"));
        ZQ_REQUIRE_HAL(*hal);
        ASSERT_NO_FATAL_FAILURE(attach());
        ASSERT_EQ(api.ZQEnableAxis(h, HalStepper, 1), 0);
        ASSERT_EQ(api.ZQSelectMode(h, HalStepper, 0, zq::ModeVelocity), 0);
        ASSERT_EQ(api.ZQStartMotion(h, HalStepper), 0);
    }

    Rows recorded() const
    {
        hal->setp("sampler.0.enable", "0");
        HalSession::Recording r = hal->samples();
        EXPECT_EQ(r.error, "");
        EXPECT_FALSE(r.rows.empty()) << "nothing recorded";
        return r.rows;
    }

    std::unique_ptr<HalSession> hal;
};

// The E-stop chain as LinuxCNC machines wire it: ok-out into estop_latch,
// its ok-out back into machine-on. A fault of any axis, or the E-stop input,
// takes every drive away; the machine stays off until the cause is gone and
// the operator resets it.
TEST_F(HalSafety, EStopChainTakesEveryDriveAwayUntilReset)
{
    ZQ_HAL_OWN_PROCESS();
    start(HalSession::simMachineWith("estop", R"(
loadrt estop_latch
addf estop-latch.0 servo-thread
net zq-ok sim.ok-out => estop-latch.0.ok-in
net zq-machine-on estop-latch.0.ok-out => sim.machine-on
loadrt sampler depth=4000 cfg=bbbbbb
setp sampler.0.enable 0
addf sampler.0 servo-thread
net zq-ok => sampler.0.pin.0
net zq-machine-on => sampler.0.pin.1
# The servos' enables are netted to their pids in sim.hal already.
net sim-enable-1 => sampler.0.pin.2
net zq-enable-2 sim.axis.2.enable => sampler.0.pin.3
net sim-enable-3 => sampler.0.pin.4
net zq-enable-4 sim.axis.4.enable => sampler.0.pin.5
net zq-limit-2 sim-pos-lim-2.in sim-neg-lim-2.in
)"));
    ZQ_REQUIRE_HAL(*hal);
    ASSERT_NO_FATAL_FAILURE(attach());
    startTicking();
    FilterConfig servoFilter{};
    ASSERT_EQ(api.ZQGetFilterConfig(h, HalServo, &servoFilter), 0);

    EXPECT_FALSE(hal->bit("sim.machine-on")) << "estop_latch starts faulted";
    EXPECT_EQ(api.ZQEnableAxis(h, HalStepper, 1), ErrMachineOff);
    EXPECT_NE(text(api, ErrMachineOff).find("machine is off"), std::string::npos) << text(api, ErrMachineOff);

    struct Case {
        const char* name;
        std::int16_t axis;  // whose fault drops ok-out; 0 for none
        std::int16_t shows;  // what the program sees of it while off, or 0
        const char* cause;  // in HAL's log
        std::function<void()> trip, clear;
    };
    const Case cases[] = {
        {"following error of a servo", HalServo, zq::SelAxisError, "following error",
         [&] {
             FilterConfig tight = servoFilter;
             tight.FollowingError = 2.0;
             ASSERT_EQ(api.ZQSetFilterConfig(h, HalServo, &tight), 0);
             hal->setp("sim-motor-1.load", "2e6");  // more than the drive's whole output: the motor falls behind
         },
         [&] {
             hal->setp("sim-motor-1.load", "0");
             ASSERT_EQ(api.ZQSetFilterConfig(h, HalServo, &servoFilter), 0);
         }},
        // Cleared only after the reset: the machine comes back on the switch.
        {"one input on both limit pins, moving negative", HalStepper, zq::SelNegativeLimit, "negative limit switch",
         [&] { hal->sets("zq-limit-2", "1"); }, [] {}},
        {"the E-stop input", 0, 0, "", [&] { hal->setp("estop-latch.0.fault-in", "1"); },
         [&] {
             pulseReset();
             sleepMs(50);
             EXPECT_FALSE(hal->bit("sim.machine-on")) << "no reset while the E-stop input holds";
             hal->setp("estop-latch.0.fault-in", "0");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pulseReset();
        ASSERT_TRUE(waitFor([&] { return hal->bit("sim.machine-on"); }, 2000)) << "the reset did not switch the machine on";
        for (std::int16_t axis = 1; axis <= 4; ++axis)
            ASSERT_EQ(api.ZQEnableAxis(h, axis, 1), 0) << "axis " << axis;
        ASSERT_EQ(api.ZQMoveRelative(h, HalServo, 1e6), 0);
        ASSERT_EQ(api.ZQMoveRelative(h, HalStepper, -1e6), 0);
        ASSERT_EQ(api.ZQMoveRelative(h, 4, 1e6), 0);
        sleepMs(300);
        hal->setp("sampler.0.enable", "1");
        sleepMs(50);
        ASSERT_NO_FATAL_FAILURE(c.trip());
        ASSERT_TRUE(waitFor([&] { return !hal->bit("sim.machine-on"); }, 2000)) << "the machine stayed on";
        sleepMs(50);

        // Per period: ok-out, machine-on, enable 1 to 4.
        Rows rows = recorded();
        auto off = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r[1] == 0; });
        ASSERT_NE(off, rows.end()) << "machine-on never dropped in the recording";
        const std::size_t k = std::size_t(off - rows.begin());
        ASSERT_GT(k, 0u);
        if (c.axis) {
            EXPECT_EQ(rows[k][0], 0) << "the latch drops machine-on in the period of the fault";
            EXPECT_EQ(rows[k - 1][0], 1);
            EXPECT_EQ(rows[k][1 + c.axis], 0) << "the faulty axis is off in the period of its fault";
        } else {
            EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](const auto& r) { return r[0] == 1; }))
                << "the E-stop input is no fault of the axes";
        }
        for (std::int16_t axis = 1; axis <= 4; ++axis) {
            EXPECT_EQ(rows[k - 1][1 + axis], 1) << "axis " << axis << " was on before";
            for (std::size_t r = k + 1; r < rows.size(); ++r)
                if (rows[r][1 + axis] != 0) {
                    ADD_FAILURE() << "axis " << axis << " still enabled " << r - k << " periods after machine-on dropped";
                    break;
                }
        }

        if (c.shows) {
            EXPECT_TRUE(has(h, c.axis, c.shows));
        }
        if (c.axis) {
            // Once, naming the axis and the cause.
            const std::string log = hal->log(), line = "zqmotion: sim axis " + std::to_string(c.axis) + ": " + c.cause;
            std::size_t at = log.find(line);
            EXPECT_NE(at, std::string::npos) << log;
            if (at != std::string::npos) {
                EXPECT_EQ(log.find("zqmotion: sim axis", at + 1), std::string::npos) << "logged more than once:\n" << log;
            }
        }
        for (std::int16_t axis = 1; axis <= 4; ++axis) {
            EXPECT_FALSE(hal->bit(axisPin(axis, "enable"))) << "axis " << axis;
            EXPECT_FALSE(has(h, axis, zq::SelAxisOn)) << "axis " << axis;
            EXPECT_EQ(api.ZQEnableAxis(h, axis, 1), ErrMachineOff) << "axis " << axis;
        }
        EXPECT_EQ(api.ZQMoveRelative(h, 4, 10), ErrAxisOff);

        ASSERT_NO_FATAL_FAILURE(c.clear());
        EXPECT_TRUE(waitFor([&] { return hal->bit("sim.ok-out"); }, 2000)) << "ok-out did not come back: no reset possible";
        pulseReset();
        ASSERT_TRUE(waitFor([&] { return hal->bit("sim.machine-on"); }, 2000)) << "the reset did not switch the machine on";
        for (std::int16_t axis = 1; axis <= 4; ++axis)
            EXPECT_EQ(api.ZQEnableAxis(h, axis, 1), 0) << "axis " << axis;
        if (c.axis == HalStepper) {
            // Still on the switch: only away from it, the way it came.
            EXPECT_EQ(api.ZQMoveRelative(h, HalStepper, -100), ErrOnLimitSwitch);
            EXPECT_EQ(api.ZQMoveRelative(h, HalStepper, 300), 0);
            EXPECT_TRUE(settles(HalStepper));
            EXPECT_TRUE(has(h, HalStepper, zq::SelAxisOn)) << "backing off did not trip again";
            hal->sets("zq-limit-2", "0");
            sleepMs(20);
        }
        if (c.axis) {
            // The command: a servo's motor may still coast after its drive went off.
            double before = optimal(h, c.axis);
            ASSERT_EQ(api.ZQMoveRelative(h, c.axis, -200), 0);
            EXPECT_TRUE(settles(c.axis));
            EXPECT_NEAR(optimal(h, c.axis), before - 200, 1e-6);
        }
    }
}

// Soft limits as a machine builder sets them, homed, under jogs at the full
// speed the builder allows (the records ask for more) from two programs.
// Recorded every period: the command stops on the limit, never a count past
// it, and never moves or changes speed faster than max-vel and max-accel.
TEST_F(HalSafety, SoftLimitsHoldFullSpeedJogsFromTwoPrograms)
{
    ZQ_HAL_OWN_PROCESS();
    constexpr double MaxVel = 8000, MaxAccel = 40000;
    start(HalSession::simMachineWith("soft-limits", recordStepper(HalStepper, 12000) + R"(
setp sim.axis.2.max-vel 8000
setp sim.axis.2.max-accel 40000
setp sim.axis.2.home-search-vel 0
setp sim.axis.2.min-limit -3000
setp sim.axis.2.max-limit 3000
)"));
    ZQ_REQUIRE_HAL(*hal);
    ASSERT_NO_FATAL_FAILURE(attach(controllersFile("two-programs", TwoPrograms)));
    const std::int16_t other = open(1);
    ASSERT_GT(other, 0);

    MotionConfig m{};
    ASSERT_EQ(api.ZQGetMotionConfig(h, HalStepper, &m), 0);
    m.MaxVelocity = 2e6;  // 20000 counts/s
    m.Acceleration = m.Deceleration = 1e7;  // 100000 counts/s^2
    ASSERT_EQ(api.ZQSetMotionConfig(h, HalStepper, &m), 0);
    ASSERT_EQ(api.ZQSetSpeed(h, HalStepper, m.MaxVelocity), 0);
    ASSERT_EQ(api.ZQEnableAxis(h, HalStepper, 1), 0);

    // Not homed: the limits do not apply yet.
    ASSERT_EQ(api.ZQMoveAbsolute(h, HalStepper, 4000), 0);
    ASSERT_TRUE(settles(HalStepper));
    // Home where it stands: machine 0 is physical 4000, the limits 1000 and
    // 7000 on pos-cmd. A new program position moves nothing of that.
    ASSERT_EQ(api.ZQGoHome(h, HalStepper), 0);
    ASSERT_TRUE(waitFor([&] { return hal->bit(axisPin(HalStepper, "homed")); }, 2000));
    ASSERT_EQ(api.ZQSetPosition(h, HalStepper, 100), 0);
    const double low = 1000, high = 7000;

    hal->setp("sampler.0.enable", "1");
    auto jog = [&](std::int16_t handle, std::int16_t direction) {
        EXPECT_EQ(api.ZQSelectMode(handle, HalStepper, 0, zq::ModeVelocity), 0);
        EXPECT_EQ(api.ZQSetJogDirection(handle, HalStepper, direction), 0);
        return api.ZQStartMotion(handle, HalStepper);
    };
    struct Case {
        const char* name;
        std::int16_t handle, direction;
        double stopsAt, program, beyond;  // pos-cmd, program position, a target past the limit
    };
    const Case cases[] = {
        {"this program, positive", h, zq::DirPositive, high, 3100, 3101},
        {"the other program, negative", other, zq::DirNegative, low, -2900, -2901},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(jog(c.handle, c.direction), 0);
        ASSERT_TRUE(waitFor([&] { return api.ZQIsStopped(c.handle, HalStepper, 0.0) == 1; }, 5000)) << "the jog ran on";
        sleepMs(10);
        EXPECT_NEAR(position(c.handle, HalStepper), c.program, 1.0);
        EXPECT_NEAR(hal->number(axisPin(HalStepper, "pos-cmd")), c.stopsAt, 1.0);
        EXPECT_EQ(jog(c.handle, c.direction), ErrSoftLimit) << "a jog on the limit outward";
        EXPECT_EQ(api.ZQSelectMode(c.handle, HalStepper, 0, zq::ModePosition), 0);
        EXPECT_EQ(api.ZQMoveAbsolute(c.handle, HalStepper, c.beyond), ErrSoftLimit);
        EXPECT_EQ(api.ZQMoveRelative(c.handle, HalStepper, c.beyond - c.program), ErrSoftLimit);
    }
    // A jog of one program turned round at full speed by the other's.
    ASSERT_EQ(jog(h, zq::DirPositive), 0);
    ASSERT_TRUE(waitFor([&] { return hal->number(axisPin(HalStepper, "vel-cmd")) >= MaxVel; }, 2000));
    ASSERT_EQ(jog(other, zq::DirNegative), 0);
    ASSERT_TRUE(waitFor([&] { return api.ZQIsStopped(h, HalStepper, 0.0) == 1; }, 5000)) << "the jog ran on";
    sleepMs(10);
    EXPECT_NEAR(hal->number(axisPin(HalStepper, "pos-cmd")), low, 1.0);

    Rows rows = recorded();
    expectBounded(rows, MaxVel, MaxAccel);
    double fastest = 0, lowest = high, highest = low;
    for (const auto& r : rows) {
        EXPECT_EQ(r[2], 1) << "the axis stays on";
        fastest = std::max(fastest, std::fabs(r[1]));
        lowest = std::min(lowest, r[0]);
        highest = std::max(highest, r[0]);
    }
    EXPECT_NEAR(fastest, MaxVel, 1e-3) << "full speed is the builder's max-vel, not the record's";
    EXPECT_GE(lowest, low - 1);
    EXPECT_LE(highest, high + 1);
    api.ZQClose(other);
}

// The controller picker of another program opens and closes this machine's
// controllers; a program that ends gives its slot back and leaves HAL. None
// of it stops what this program set going.
TEST_F(HalSafety, AnotherProgramsPickerAndExitLeaveThisProgramsMotion)
{
    ZQ_HAL_OWN_PROCESS();
    start(HalSession::simFile("sim.hal"));
    ZQ_REQUIRE_HAL(*hal);
    ASSERT_NO_FATAL_FAILURE(attach());
    startTicking();
    ASSERT_EQ(api.ZQEnableAxis(h, HalStepper, 1), 0);
    ASSERT_EQ(api.ZQSelectMode(h, HalStepper, 0, zq::ModeVelocity), 0);
    ASSERT_EQ(api.ZQStartMotion(h, HalStepper), 0);
    ASSERT_EQ(api.ZQEnableAxis(h, 4, 1), 0);
    ASSERT_EQ(api.ZQMoveRelative(h, 4, 1e6), 0);
    EXPECT_EQ(hal->number("sim.clients"), 1);

    // The other program's process id first, then the program itself.
    auto other = [](const std::string& env, const std::string& args) {
        return "ZQSIM_CONFIG='" + HalSession::simFile("controllers.ini") + "' " + env + " sh -c 'echo $$; exec " +
               binFile("zq_hal_client") + " " + args + "'";
    };
    struct Case {
        const char* name;
        std::string command;
        std::int16_t ownAxis;  // what the other program moved itself, or 0
    };
    const Case cases[] = {
        {"the picker's probe", other("", "0 0 probe"), 0},
        {"a program that jogs and exits", other("ZQ_CLIENT_SECONDS=0.3", "0 3 jog +"), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int status = -1;
        std::string out = zqtest::shell(c.command, &status);
        ASSERT_EQ(status, 0) << out;
        const auto exited = Clock::now();
        const std::string pid = out.substr(0, out.find('\n'));
        if (c.ownAxis) {
            ASSERT_NE(out.find("running"), std::string::npos) << out;
            // It exited normally: what it started stops at once, before the watchdog would bite.
            EXPECT_TRUE(waitFor([&] { return stopped(c.ownAxis); }, 2000));
            EXPECT_LT(Clock::now() - exited, std::chrono::milliseconds(450)) << "stopped by the watchdog, not by the exit";
        }
        EXPECT_EQ(hal->number("sim.clients"), 1) << "its slot is given back";
        std::string comps = zqtest::shell("halcmd show comp");
        EXPECT_EQ(comps.find("zqapi32-" + pid), std::string::npos) << "it stayed in HAL:\n" << comps;
        EXPECT_FALSE(stopped(HalStepper)) << "this program's jog stopped";
        EXPECT_FALSE(stopped(4)) << "this program's move stopped";
        double a = hal->number(axisPin(4, "pos-cmd"));
        sleepMs(100);
        EXPECT_GT(hal->number(axisPin(4, "pos-cmd")), a + 100);
    }
    ASSERT_EQ(api.ZQStop(h, HalStepper), 0);
    ASSERT_EQ(api.ZQStop(h, 4), 0);
}

// A program killed during a move of 1e9 counts (a jog by another name) whose
// Deceleration record has a unit slip (500 counts/s²: a 10 s stop): the
// watchdog (500 ms) brings the axis to a stop at the machine's max-accel
// (5000 counts/s at 40000 counts/s²: 125 ms), recorded every period.
TEST_F(HalSafety, AKilledProgramsLongMoveStopsWithinTheWatchdogAtTheMachinesRate)
{
    ZQ_HAL_OWN_PROCESS();
    start(HalSession::simMachineWith("kill", recordStepper(HalStepper, 8000)));
    ZQ_REQUIRE_HAL(*hal);
    ASSERT_NO_FATAL_FAILURE(attach());
    hal->setp("sampler.0.enable", "1");

    const std::string command = "ZQSIM_CONFIG='" + HalSession::simFile("controllers.ini") +
                                "' ZQ_CLIENT_DECELERATION=50000 sh -c 'echo $$; exec " + binFile("zq_hal_client") + " 0 2 move 1e9'";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, child), nullptr);
    const pid_t pid = pid_t(std::atol(line));
    ASSERT_NE(std::fgets(line, sizeof line, child), nullptr) << "the other program did not start its move";
    EXPECT_STREQ(line, "running\n");
    // This program only reads; the move is the other's.
    ASSERT_TRUE(waitFor([&] { return position(h, HalStepper) > 2000; }, 3000)) << "the move did not get going";

    ASSERT_EQ(kill(pid, SIGKILL), 0);
    const auto killed = Clock::now();
    auto lastChange = killed;
    for (double last = position(h, HalStepper); Clock::now() - lastChange < std::chrono::milliseconds(100); sleepMs(2)) {
        double now = position(h, HalStepper);
        if (now != last)
            lastChange = Clock::now();
        last = now;
        if (Clock::now() - killed > std::chrono::seconds(5))
            break;
    }
    pclose(child);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(lastChange - killed).count();
    EXPECT_LE(took, 500 + 125 + 50) << "stood still " << took << " ms after the kill";
    EXPECT_TRUE(stopped(HalStepper));
    EXPECT_TRUE(hal->bit(axisPin(HalStepper, "enable"))) << "the motion stops; the drive stays on";

    Rows rows = recorded();
    expectBounded(rows, 10000, 40000);  // the machine's rate: a ramp, not a dead stop
    ASSERT_GT(rows.size(), 2u);
    EXPECT_EQ(rows.back()[1], 0);
    std::size_t slowing = 0;
    for (std::size_t i = 1; i < rows.size(); ++i)
        slowing += rows[i][1] < rows[i - 1][1];
    EXPECT_NEAR(double(slowing), 125, 2) << "periods spent decelerating";
}

// A builder value out of range set under a running program: said once in
// HAL's log naming it, the jog goes on under the valid value, a stop still
// takes the machine's rate, and switching on is refused with a text naming
// the parameter until it is valid.
TEST_F(HalSafety, ABadBuilderValueIsNotTakenUnderARunningProgram)
{
    ZQ_HAL_OWN_PROCESS();
    ASSERT_NO_FATAL_FAILURE(startJogging());
    if (IsSkipped())
        return;
    ASSERT_TRUE(waitFor([&] { return hal->number(axisPin(HalStepper, "vel-cmd")) >= 5000; }, 2000));
    for (const char* bad : {"-1", "0", "nan"})
        hal->setp(axisPin(HalStepper, "max-accel"), bad);
    sleepMs(50);
    EXPECT_TRUE(hal->bit(axisPin(HalStepper, "enable"))) << "a bad value stopped the axis";
    const std::string log = hal->log();
    EXPECT_NE(log.find("sim axis 2: max-accel -1 is out of range"), std::string::npos) << log;
    EXPECT_NE(log.find("40000 stays in force"), std::string::npos) << log;
    ASSERT_EQ(api.ZQStop(h, HalStepper), 0);
    const auto asked = Clock::now();
    ASSERT_TRUE(settles(HalStepper));
    EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count(), 125 + 150) << "not the valid rate";
    ASSERT_EQ(api.ZQEnableAxis(h, HalStepper, 0), 0);
    EXPECT_EQ(api.ZQEnableAxis(h, HalStepper, 1), ErrMachineSetting);
    EXPECT_NE(text(api, ErrMachineSetting).find("max-accel"), std::string::npos) << text(api, ErrMachineSetting);
    hal->setp(axisPin(HalStepper, "max-accel"), "30000");
    sleepMs(20);
    EXPECT_EQ(api.ZQEnableAxis(h, HalStepper, 1), 0);
}

// HAL stopped and started again under a running program: every call answers
// the restart code, and the program never posts into the new machine, where
// another program may hold its old slot.
TEST_F(HalSafety, AProgramThatOutlivesHalAnswersTheRestartCodeOnEveryCall)
{
    ZQ_HAL_OWN_PROCESS();
    start(HalSession::simFile("sim.hal"));
    ZQ_REQUIRE_HAL(*hal);
    ASSERT_NO_FATAL_FAILURE(attach());
    ASSERT_EQ(api.ZQEnableAxis(h, HalStepper, 1), 0);
    hal.reset();
    start(HalSession::simFile("sim.hal"));
    ASSERT_TRUE(hal->ok()) << hal->error();
    // Another program takes the first slot of the new machine and moves.
    const std::string command = "ZQSIM_CONFIG='" + HalSession::simFile("controllers.ini") + "' ZQ_CLIENT_SECONDS=3 " +
                                binFile("zq_hal_client") + " 0 4 move 3000";
    FILE* other = popen(command.c_str(), "r");
    ASSERT_NE(other, nullptr);
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, other), nullptr) << "the other program did not start";
    double value = 0;
    for (const auto& [name, code] : std::vector<std::pair<const char*, std::int16_t>>{
             {"ZQGetPositionEx", api.ZQGetPositionEx(h, HalStepper, &value)},
             {"ZQMoveRelative", api.ZQMoveRelative(h, HalStepper, 100)},
             {"ZQEnableAxis", api.ZQEnableAxis(h, HalStepper, 1)},
             {"ZQStop", api.ZQStop(h, 4)},
         })
        EXPECT_EQ(code, ErrHalNotRunning) << name;
    EXPECT_NE(text(api, ErrHalNotRunning).find("restarted"), std::string::npos) << text(api, ErrHalNotRunning);
    sleepMs(300);
    EXPECT_GT(hal->number(axisPin(4, "pos-cmd")), 100.0) << "the old program's stop reached the other's move";
    EXPECT_EQ(hal->number(axisPin(HalStepper, "pos-cmd")), 0.0) << "the old program's move reached the new machine";
    api.ZQClose(h);
    h = 0;
    EXPECT_EQ(pclose(other), 0) << "the other program's calls failed";
}

// The following error the loop regulates, recorded every period: last
// period's command against this period's feedback, on the servo (a pid with
// error-previous-target) and the looped-back stepper (exactly 0).
TEST_F(HalSafety, TheFollowingErrorIsLastPeriodsCommandAgainstThisFeedback)
{
    ZQ_HAL_OWN_PROCESS();
    start(HalSession::simMachineWith("ferror", R"(
loadrt sampler depth=4000 cfg=fffff
setp sampler.0.enable 0
addf sampler.0 servo-thread
net sim-cmd-1 => sampler.0.pin.0
net sim-fb-1 => sampler.0.pin.1
net zq-ferror-1 sim.axis.1.ferror => sampler.0.pin.2
net sim-cmd-2 => sampler.0.pin.3
net zq-ferror-2 sim.axis.2.ferror => sampler.0.pin.4
)"));
    ZQ_REQUIRE_HAL(*hal);
    ASSERT_NO_FATAL_FAILURE(attach());
    for (std::int16_t axis : {HalServo, HalStepper})
        ASSERT_EQ(api.ZQEnableAxis(h, axis, 1), 0);
    hal->setp("sampler.0.enable", "1");
    ASSERT_EQ(api.ZQMoveRelative(h, HalServo, 4000), 0);
    ASSERT_EQ(api.ZQMoveRelative(h, HalStepper, 4000), 0);
    ASSERT_TRUE(settles(HalServo, 3000));
    ASSERT_TRUE(settles(HalStepper, 3000));
    Rows rows = recorded();
    ASSERT_GT(rows.size(), 500u);
    // The sampler runs last in the thread: a row holds the period's command,
    // the feedback the motor has reached for the next period and the
    // period's ferror; the stepper's feedback is its last command.
    int moving = 0, wrong = 0;
    for (std::size_t k = 1; k < rows.size() && wrong < 5; ++k) {
        const auto &p = rows[k - 1], &r = rows[k];
        moving += p[3] != r[3];
        double servo = p[0] - p[1];  // last period's command - this period's feedback
        if (std::fabs(r[2] - servo) > 2e-6 * (1.0 + std::fabs(p[0]))) {
            ADD_FAILURE() << "period " << k << ": servo ferror " << r[2] << ", last command - feedback " << servo;
            ++wrong;
        }
        if (std::fabs(r[4]) > 1e-9) {
            ADD_FAILURE() << "period " << k << ": the looped-back stepper's ferror " << r[4] << " (it answers its last command)";
            ++wrong;
        }
    }
    EXPECT_GT(moving, 300) << "the stepper hardly moved while recorded";
}

// A busy host (load above 5 on two cores, HAL without realtime priority):
// the servo thread lags, but no call takes it for stopped.
TEST_F(HalSafety, ABusyHostRaisesNoFalseServoThreadAlarm)
{
    ZQ_HAL_OWN_PROCESS();
    ASSERT_NO_FATAL_FAILURE(startJogging());
    if (IsSkipped())
        return;
    // Six busy loops that end by themselves.
    std::vector<pid_t> load;
    for (int i = 0; i < 6; ++i) {
        pid_t child = fork();
        if (child == 0) {
            const auto end = Clock::now() + std::chrono::seconds(12);
            volatile unsigned long spin = 0;
            while (Clock::now() < end)
                for (int k = 0; k < 100000; ++k)
                    spin = spin + 1;
            _exit(0);
        }
        load.push_back(child);
    }
    int alarms = 0, calls = 0;
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
        double value = 0;
        alarms += api.ZQGetPositionEx(h, HalStepper, &value) == ErrHalNoAnswer;
        ++calls;
        sleepMs(10);
    }
    for (pid_t child : load) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    EXPECT_EQ(alarms, 0) << "of " << calls << " calls on a busy host";
    EXPECT_GT(calls, 100);
    ASSERT_EQ(api.ZQStop(h, HalStepper), 0);
}

// A home switch the stepper's own position closes (from -1500 to -800, a
// window comparator through the machine's debounce): search towards negative
// (home-search-vel -2500), stop on the switch, back off it, latch slowly on
// its edge (home-latch-vel -250): that point is 0. Every pass after the search
// stays within the search's stopping distance of the edge.
TEST_F(HalSafety, HomingSearchesBacksOffAndLatchesASwitch)
{
    ZQ_HAL_OWN_PROCESS();
    start(HalSession::simMachineWith("home", R"(
loadrt wcomp names=zq-home-2
addf zq-home-2 servo-thread
setp zq-home-2.min -1500
setp zq-home-2.max -800
net sim-cmd-2 => zq-home-2.in
net zq-home-2 zq-home-2.out => sim-home-2.in
loadrt sampler depth=16000 cfg=f
setp sampler.0.enable 0
addf sampler.0 servo-thread
net sim-cmd-2 => sampler.0.pin.0
)"));
    ZQ_REQUIRE_HAL(*hal);
    ASSERT_NO_FATAL_FAILURE(attach());
    ASSERT_EQ(api.ZQEnableAxis(h, HalStepper, 1), 0);
    hal->setp("sampler.0.enable", "1");
    ASSERT_EQ(api.ZQGoHome(h, HalStepper), 0);
    ASSERT_TRUE(waitFor([&] { return stopped(HalStepper) && hal->bit(axisPin(HalStepper, "homed")); }, 5000)) << hal->log();
    EXPECT_TRUE(has(h, HalStepper, zq::SelHome));
    // The latch's stop (0.8 counts at 40000 counts/s²) and the periods the
    // switch takes to reach the axis (5 of debounce) past the latch point.
    EXPECT_NEAR(position(h, HalStepper), -2.0, 2.0) << "the latch point is 0";
    Rows rows = recorded();
    double lowest = 0;
    for (const auto& r : rows)
        lowest = std::min(lowest, r[0]);
    EXPECT_GE(lowest, -800.0 - 2 * 2500.0 * 2500.0 / 2 / 40000 - 20) << "a pass went farther than the search's stop";
}

// halcmd stop under a program: every call on the controller fails with -25
// and a text that says the servo thread stopped, within the half second
// (stopped-after, 0.3 s), whether the program was polling or idle; halcmd
// start and the same calls work again.
TEST_F(HalSafety, AStoppedServoThreadFailsEveryCallUntilItRunsAgain)
{
    ZQ_HAL_OWN_PROCESS();
    start(HalSession::simFile("sim.hal"));
    ZQ_REQUIRE_HAL(*hal);
    ASSERT_NO_FATAL_FAILURE(attach());
    ASSERT_EQ(api.ZQEnableAxis(h, HalStepper, 1), 0);
    ASSERT_EQ(api.ZQSelectMode(h, HalStepper, 0, zq::ModeVelocity), 0);
    ASSERT_EQ(api.ZQSetSpeed(h, HalStepper, 100000), 0);
    ASSERT_EQ(api.ZQStartMotion(h, HalStepper), 0);

    // Polling as a display tick does, while halcmd stops the thread.
    for (int tickMs : {20, 55}) {
        SCOPED_TRACE("polled every " + std::to_string(tickMs) + " ms");
        std::atomic<bool> done{false};
        Clock::time_point failed{}, lastAnswer{};
        std::thread program([&] {
            while (!done) {
                Clock::time_point asked = Clock::now();
                if (api.ZQIsStopped(h, HalStepper, 0.0) == ErrHalNoAnswer) {
                    failed = asked;
                    return;
                }
                lastAnswer = asked;
                sleepMs(tickMs);
            }
        });
        sleepMs(200);
        zqtest::shell("halcmd stop");
        const auto stoppedAt = Clock::now();  // the thread stopped before this
        sleepMs(700);
        done = true;
        program.join();
        ASSERT_NE(failed, Clock::time_point{}) << "calls went on answering";
        // No call made later than stopped-after (300 ms) after the stop
        // answers as if the machine were alive; the stop is seen within 0.5 s.
        EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(lastAnswer - stoppedAt).count(), 310);
        EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(failed - stoppedAt).count(), 500);
        zqtest::shell("halcmd start");
        EXPECT_TRUE(waitFor([&] { return api.ZQIsStopped(h, HalStepper, 0.0) == 0; }, 1000)) << "no answer after halcmd start";
    }

    // Idle while the thread stops: the first call after it fails.
    sleepMs(50);
    zqtest::shell("halcmd stop");
    sleepMs(450);
    EXPECT_EQ(api.ZQIsStopped(h, HalStepper, 0.0), ErrHalNoAnswer) << "an idle program's first call";
    ASSERT_TRUE(waitFor([&] { return api.ZQIsStopped(h, HalStepper, 0.0) == ErrHalNoAnswer; }, 200));

    double value = 0;
    std::int16_t phase = 0;
    MotionConfig m{};
    FilterConfig f{};
    ConfigurationRecord r{};
    using Call = std::function<std::int16_t()>;
    const std::pair<const char*, Call> calls[] = {
        {"ZQIsStopped", [&] { return api.ZQIsStopped(h, HalStepper, 0.0); }},
        {"ZQGetPositionEx", [&] { return api.ZQGetPositionEx(h, HalStepper, &value); }},
        {"ZQGetOptimalEx", [&] { return api.ZQGetOptimalEx(h, HalStepper, &value); }},
        {"ZQGetTargetEx", [&] { return api.ZQGetTargetEx(h, HalStepper, &value); }},
        {"ZQGetFollowingError", [&] { return api.ZQGetFollowingError(h, HalStepper, &value); }},
        {"ZQGetServoOutputPhase", [&] { return api.ZQGetServoOutputPhase(h, HalStepper, &phase); }},
        {"ZQReadSpeed", [&] { return api.ZQReadSpeed(h, HalStepper, &value); }},
        {"ZQGetStatus", [&] {
             api.ZQPendingError(h);
             api.ZQGetStatus(h, HalStepper);
             return api.ZQPendingError(h);
         }},
        {"ZQGetConfiguration", [&] { return api.ZQGetConfiguration(h, &r); }},
        {"ZQGetMotionConfig", [&] { return api.ZQGetMotionConfig(h, HalStepper, &m); }},
        {"ZQGetFilterConfig", [&] { return api.ZQGetFilterConfig(h, HalStepper, &f); }},
        {"ZQSetMotionConfig", [&] { return api.ZQSetMotionConfig(h, HalStepper, &m); }},
        {"ZQSetFilterConfig", [&] { return api.ZQSetFilterConfig(h, HalStepper, &f); }},
        {"ZQEnableAxis", [&] { return api.ZQEnableAxis(h, HalStepper, 1); }},
        {"ZQSetPosition", [&] { return api.ZQSetPosition(h, HalStepper, 0.0); }},
        {"ZQSelectMode", [&] { return api.ZQSelectMode(h, HalStepper, 0, zq::ModePosition); }},
        {"ZQSetJogDirection", [&] { return api.ZQSetJogDirection(h, HalStepper, zq::DirNegative); }},
        {"ZQSetSpeed", [&] { return api.ZQSetSpeed(h, HalStepper, 1000); }},
        {"ZQStartMotion", [&] { return api.ZQStartMotion(h, HalStepper); }},
        {"ZQMoveAbsolute", [&] { return api.ZQMoveAbsolute(h, HalStepper, 10); }},
        {"ZQMoveRelative", [&] { return api.ZQMoveRelative(h, HalStepper, 10); }},
        {"ZQGoHome", [&] { return api.ZQGoHome(h, HalStepper); }},
        {"ZQStop", [&] { return api.ZQStop(h, HalStepper); }},
        {"ZQAbort", [&] { return api.ZQAbort(h, HalStepper); }},
        {"ZQHaltAxis", [&] { return api.ZQHaltAxis(h, HalStepper); }},
        {"ZQHaltAll", [&] { return api.ZQHaltAll(h, zq::AllAxes); }},
        {"ZQStorePoint", [&] { return api.ZQStorePoint(h, zq::AllAxes, 1, zq::StorePointLast); }},
        {"ZQPlayPoint", [&] { return api.ZQPlayPoint(h, HalStepper, 1); }},
        {"ZQReset", [&] { return api.ZQReset(h, 0); }},
    };
    for (const auto& [name, call] : calls)
        EXPECT_EQ(call(), ErrHalNoAnswer) << name;
    EXPECT_NE(text(api, ErrHalNoAnswer).find("servo thread"), std::string::npos) << text(api, ErrHalNoAnswer);

    zqtest::shell("halcmd start");
    ASSERT_TRUE(waitFor([&] { return api.ZQIsStopped(h, HalStepper, 0.0) >= 0; }, 1000)) << "no answer after halcmd start";
    ASSERT_EQ(api.ZQStop(h, HalStepper), 0);
    ASSERT_TRUE(settles(HalStepper));
    ASSERT_EQ(api.ZQSelectMode(h, HalStepper, 0, zq::ModePosition), 0);
    double at = position(h, HalStepper);
    ASSERT_EQ(api.ZQMoveRelative(h, HalStepper, 100), 0);
    ASSERT_TRUE(settles(HalStepper));
    EXPECT_NEAR(position(h, HalStepper), at + 100, 1e-6);
}

// Eight instances of 16 axes beside a typical configuration (LinuxCNC's
// motion controller and the usual components): they load, and a program
// drives the last instance's last axis.
TEST_F(HalSafety, EightInstancesOfSixteenAxesLoadAndTheLastOneAnswers)
{
    ZQ_HAL_OWN_PROCESS();
    std::string file = ::testing::TempDir() + "eight-" + std::to_string(getpid()) + ".hal";
    {
        std::ofstream hal(file);
        hal << "loadrt trivkins coordinates=xyz\n"
               "loadrt homemod\n"
               "loadrt tpmod\n"
               "loadrt motmod servo_period_nsec=1000000 num_joints=3\n"
               "loadrt zqmotion names=a,b,c,d,e,f,g,h axes=16,16,16,16,16,16,16,16\n"
               "loadrt lowpass names=sim-motor-1,sim-motor-3\n"
               "loadrt estop_latch\n"
               "loadrt pid num_chan=3\n"
               "loadrt stepgen step_type=0,0,0\n"
               "addf motion-command-handler servo-thread\n"
               "addf motion-controller servo-thread\n";
        for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h"})
            hal << "addf " << name << ".update servo-thread\nsetp " << name << ".machine-on 1\n";
        hal << "net zq-h-16 h.axis.16.pos-cmd => h.axis.16.pos-fb\n"
               "start\n";
    }
    start(file);
    ZQ_REQUIRE_HAL(*hal);
    std::string axes = "1";
    for (int i = 2; i <= 16; ++i)
        axes += ", 1";
    ASSERT_NO_FATAL_FAILURE(attach(controllersFile("eight", "[controller 0]\nhal = h\naxes = " + axes + "\n")));
    ConfigurationRecord r{};
    ASSERT_EQ(api.ZQGetConfiguration(h, &r), 0);
    EXPECT_EQ(r.AxisCount, 16);
    ASSERT_EQ(api.ZQEnableAxis(h, 16, 1), 0);
    ASSERT_EQ(api.ZQMoveRelative(h, 16, 500), 0);
    ASSERT_TRUE(settles(16));
    EXPECT_EQ(position(h, 16), 500);
    EXPECT_NEAR(hal->number("h.axis.16.pos-cmd"), 500, 1e-3);
    EXPECT_TRUE(hal->bit("h.axis.16.enable"));
}

}  // namespace
