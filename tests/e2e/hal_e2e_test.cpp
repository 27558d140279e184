// Both programs on the HAL sim machine: real processes on a private X server,
// real input, and the machine's pins read with halcmd as a machine builder
// would. Each test starts its own HAL session.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "dialog_template.h"
#include "hal_session.h"
#include "library_loader.h"
#include "x_session.h"

using e2e::centroid;
using e2e::waitUntil;

namespace {

// Without ZQ_TEST_BIN this is empty, and the paths built on it start at the root, such as
// /axispanel.
QString binDirectory() { return QString::fromLocal8Bit(qgetenv("ZQ_TEST_BIN")); }

// Accepts up to 39 levels off the pure colour in each channel: (0, 255, 0) and (30, 220, 30) both
// pass.
bool isLime(QRgb c) { return qRed(c) < 40 && qGreen(c) > 215 && qBlue(c) < 40; }
bool isRed(QRgb c) { return qRed(c) > 215 && qGreen(c) < 40 && qBlue(c) < 40; }
// Light grey with a slight tint allowed: (200, 200, 205) passes, while (200, 200, 220) fails
// because blue is 20 off red.
bool isKnob(QRgb c)
{
    return qRed(c) >= 180 && qRed(c) <= 235 && std::abs(qRed(c) - qGreen(c)) < 10 && std::abs(qRed(c) - qBlue(c)) < 14;
}

// Gives each test a HAL session, an X server and an environment that points the programs at the
// simulated machine and the built libraries. The settings live in env alone, so they reach only
// processes started with it; a test that loads the library itself must set its own variable.
class OnHalMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZQ_REQUIRE_HAL(hal);
        ASSERT_TRUE(x.ok()) << "Xvfb did not start";
        env = x.environment();
        env.insert(QStringLiteral("ZQSIM_CONFIG"), QString::fromStdString(zqtest::HalSession::simFile("controllers.ini")));
        env.insert(QStringLiteral("ZQAPI32_LIBRARY"), binDirectory() + "/libZQAPI32.so");
        env.insert(QStringLiteral("ZQDLG32_LIBRARY"), binDirectory() + "/libZQDLG32.so");
    }

    double pin(const char* name) const { return hal.number(name); }

    // True once the pin keeps its value for 100 ms.
    bool settled(const char* name, int timeoutMs) const
    {
        double last = pin(name);
        return waitUntil(
            [&] {
                QThread::msleep(100);
                double now = pin(name);
                // The comparison is exact, so a pin that still creeps by the smallest step counts
                // as moving. The sleep inside the condition keeps the two readings at least 100 ms
                // apart.
                bool same = now == last;
                last = now;
                return same;
            },
            timeoutMs);
    }

    zqtest::HalSession hal;
    e2e::XSession x;
    QProcessEnvironment env;
};

