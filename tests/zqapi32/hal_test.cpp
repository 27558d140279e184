// The library on a HAL controller: the sim machine (hal/sim) in a HAL session
// of this test's own, with the motion in the zqmotion component. The cases
// mirror the simulator's where they apply; HAL runs in real time, so the
// tests wait for conditions instead of stepping a clock.
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <memory>

#include <sys/wait.h>
#include <unistd.h>

#include "hal_fixture.h"

using namespace zqsim;
using namespace zqhal;

namespace {

// Opening fails with a text that says what is missing and how to start it.
// Runs before the sim machine's tests, while this process has not joined HAL.
TEST(HalOpen, RefusalsNameTheMissingPartAndTheWayOut)
{
    const ZqApi& api = simApi();
    const SimHooks& hooks = simHooks();
    int status = 0;
    zqtest::shell("command -v halcmd", &status);
    if (status != 0) {
        if (zqtest::HalSession::required())
            FAIL() << "LinuxCNC's HAL is not installed";
        GTEST_SKIP() << "LinuxCNC's HAL is not installed";
    }
    setenv("ZQSIM_CONFIG", zqtest::HalSession::simFile("controllers.ini").c_str(), 1);
    auto text = [&](std::int16_t code) {
        char buffer[512] = {};
        api.ZQErrorText(code, buffer, sizeof buffer);
        return std::string(buffer);
    };
    {
        zqtest::HalTurn noHal;
        ASSERT_TRUE(noHal.ok()) << noHal.error();
        ASSERT_EQ(hooks.reload(), 0);
        std::int16_t code = api.ZQOpen(0, zq::OpenMode, "");
        EXPECT_EQ(code, ErrHalNotRunning);
        EXPECT_NE(text(code).find("HAL is not running"), std::string::npos) << text(code);
        EXPECT_NE(text(code).find("scripts/hal-sim start"), std::string::npos) << text(code);
    }
    {
        // HAL runs, but with a machine that has no zqmotion instance.
        std::string file = std::string(::testing::TempDir()) + "/bare.hal";
        zqtest::shell("printf 'loadrt threads name1=t period1=1000000\\nstart\\n' > " + file);
        zqtest::HalSession bare(file);
        ZQ_REQUIRE_HAL(bare);
        // In a child: a program joins one HAL session for its life, and this
        // one must join the sim machine's later.
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            hooks.reload();
            std::int16_t code = api.ZQOpen(0, zq::OpenMode, "");
            std::string report = std::to_string(code) + " " + text(code);
            (void)!write(out[1], report.data(), report.size());
            _exit(0);
        }
        close(out[1]);
        std::string report;
        char buffer[512];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
            report.append(buffer, std::size_t(n));
        close(out[0]);
        waitpid(child, nullptr, 0);
        EXPECT_EQ(report.rfind(std::to_string(ErrHalNotLoaded) + " ", 0), 0u) << report;
        EXPECT_NE(report.find("loadrt zqmotion names=sim"), std::string::npos) << report;
    }
    hooks.reload();
    unsetenv("ZQSIM_CONFIG");
}

class HalMotion : public HalTest {
protected:
    static void SetUpTestSuite() { session = std::make_unique<zqtest::HalSession>(); }
    static void TearDownTestSuite() { session.reset(); }

    void SetUp() override
    {
        ZQ_REQUIRE_HAL(*session);
        for (std::int16_t axis = 1; axis <= 4; ++axis) {
            for (const char* pin : {"pos-lim-sw", "neg-lim-sw", "home-sw"})
                session->setp(switchInput(axis, pin), "0");
            for (const char* pin : {"amp-fault", "home-use-index"})
                session->setp(axisPin(axis, pin), "0");
        }
        session->setp("sim.machine-on", "1");
        ASSERT_NO_FATAL_FAILURE(attach());
    }

    static std::unique_ptr<zqtest::HalSession> session;
};

std::unique_ptr<zqtest::HalSession> HalMotion::session;