// Checks the panel's effect on the pins, on the screen and through the library in this process.
// The steps build on each other: the axis must be on before it moves, and stand at 1000 before the
// limit move.
TEST_F(OnHalMachine, PanelMovesTheHalAxisAndALimitPinStopsIt)
{
    const QString caption = QStringLiteral("ZQAPI 32-bit Ostrel Example");
    e2e::Program panel(x);
    panel.start(binDirectory() + "/axispanel", env);
    auto window = x.waitForWindow(caption);
    ASSERT_TRUE(window) << "the main window did not appear";
    const QRect form = x.geometry(*window);
    // The form is 285 pixels high below its menu, so the rest of the window's height is the menu
    // bar: a window of 307 gives 22. at() adds this to form coordinates.
    const int menuHeight = form.height() - 285;
    auto at = [&](int cx, int cy) { return form.topLeft() + QPoint(cx, cy + menuHeight); };

    x.click(at(248 + 36, 156 + 12));  // OnButton
    ASSERT_TRUE(waitUntil([&] { return isLime(x.screenshot().pixel(at(248 + 56, 4 + 29))); }, 5000))
        << "the On lamp did not turn lime";
    // The lamp shows only what the panel displays; the pin shows that the machine itself was
    // enabled.
    EXPECT_TRUE(hal.bit("sim.axis.1.enable"));

    // Selecting all first makes the typed text replace the old distance; otherwise 100000 would be
    // added to the 1000 already there.
    auto move = [&](const char* distance) {
        x.click(at(128 + 52, 164 + 13));  // Distance
        x.focus(*window);
        x.keys(QStringLiteral("ctrl+a"));
        x.type(QString::fromLatin1(distance));
        x.click(at(248 + 36, 188 + 12));  // MovePlusButton
    };
    move("1000");
    EXPECT_TRUE(waitUntil([&] { return std::fabs(pin("sim.axis.1.pos-fb") - 1000) < 0.5; }, 10000))
        << "the feedback stands at " << pin("sim.axis.1.pos-fb");
    // The readouts are alike: once the actual position shows what the target
    // shows, it reads "1000".
    const QRect actual(at(8 + 120, 4 + 16), QSize(105, 25));
    const QRect target(at(8 + 120, 4 + 80), QSize(105, 25));
    EXPECT_TRUE(waitUntil(
        [&] {
            // Both readouts are cut from one screenshot, so they are compared as of the same
            // moment.
            QImage shot = x.screenshot();
            return shot.copy(actual) == shot.copy(target);
        },
        5000))
        << "the actual position readout does not show the target's 1000";

    // This test is a second program on the same machine: it sees the
    // panel's position.
    qputenv("ZQSIM_CONFIG", env.value(QStringLiteral("ZQSIM_CONFIG")).toLocal8Bit());
    ZqApi api;
    std::string error;
    ASSERT_TRUE(zq::loadMotionLibrary(api, zq::Binding::ByName, (binDirectory() + "/libZQAPI32.so").toStdString(), error))
        << error;
    // A positive result is the handle that the calls below take.
    const std::int16_t h = api.ZQOpen(0, 2, "");
    ASSERT_GT(h, 0) << "a second program could not open the HAL controller";
    double seen = 0;
    EXPECT_EQ(api.ZQGetPositionEx(h, 1, &seen), 0);
    EXPECT_NEAR(seen, 1000, 0.5);
    EXPECT_EQ(api.ZQDecodeStatus(h, api.ZQGetStatus(h, 1), 1), 1) << "and sees the axis on";
    // The panel and this process are both attached, which makes two; the count has to be read
    // before ZQClose.
    EXPECT_EQ(hal.number("sim.clients"), 2);
    api.ZQClose(h);
    qunsetenv("ZQSIM_CONFIG");

    const QPoint limitLamp = at(328 + 56, 4 + 53);
    EXPECT_FALSE(isRed(x.screenshot().pixel(limitLamp)));
    // Far longer than the axis can finish before the limit is set. Waiting for 1500 proves that it
    // has left 1000, so the later standstill is not the old one.
    move("100000");
    ASSERT_TRUE(waitUntil([&] { return pin("sim.axis.1.pos-fb") > 1500; }, 5000)) << "the long move did not start";
    hal.setp("sim-pos-lim-1.in", "1");  // through the machine's debounce filter
    EXPECT_TRUE(waitUntil([&] { return isRed(x.screenshot().pixel(limitLamp)); }, 5000)) << "the Lim + lamp did not light";
    EXPECT_TRUE(settled("sim.axis.1.pos-cmd", 2000)) << "the move did not stop";
    // Standstill alone would also fit a completed move, but that would end at 100000 or beyond.
    EXPECT_LT(pin("sim.axis.1.pos-cmd"), 50000);

    x.focus(*window);
    x.keys(QStringLiteral("alt+s x"));
    EXPECT_EQ(panel.waitForExit(), 0);
}

// Adds a running stickjog with its virtual pad. startJoy() must run first in a test, since it
// fills dialog, pad and knob; its assertions return only from itself, so callers wrap it in
// ASSERT_NO_FATAL_FAILURE.
class JoystickOnHal : public OnHalMachine {
protected:
    void startJoy()
    {
        // Each test runs its own copy in a fresh directory, so files kept beside the program
        // cannot carry over to the next test.
        program = dir.filePath(QStringLiteral("stickjog"));
        ASSERT_TRUE(QFile::copy(binDirectory() + "/stickjog", program));
        env.insert(QStringLiteral("ZQJOY_VIRTUAL"), QStringLiteral("1"));
        joy.start(program, env, dir.path());
        dialog = x.waitForWindow(QStringLiteral("Motion Joystick (32-bit)"));
        ASSERT_TRUE(dialog) << "the main dialog did not appear";
        pad = x.waitForWindow(QStringLiteral("Virtual Joystick"));
        ASSERT_TRUE(pad) << "the virtual joystick did not appear";

        // Dialog units scale with the font, so control positions are converted with the same font
        // metrics. The template is 210 by 150 units, and the window's height beyond that is the
        // menu.
        const stickjog::DialogBaseUnits base = stickjog::BaseUnitsOf(stickjog::DialogFont());
        const QRect frame = x.geometry(*dialog);
        const int menuHeight = frame.height() - stickjog::DialogUnitsToPixels(QRect(0, 0, 210, 150), base).height();
        auto at = [&](QRect units) {
            return stickjog::DialogUnitsToPixels(units, base).translated(frame.topLeft() + QPoint(0, menuHeight));
        };
        x.click(at(QRect(120, 9, 20, 12)).center());  // X "On"
        ASSERT_TRUE(waitUntil([&] { return hal.bit("sim.axis.1.enable"); }, 5000)) << "X did not switch on";

        const QRect padFrame = x.geometry(*pad);
        // The search leaves out the bottom quarter of the pad window, where other grey pixels
        // would pull the centroid off the knob. A negative x means that no pixel matched.
        knob = centroid(x.screenshot(), padFrame.adjusted(0, 0, 0, -padFrame.height() / 4), isKnob);
        ASSERT_GE(knob.x(), 0) << "no knob on the pad";
    }

    QTemporaryDir dir;
    QString program;
    // Built on x, which the base class constructs earlier and destroys later, so the X server
    // outlives the program.
    e2e::Program joy{x};
    std::optional<QString> dialog, pad;
    QPoint knob;
};

TEST_F(JoystickOnHal, DeflectionJogsTheHalAxisAndCentreStopsIt)
{
    ASSERT_NO_FATAL_FAILURE(startJoy());
    // Only the difference to this reading counts, so the test does not depend on where the axis
    // starts.
    const double before = pin("sim.axis.1.pos-cmd");
    // Held to the right for 1.5 s, then let go: the knob springs back.
    x.drag(knob, knob + QPoint(60, 0), 1500);
    const double released = pin("sim.axis.1.pos-cmd");
    EXPECT_GT(released - before, 100) << "deflection to the right jogs X positive";
    EXPECT_TRUE(settled("sim.axis.1.pos-cmd", 2000)) << "the centred stick stops X";

    x.focus(*dialog);
    x.keys(QStringLiteral("alt+s x"));
    EXPECT_EQ(joy.waitForExit(), 0);
}