TEST_F(HalMotion, MovesEndOnTheTargetAndDriveTheCommandPin)
{
    struct Case {
        const char* name;
        std::int16_t axis;
        bool relative;
        double distance;
        double tolerance;  // the servo's motor lags and settles (its integral term slowly)
    };
    const Case cases[] = {
        {"stepper relative", HalStepper, true, 1000, 1e-9},
        {"stepper absolute back", HalStepper, false, -250, 1e-9},
        {"servo relative", HalServo, true, 2000, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(api.ZQEnableAxis(h, c.axis, 1), 0);
        EXPECT_TRUE(session->bit(axisPin(c.axis, "enable")));
        double start = position(h, c.axis);
        double goal = c.relative ? start + c.distance : c.distance;
        ASSERT_EQ(c.relative ? api.ZQMoveRelative(h, c.axis, c.distance) : api.ZQMoveAbsolute(h, c.axis, c.distance), 0);
        EXPECT_NEAR(target(h, c.axis), goal, 1e-9);
        EXPECT_FALSE(stopped(c.axis)) << "a move of this length lasts longer than a call";
        ASSERT_TRUE(settles(c.axis));
        EXPECT_TRUE(has(h, c.axis, zq::SelTrajectoryComplete));
        EXPECT_NEAR(optimal(h, c.axis), goal, 1e-9);
        EXPECT_TRUE(waitFor([&] { return std::fabs(position(h, c.axis) - goal) <= c.tolerance; }, 2000))
            << "ended at " << position(h, c.axis);
        // halcmd shows seven digits.
        EXPECT_NEAR(session->number(axisPin(c.axis, "pos-fb")), goal, c.tolerance + 1e-3);
        EXPECT_NEAR(session->number(axisPin(c.axis, "pos-cmd")), goal, 1e-3);
    }
}

TEST_F(HalMotion, ServoShowsItsFollowingErrorAndTripsBeyondTheLimit)
{
    ASSERT_EQ(api.ZQEnableAxis(h, HalServo, 1), 0);
    ASSERT_EQ(api.ZQMoveRelative(h, HalServo, 20000), 0);
    double largest = 0;
    waitFor(
        [&] {
            largest = std::max(largest, std::fabs(followingError(h, HalServo)));
            return stopped(HalServo);
        },
        10000);
    EXPECT_GT(largest, 1.0) << "the lagging motor shows as following error";
    ASSERT_TRUE(waitFor([&] { return std::fabs(followingError(h, HalServo)) < 0.5; }, 3000)) << "the motor settles";

    FilterConfig f{};
    ASSERT_EQ(api.ZQGetFilterConfig(h, HalServo, &f), 0);
    f.FollowingError = 2.0;
    ASSERT_EQ(api.ZQSetFilterConfig(h, HalServo, &f), 0);
    ASSERT_EQ(api.ZQMoveRelative(h, HalServo, 20000), 0);
    // A trip takes the drive away and says so on the pins an E-stop chain reads.
    EXPECT_TRUE(waitFor([&] { return has(h, HalServo, zq::SelAxisError); }, 2000));
    EXPECT_FALSE(has(h, HalServo, zq::SelAxisOn));
    EXPECT_FALSE(session->bit(axisPin(HalServo, "enable")));
    EXPECT_TRUE(session->bit(axisPin(HalServo, "fault")));
    EXPECT_FALSE(session->bit("sim.ok-out"));
    EXPECT_EQ(api.ZQMoveRelative(h, HalServo, 10), ErrAxisOff);
    f.FollowingError = 1000.0;
    ASSERT_EQ(api.ZQSetFilterConfig(h, HalServo, &f), 0);
    EXPECT_EQ(api.ZQEnableAxis(h, HalServo, 1), 0) << "switching on clears the error";
    EXPECT_FALSE(has(h, HalServo, zq::SelAxisError));
    EXPECT_FALSE(session->bit(axisPin(HalServo, "fault")));
    EXPECT_TRUE(session->bit("sim.ok-out"));
}

TEST_F(HalMotion, JogRampsUpRunsAndStopsWithTheDeceleration)
{
    ASSERT_EQ(api.ZQEnableAxis(h, HalStepper, 1), 0);
    EXPECT_EQ(api.ZQStartMotion(h, HalStepper), ErrWrongMode);
    ASSERT_EQ(api.ZQSelectMode(h, HalStepper, 0, zq::ModeVelocity), 0);
    ASSERT_EQ(api.ZQSetJogDirection(h, HalStepper, zq::DirNegative), 0);
    ASSERT_EQ(api.ZQSetSpeed(h, HalStepper, 200000), 0);  // 2000 counts/s
    double speed = 0;
    ASSERT_EQ(api.ZQReadSpeed(h, HalStepper, &speed), 0);
    EXPECT_EQ(speed, 200000);
    ASSERT_EQ(api.ZQStartMotion(h, HalStepper), 0);
    sleepMs(300);
    EXPECT_FALSE(stopped(HalStepper)) << "velocity motion runs until stopped";
    EXPECT_TRUE(has(h, HalStepper, zq::SelNegativeDirection));
    double a = position(h, HalStepper);
    sleepMs(200);
    double b = position(h, HalStepper);
    EXPECT_NEAR((b - a) / 0.2, -2000, 150) << "runs at the programmed speed";
    ASSERT_EQ(api.ZQStop(h, HalStepper), 0);
    ASSERT_TRUE(settles(HalStepper, 2000));
    double stoppedAt = position(h, HalStepper);
    // From 2000 counts/s at 20000 counts/s^2: 100 counts beyond where the
    // stop was given, which was a little after b.
    EXPECT_LT(stoppedAt, b - 90) << "decelerates, not stops at once";
    EXPECT_GT(stoppedAt, b - 400);
    sleepMs(100);
    EXPECT_EQ(position(h, HalStepper), stoppedAt);
}

// Commands do not wait for the servo thread: the library judges them from
// what it can read, counting its own commands the component has not taken
// yet, and the component carries them out in the order they were given.
TEST_F(HalMotion, CommandsAreJudgedAtOnceAndKeepTheirOrder)
{
    EXPECT_EQ(api.ZQMoveRelative(h, HalStepper, 10), ErrAxisOff);
    EXPECT_EQ(api.ZQStartMotion(h, HalStepper), ErrAxisOff);
    EXPECT_EQ(api.ZQGoHome(h, HalStepper), ErrAxisOff);
    ASSERT_EQ(api.ZQEnableAxis(h, HalStepper, 1), 0);

    // Each refusal right after the command that causes it.
    ASSERT_EQ(api.ZQSetSpeed(h, HalStepper, 0), 0);
    EXPECT_EQ(api.ZQMoveRelative(h, HalStepper, 10), ErrNoSpeed);
    EXPECT_EQ(api.ZQGoHome(h, HalStepper), ErrNoSpeed);
    ASSERT_EQ(api.ZQSelectMode(h, HalStepper, 0, zq::ModeVelocity), 0);
    EXPECT_EQ(api.ZQMoveRelative(h, HalStepper, 10), ErrWrongMode);
    EXPECT_EQ(api.ZQSetJogDirection(h, HalStepper, 3), ErrBadDirection);
    EXPECT_EQ(api.ZQSetSpeed(h, HalStepper, -1), ErrBadArgument);

    // Direction, speed, start: the jog runs the right way at once.
    ASSERT_EQ(api.ZQSetJogDirection(h, HalStepper, zq::DirNegative), 0);
    ASSERT_EQ(api.ZQSetSpeed(h, HalStepper, 200000), 0);
    ASSERT_EQ(api.ZQStartMotion(h, HalStepper), 0);
    EXPECT_FALSE(stopped(HalStepper)) << "a jog not yet taken is not stopped";
    double speed = 0;
    ASSERT_EQ(api.ZQReadSpeed(h, HalStepper, &speed), 0);
    EXPECT_EQ(speed, 200000);
    sleepMs(200);
    EXPECT_LT(position(h, HalStepper), -100);
    EXPECT_TRUE(has(h, HalStepper, zq::SelNegativeDirection));

    // Back to position mode (which stops the jog) and a move: its target at once.
    ASSERT_EQ(api.ZQSelectMode(h, HalStepper, 0, zq::ModePosition), 0);
    ASSERT_EQ(api.ZQMoveAbsolute(h, HalStepper, 300), 0);
    EXPECT_EQ(target(h, HalStepper), 300);
    ASSERT_EQ(api.ZQMoveRelative(h, HalStepper, 50), 0);
    EXPECT_EQ(target(h, HalStepper), 350) << "relative to the move not yet taken";
    EXPECT_FALSE(stopped(HalStepper));
    ASSERT_TRUE(settles(HalStepper));
    EXPECT_EQ(position(h, HalStepper), 350);

    // More commands than the ring holds: none lost, the last one wins.
    for (int i = 1; i <= 200; ++i)
        ASSERT_EQ(api.ZQSetSpeed(h, HalStepper, 1000.0 * i), 0);
    sleepMs(20);
    ASSERT_EQ(api.ZQReadSpeed(h, HalStepper, &speed), 0);
    EXPECT_EQ(speed, 200000);
}

// One input wired to both limit pins, as stepper machines often are: the trip
// takes the drive away, and switched on again on the switch the axis may only
// leave it the way it came.
TEST_F(HalMotion, ALimitSwitchTripsTheDriveAndTheAxisBacksOffIt)
{
    ASSERT_EQ(api.ZQEnableAxis(h, HalStepper, 1), 0);
    ASSERT_EQ(api.ZQMoveRelative(h, HalStepper, 100000), 0);
    sleepMs(300);
    for (const char* pin : {"pos-lim-sw", "neg-lim-sw"})
        session->setp(switchInput(HalStepper, pin), "1");
    ASSERT_TRUE(waitFor([&] { return !has(h, HalStepper, zq::SelAxisOn); }, 500)) << "the limit drops the drive";
    EXPECT_FALSE(session->bit(axisPin(HalStepper, "enable")));
    EXPECT_TRUE(has(h, HalStepper, zq::SelPositiveLimit));
    EXPECT_TRUE(session->bit(axisPin(HalStepper, "fault")));
    ASSERT_EQ(api.ZQEnableAxis(h, HalStepper, 1), 0) << "on again, on the switch";
    double at = position(h, HalStepper);
    EXPECT_EQ(api.ZQMoveRelative(h, HalStepper, 500), ErrOnLimitSwitch);
    EXPECT_EQ(api.ZQGoHome(h, HalStepper), ErrOnLimitSwitch);
    ASSERT_EQ(api.ZQMoveRelative(h, HalStepper, -500), 0) << "away from the switch";
    ASSERT_TRUE(settles(HalStepper));
    EXPECT_TRUE(has(h, HalStepper, zq::SelAxisOn)) << "the switch still on does not trip again";
    EXPECT_NEAR(position(h, HalStepper), at - 500, 1e-6);
    for (const char* pin : {"pos-lim-sw", "neg-lim-sw"})
        session->setp(switchInput(HalStepper, pin), "0");
    sleepMs(20);
    ASSERT_EQ(api.ZQMoveRelative(h, HalStepper, 100), 0) << "clear of the switch, both ways again";
    ASSERT_TRUE(settles(HalStepper));
}

TEST_F(HalMotion, AmplifierFaultSwitchesTheDriveOffAndRefusesOn)
{
    ASSERT_EQ(api.ZQEnableAxis(h, HalServo, 1), 0);
    session->setp(axisPin(HalServo, "amp-fault"), "1");
    EXPECT_TRUE(waitFor([&] { return !has(h, HalServo, zq::SelAxisOn); }, 500));
    EXPECT_TRUE(has(h, HalServo, zq::SelAmplifier));
    EXPECT_FALSE(session->bit(axisPin(HalServo, "enable")));
    EXPECT_EQ(api.ZQEnableAxis(h, HalServo, 1), ErrAmplifierFault);
    EXPECT_EQ(api.ZQMoveRelative(h, HalServo, 10), ErrAmplifierFault);
    session->setp(axisPin(HalServo, "amp-fault"), "0");
    EXPECT_EQ(api.ZQEnableAxis(h, HalServo, 1), 0);
}

// With home-use-index the latch pass goes on until the encoder clears
// index-enable at its index (and zeroes its count): that is 0.
TEST_F(HalMotion, HomingOnTheIndexEndsWhenTheEncoderClearsIndexEnable)
{
    session->setp(axisPin(HalStepper, "home-use-index"), "1");
    session->setp(axisPin(HalStepper, "home-latch-vel"), "250");  // latch while leaving the switch
    ASSERT_EQ(api.ZQEnableAxis(h, HalStepper, 1), 0);
    ASSERT_EQ(api.ZQGoHome(h, HalStepper), 0);
    poll(HalStepper, 100);
    session->setp(switchInput(HalStepper, "home-sw"), "1");
    poll(HalStepper, 300);
    EXPECT_FALSE(stopped(HalStepper));
    session->setp(switchInput(HalStepper, "home-sw"), "0");
    ASSERT_TRUE(waitFor([&] { return !stopped(HalStepper) && session->bit(axisPin(HalStepper, "index-enable")); }, 3000))
        << "index-enable was not set after the switch";
    EXPECT_FALSE(stopped(HalStepper)) << "creeping towards the index";
    session->setp(axisPin(HalStepper, "index-enable"), "0");  // the encoder's part
    ASSERT_TRUE(settles(HalStepper, 1000));
    session->setp(axisPin(HalStepper, "home-latch-vel"), "-250");
    EXPECT_TRUE(session->bit(axisPin(HalStepper, "homed")));
    EXPECT_NEAR(position(h, HalStepper), session->number(axisPin(HalStepper, "pos-fb")), 0.01)
        << "positions are the encoder's, counted from its index";
}

TEST_F(HalMotion, RecordsReadBackByteForByteAndBadOnesAreRefused)
{
    MotionConfig m{};
    ASSERT_EQ(api.ZQGetMotionConfig(h, HalStepper, &m), 0);
    EXPECT_EQ(m.MaxVelocity, 500000) << "the stepper defaults of the simulator";
    MotionConfig changed = m;
    changed.MaxVelocity = 123456;
    ASSERT_EQ(api.ZQSetMotionConfig(h, HalStepper, &changed), 0);
    MotionConfig back{};
    ASSERT_EQ(api.ZQGetMotionConfig(h, HalStepper, &back), 0);
    EXPECT_EQ(std::memcmp(&back, &changed, sizeof back), 0);
    MotionConfig bad = m;
    bad.Acceleration = 0;
    EXPECT_EQ(api.ZQSetMotionConfig(h, HalStepper, &bad), ErrBadRecord);
    ASSERT_EQ(api.ZQGetMotionConfig(h, HalStepper, &back), 0);
    EXPECT_EQ(back.MaxVelocity, 123456) << "the old record kept";

    FilterConfig f{};
    ASSERT_EQ(api.ZQGetFilterConfig(h, HalServo, &f), 0);
    f.IntegralGain = 2.5;
    ASSERT_EQ(api.ZQSetFilterConfig(h, HalServo, &f), 0);
    EXPECT_NEAR(session->number(axisPin(HalServo, "igain")), 2500, 1e-6) << "the gains reach the pins a pid nets";

    ASSERT_EQ(api.ZQReset(h, 0), 0);
    ASSERT_EQ(api.ZQGetMotionConfig(h, HalStepper, &back), 0);
    EXPECT_EQ(std::memcmp(&back, &m, sizeof back), 0) << "a reset brings the defaults back";

    ConfigurationRecord r{};
    ASSERT_EQ(api.ZQGetConfiguration(h, &r), 0);
    EXPECT_EQ(r.AxisCount, 4);
    EXPECT_EQ(r.ModuleType[3], 7);
}

TEST_F(HalMotion, PointsAreSharedThroughTheComponent)
{
    ASSERT_EQ(api.ZQEnableAxis(h, HalStepper, 1), 0);
    ASSERT_EQ(api.ZQMoveAbsolute(h, HalStepper, 700), 0);
    ASSERT_TRUE(settles(HalStepper));
    ASSERT_EQ(api.ZQStorePoint(h, 0, 5, 1), 0);
    EXPECT_EQ(api.ZQPlayPoint(h, HalStepper, 6), ErrPointNotStored);
    EXPECT_EQ(api.ZQPlayPoint(h, HalStepper, 5000), ErrPointIndex);

    // A second program (here a second handle) sees the same point memory.
    std::int16_t other = open();
    ASSERT_EQ(api.ZQMoveAbsolute(h, HalStepper, 0), 0);
    ASSERT_TRUE(settles(HalStepper));
    ASSERT_EQ(api.ZQPlayPoint(other, HalStepper, 5), 0);
    ASSERT_TRUE(settles(HalStepper));
    EXPECT_EQ(position(other, HalStepper), 700);
    api.ZQClose(other);
}

TEST_F(HalMotion, AProgramThatStopsCallingHasItsJogStopped)
{
    ASSERT_EQ(api.ZQEnableAxis(h, HalStepper, 1), 0);
    ASSERT_EQ(api.ZQSelectMode(h, HalStepper, 0, zq::ModeVelocity), 0);
    ASSERT_EQ(api.ZQStartMotion(h, HalStepper), 0);  // 5000 counts/s
    // No call for 1 s: the 0.5 s watchdog and 0.25 s of deceleration.
    double fb0 = session->number(axisPin(HalStepper, "pos-fb"));
    sleepMs(1000);
    double fb1 = session->number(axisPin(HalStepper, "pos-fb"));
    sleepMs(100);
    double fb2 = session->number(axisPin(HalStepper, "pos-fb"));
    EXPECT_GT(fb1 - fb0, 1000) << "it ran until the watchdog bit";
    EXPECT_EQ(fb2, fb1) << "and has stopped";
    EXPECT_TRUE(stopped(HalStepper));
}

TEST_F(HalMotion, CloseAndResetLeaveEveryAxisStopped)
{
    for (std::int16_t axis : {HalServo, HalStepper}) {
        ASSERT_EQ(api.ZQEnableAxis(h, axis, 1), 0);
        ASSERT_EQ(api.ZQSelectMode(h, axis, 0, zq::ModeVelocity), 0);
        ASSERT_EQ(api.ZQStartMotion(h, axis), 0);
    }
    ASSERT_EQ(api.ZQClose(h), 0);
    h = 0;
    sleepMs(400);
    double a = session->number(axisPin(HalStepper, "pos-cmd"));
    sleepMs(50);
    EXPECT_EQ(session->number(axisPin(HalStepper, "pos-cmd")), a) << "closing stopped the jog";

    h = open();
    ASSERT_EQ(api.ZQEnableAxis(h, HalStepper, 1), 0);
    ASSERT_EQ(api.ZQSelectMode(h, HalStepper, 0, zq::ModeVelocity), 0);
    ASSERT_EQ(api.ZQStartMotion(h, HalStepper), 0);
    ASSERT_EQ(api.ZQReset(h, 0), 0);
    EXPECT_TRUE(stopped(HalStepper));
    EXPECT_FALSE(has(h, HalStepper, zq::SelAxisOn));
    EXPECT_FALSE(session->bit(axisPin(HalStepper, "enable")));
}

// A program that lets go of the machine stops what it started and nothing
// else: the controller picker opens and closes controllers while another
// program moves. The other program here is a second controller on the same
// HAL instance: a client of the component of its own, as a second process is.
TEST_F(HalMotion, ClosingStopsOnlyTheMotionTheProgramStarted)
{
    api.ZQClose(h);
    ASSERT_NO_FATAL_FAILURE(attach(controllersFile("two-programs", TwoPrograms)));
    std::int16_t other = open(1);
    ASSERT_GT(other, 0);
    const std::int16_t otherAxis = 4;
    for (auto [handle, axis] : {std::pair{h, HalStepper}, std::pair{other, otherAxis}}) {
        ASSERT_EQ(api.ZQEnableAxis(handle, axis, 1), 0);
        ASSERT_EQ(api.ZQSelectMode(handle, axis, 0, zq::ModeVelocity), 0);
        ASSERT_EQ(api.ZQStartMotion(handle, axis), 0);
    }
    sleepMs(100);
    ASSERT_FALSE(api.ZQIsStopped(other, otherAxis, 0.0));
    ASSERT_EQ(api.ZQClose(h), 0);
    h = 0;
    // 5000 counts/s at 20000 counts/s^2 stop within 0.25 s.
    EXPECT_TRUE(waitFor([&] { return api.ZQIsStopped(other, HalStepper, 0.0) == 1; }, 400)) << "its own jog stops";
    sleepMs(100);
    EXPECT_FALSE(api.ZQIsStopped(other, otherAxis, 0.0)) << "the other program's jog runs on";
    double a = session->number(axisPin(otherAxis, "pos-cmd"));
    sleepMs(50);
    EXPECT_GT(session->number(axisPin(otherAxis, "pos-cmd")), a + 100);
    ASSERT_EQ(api.ZQStop(other, otherAxis), 0);
    api.ZQClose(other);
}

}  // namespace