// stickjog's controller picker lists the controllers by opening and closing
// each, and choosing one closes the one stickjog had: neither stops the jog
// another program runs on the same machine.
TEST_F(JoystickOnHal, ThePickerLeavesAnotherProgramsJogRunning)
{
    // Two controllers on the one machine: the picker has one to open and close.
    QTemporaryDir config;
    const QString file = config.filePath(QStringLiteral("controllers.ini"));
    {
        // The enclosing block closes the file, so its text is written out before stickjog reads
        // it.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("[controller 0]\nhal = sim\naxes = 0, 1, 2, 7\n[controller 1]\nhal = sim\naxes = 0, 1, 2, 7\n");
    }
    // Has to precede startJoy(), which hands env to the program at launch; it replaces the
    // configuration from SetUp().
    env.insert(QStringLiteral("ZQSIM_CONFIG"), file);
    ASSERT_NO_FATAL_FAILURE(startJoy());

    QProcess other;
    other.setProcessEnvironment(env);
    // Jogs axis 4, which this test does not move with the stick. The line "running" is the signal
    // that the client has got going.
    other.start(binDirectory() + "/zq_hal_client", {"0", "4", "jog", "+"});
    ASSERT_TRUE(other.waitForReadyRead(5000)) << other.readAllStandardError().toStdString();
    ASSERT_EQ(other.readLine().trimmed(), "running");
    // Asks for more than 100 units of travel over a pause of 100 ms, so a jog of well over 1000
    // units per second passes and a standing axis fails.
    auto jogs = [&] {
        const double before = pin("sim.axis.4.pos-cmd");
        QThread::msleep(100);
        return pin("sim.axis.4.pos-cmd") > before + 100;
    };
    ASSERT_TRUE(jogs()) << "the other program's jog did not start";

    auto pick = [&](const QString& keys) {
        // The picker is recognised as the window that was not in this list, so the list must be
        // taken before the menu opens it.
        const QStringList before = x.visibleWindows();
        x.focus(*dialog);
        x.keys(QStringLiteral("alt+s l"));
        auto picker = x.waitForNewWindow(before, 5000);
        ASSERT_TRUE(picker) << "the picker did not open";
        EXPECT_TRUE(jogs()) << "the jog stopped while the picker lists the controllers";
        x.focus(*picker);
        x.keys(keys);
        // Waits for the picker to close, so the jog check after pick() sees the state that the
        // choice led to.
        ASSERT_TRUE(waitUntil([&] { return !x.visibleWindows().contains(*picker); }, 5000)) << "the picker stayed open";
    };
    ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral("Escape")));
    EXPECT_TRUE(jogs()) << "the jog stopped after the picker was cancelled";
    ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral("Down Return")));  // controller 1
    EXPECT_TRUE(jogs()) << "the jog stopped when stickjog closed its controller for another";
    EXPECT_EQ(other.state(), QProcess::Running) << other.readAllStandardError().toStdString();

    other.kill();
    other.waitForFinished(2000);
    x.focus(*dialog);
    x.keys(QStringLiteral("alt+s x"));
    EXPECT_EQ(joy.waitForExit(), 0);
}

// The watchdog: the component stops a jog within its 0.5 s watchdog time plus
// the deceleration (here 0.2 s) once the program is gone.
TEST_F(JoystickOnHal, KillingTheProgramDuringAJogStopsTheAxis)
{
    ASSERT_NO_FATAL_FAILURE(startJoy());
    // A separate process holds the button, because x.drag() returns only after letting go. Its 30
    // s sleep outlasts the test, so the stick is still deflected when stickjog dies.
    QProcess hold;
    hold.setProcessEnvironment(x.environment());
    hold.start(QStringLiteral("xdotool"),
               {"mousemove", QString::number(knob.x()), QString::number(knob.y()), "mousedown", "1", "sleep", "0.1",
                "mousemove", QString::number(knob.x() + 60), QString::number(knob.y()), "sleep", "30", "mouseup", "1"});
    ASSERT_TRUE(hold.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return pin("sim.axis.1.pos-cmd") > 200; }, 5000)) << "the jog did not start";

    // kill() sends SIGKILL, which the program cannot handle, so no code of its own can stop the
    // axis.
    joy.process.kill();
    ASSERT_TRUE(joy.process.waitForFinished(3000));
    // Timing starts once the process is gone. The limit below is 1400 ms: 500 for the watchdog,
    // 200 to decelerate, 100 of observed standstill and 600 of allowance.
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(settled("sim.axis.1.pos-cmd", 5000)) << "the axis still runs";
    // settled() saw 100 ms of standstill, and halcmd takes some time too.
    EXPECT_LT(since.elapsed(), 700 + 100 + 600) << "stopped after " << since.elapsed() << " ms";
    hold.kill();
    hold.waitForFinished(2000);
}

}  // namespace
