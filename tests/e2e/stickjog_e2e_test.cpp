// The joystick program as a user meets it: a real process on a real X
// server with the on-screen virtual joystick, driven by the mouse and keys.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QTemporaryDir>
#include <QThread>

#include "dialog_template.h"
#include "x_session.h"

using e2e::centroid;
using e2e::waitUntil;

namespace {

// The folder comes from the environment variable ZQ_TEST_BIN. Unset, it gives an empty string, and
// the copy in start() looks for /stickjog in the root folder.
QString binDirectory() { return QString::fromLocal8Bit(qgetenv("ZQ_TEST_BIN")); }

bool isWhite(QRgb c) { return qRed(c) > 240 && qGreen(c) > 240 && qBlue(c) > 240; }
// The knob at rest: light grey.
bool isKnob(QRgb c)
{
    // Grey means that the three channels lie close together, with a little more room for blue.
    // (212, 208, 200) passes with differences of 4 and 12; pure white fails, as its red is above
    // 235.
    return qRed(c) >= 180 && qRed(c) <= 235 && std::abs(qRed(c) - qGreen(c)) < 10 && std::abs(qRed(c) - qBlue(c)) < 14;
}
// The knob held: yellow (the frame around it amber).
bool isHeldKnob(QRgb c) { return qRed(c) > 245 && qGreen(c) >= 200 && qGreen(c) <= 220 && qBlue(c) >= 55 && qBlue(c) <= 85; }

// Each test runs its own X server and its own copy of the program, and must call start() first: it
// fills in dialog, pad, frame and menuHeight, on which the position helpers depend. The state of
// the program is read from screenshots by the colour of the pixels, and after the exit from the
// settings file.
class StickJogOnScreen : public testing::Test {
protected:
    // Starts the program as its desktop entry says, or plainly with a virtual
    // joystick.
    void start(const QByteArray& settings = {}, bool asTheDesktopEntry = false)
    {
        ASSERT_TRUE(x.ok()) << "Xvfb did not start";
        // A folder of its own, as the settings file lies beside the program.
        program = dir.filePath(QStringLiteral("stickjog"));
        ASSERT_TRUE(QFile::copy(binDirectory() + "/stickjog", program));
        // Without settings no file is written, and the program runs on its defaults.
        if (!settings.isEmpty()) {
            QFile ini(dir.filePath(QStringLiteral("zqjoy.ini")));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write(settings);
        }
        QProcessEnvironment env = x.environment();
        env.remove(QStringLiteral("ZQSIM_CONFIG"));
        env.insert(QStringLiteral("ZQAPI32_LIBRARY"), binDirectory() + "/libZQAPI32.so");
        env.insert(QStringLiteral("ZQDLG32_LIBRARY"), binDirectory() + "/libZQDLG32.so");
        if (asTheDesktopEntry) {
            // The virtual joystick must come from the entry's own command line here, not from the
            // test's environment.
            env.remove(QStringLiteral("ZQJOY_VIRTUAL"));
            // Puts the copy's folder first in the PATH given to the child, ahead of any installed
            // stickjog.
            env.insert(QStringLiteral("PATH"), dir.path() + ":" + env.value(QStringLiteral("PATH")));
            QFile entry(QStringLiteral(ZQ_STICKJOG_DESKTOP_ENTRY));
            ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
            QStringList exec;
            // Cuts "Exec=" off and splits the rest at spaces, so "Exec=a b c" gives the command a
            // with the arguments b and c. Quotes are not interpreted, and with several Exec lines
            // the last one counts.
            for (const QByteArray& line : entry.readAll().split('\n'))
                if (line.startsWith("Exec="))
                    exec = QString::fromUtf8(line.mid(5)).split(' ', Qt::SkipEmptyParts);
            ASSERT_FALSE(exec.isEmpty()) << "no Exec line";
            joy.process.setProcessEnvironment(env);
            joy.process.setWorkingDirectory(QDir::tempPath());
            joy.process.setProcessChannelMode(QProcess::ForwardedChannels);
            // The argument list is passed by reference, so takeFirst has already removed the
            // command from it when start reads it, whichever argument is evaluated first.
            joy.process.start(exec.takeFirst(), exec);
            ASSERT_TRUE(joy.process.waitForStarted(5000));
        } else {
            env.insert(QStringLiteral("ZQJOY_VIRTUAL"), QStringLiteral("1"));
            joy.start(program, env, dir.path());
        }
        auto d = x.waitForWindow(QStringLiteral("Motion Joystick (32-bit)"));
        ASSERT_TRUE(d) << "the main dialog did not appear";
        dialog = *d;
        auto p = x.waitForWindow(QStringLiteral("Virtual Joystick"));
        ASSERT_TRUE(p) << "the virtual joystick did not appear";
        pad = *p;
        frame = x.geometry(dialog);
        // The dialog's content is 210 by 150 dialog units; what the window has beyond that height
        // is the menu bar. If 150 units come to 300 pixels and the window is 322 high, the menu
        // takes 22.
        menuHeight = frame.height() - stickjog::DialogUnitsToPixels(QRect(0, 0, 210, 150), base).height();
    }

    // A control of the main dialog, on screen.
    QRect at(QRect units) const
    {
        // Dialog units count from below the menu bar, so its height is added to the window's
        // corner. frame is read once in start(), so this holds only while the dialog stays where
        // it was.
        return stickjog::DialogUnitsToPixels(units, base).translated(frame.topLeft() + QPoint(0, menuHeight));
    }
    // The inset, deeper at the top, leaves out the frame around the plot: white pixels there would
    // pull the centroid away from the crosshair.
    QRect plot() const { return at(QRect(5, 50, 95, 92)).adjusted(4, 12, -4, -4); }
    // Takes a new screenshot on each call, so it can be polled. The tests take a negative x to
    // mean that no matching pixel was found.
    QPoint crosshair() const { return centroid(x.screenshot(), plot(), isWhite); }
    // The square pad, without the buttons below it.
    QRect padArea() const
    {
        const QRect r = x.geometry(pad);
        return QRect(r.left(), r.top(), r.width(), r.width());
    }
    // By default finds only the knob at rest; pass isHeldKnob while the Hold switch keeps it.
    QPoint knob(bool (*test)(QRgb) = isKnob) const { return centroid(x.screenshot(), padArea(), test); }
    // The Hold switch spans the window's bottom row.
    QPoint holdSwitch() const
    {
        const QRect r = x.geometry(pad);
        return QPoint(r.center().x(), r.bottom() - 20);
    }
    void switchBothAxesOn() const
    {
        x.click(at(QRect(120, 9, 20, 12)).center());   // X "On"
        x.click(at(QRect(120, 29, 20, 12)).center());  // Y "On"
    }
    QByteArray settingsWritten() const
    {
        QFile ini(dir.filePath(QStringLiteral("zqjoy.ini")));
        // The text for a missing file contains none of the expected keys, so the checks fail and
        // their message shows why.
        return ini.open(QIODevice::ReadOnly) ? ini.readAll() : QByteArray("<no zqjoy.ini beside the program>");
    }
    void exitThroughTheMenu()
    {
        x.focus(dialog);
        x.keys(QStringLiteral("alt+s x"));
        // The settings are written at the close, so settingsWritten() is read only after this
        // wait.
        ASSERT_EQ(joy.waitForExit(), 0);
    }

    // The order of the members matters: joy is built from x, and on destruction it goes before dir
    // and x, while the program's folder and display still exist.
    e2e::XSession x;
    QTemporaryDir dir;
    QString program;
    e2e::Program joy{x};
    QString dialog, pad;
    QRect frame;
    int menuHeight = 0;
    // Converts dialog units by the dialog font as measured in this process; clicks hit the
    // controls only if the program lays them out by the same measure.
    const stickjog::DialogBaseUnits base = stickjog::BaseUnitsOf(stickjog::DialogFont());
};

TEST_F(StickJogOnScreen, DraggingThePadMovesTheCrosshairAndExitWritesTheSettings)
{
    start();
    switchBothAxesOn();
    QPoint before;
    // The condition stores each reading, so before keeps the position that ended the wait.
    ASSERT_TRUE(waitUntil([&] { return (before = crosshair()).x() >= 0; }, 5000)) << "no crosshair in the plot";

    const QPoint k = knob();
    ASSERT_GE(k.x(), 0) << "no knob on the pad";
    x.drag(k, k + QPoint(60, -60), 2000);

    QPoint after;
    EXPECT_TRUE(waitUntil(
        [&] {
            after = crosshair();
            // More than 4 pixels, both directions added: 3 right and 2 up make 5 and count as a
            // move, a jitter of a pixel or two does not.
            return after.x() >= 0 && (after - before).manhattanLength() > 4;
        },
        5000))
        << "the crosshair stayed at " << before.x() << "," << before.y();
    EXPECT_GT(after.x(), before.x()) << "right on the pad is right in the plot";

    exitThroughTheMenu();
    const QByteArray text = settingsWritten();
    // start() was given no settings, so these are the defaults, which the program writes out at
    // its exit.
    for (const char* expected : {"[X Axis]", "[Y Axis]", "FastSpeed=500000.000000", "MinTravel=-10000.000000",
                                 "DeadBand=2048", "[Settings]", "ControllerID=0", "AutoInit=0"})
        EXPECT_TRUE(text.contains(expected)) << expected << " missing from\n" << text.constData();
}

TEST_F(StickJogOnScreen, AQuestionOpeningMidDragCentresTheStickAndOnlyOneIsAsked)
{
    // Y's speed runs out of the finite numbers at the bottom edge of the pad,
    // so the library reports every jog command there: the error question
    // opens by itself while the knob is dragged, and more reports follow.
    start("[Y Axis]\nFastSpeed=1e308\nDeadBand=32766\n");
    switchBothAxesOn();
    ASSERT_TRUE(waitUntil([&] { return crosshair().x() >= 0; }, 5000)) << "no crosshair in the plot";
    const QPoint rest = knob();
    ASSERT_GE(rest.x(), 0) << "no knob on the pad";

    x.press(rest);
    x.moveTo(rest + QPoint(120, 120));  // right and past the bottom edge
    ASSERT_TRUE(x.waitForWindow(QStringLiteral("Joy"), 5000)) << "no error question";
    x.moveTo(rest + QPoint(130, 110));  // the hand goes on moving
    QPoint now;
    // The mouse button is still down, so it is the question that centres the knob and not the
    // release. 3 pixels are allowed for the centroid.
    EXPECT_TRUE(waitUntil([&] { return (now = knob()).x() >= 0 && (now - rest).manhattanLength() <= 3; }, 2000))
        << "the knob stayed at " << now.x() << "," << now.y() << ", not back at " << rest.x() << "," << rest.y();
    // Gives further error reports a second in which to open another question.
    QThread::msleep(1000);
    EXPECT_EQ(x.windowsNamed(QStringLiteral("Joy")).size(), 1) << "one question at a time";
    x.release();

    x.keys(QStringLiteral("alt+n"));  // No: go on
    ASSERT_TRUE(waitUntil([&] { return x.windowsNamed(QStringLiteral("Joy")).isEmpty(); }, 5000));
    // The program saw a centred stick: X has stopped.
    QThread::msleep(800);
    // Two readings a second apart: an axis that still jogs moves the crosshair between them, one
    // at rest leaves it within a pixel. The sleep before lets X come to a stop first.
    const QPoint first = crosshair();
    QThread::msleep(1000);
    const QPoint second = crosshair();
    ASSERT_GE(first.x(), 0);
    EXPECT_LE((second - first).manhattanLength(), 1) << "X still jogs: " << first.x() << " then " << second.x();
    EXPECT_TRUE(x.windowsNamed(QStringLiteral("Joy")).isEmpty());
    exitThroughTheMenu();
}

TEST_F(StickJogOnScreen, TheSetupMenuOpenedFromTheKeyboardMidDragCentresTheStick)
{
    start();
    switchBothAxesOn();
    ASSERT_TRUE(waitUntil([&] { return crosshair().x() >= 0; }, 5000)) << "no crosshair in the plot";
    const QPoint rest = knob();
    ASSERT_GE(rest.x(), 0) << "no knob on the pad";

    x.press(rest);
    // Straight to the right, so that only X is deflected when the menu opens.
    x.moveTo(rest + QPoint(100, 0));
    x.focus(dialog);
    x.keys(QStringLiteral("alt+s"));
    QPoint now;
    // Polled before the release, so that opening the menu alone must have centred the knob.
    EXPECT_TRUE(waitUntil([&] { return (now = knob()).x() >= 0 && (now - rest).manhattanLength() <= 3; }, 2000))
        << "the knob stayed at " << now.x() << "," << now.y();
    x.release();  // over the pad, but the menu has the pointer
    // One Escape closes the menu, the second leaves the menu bar, which stays active after it.
    x.keys(QStringLiteral("Escape Escape"));
    QThread::msleep(800);
    const QPoint first = crosshair();
    QThread::msleep(1000);
    const QPoint second = crosshair();
    ASSERT_GE(first.x(), 0);
    EXPECT_LE((second - first).manhattanLength(), 1) << "X still jogs: " << first.x() << " then " << second.x();
    exitThroughTheMenu();
}

TEST_F(StickJogOnScreen, CalibrationThroughTheHeldStickTakesTheCornersHeld)
{
    start();
    QPoint rest = knob();
    ASSERT_GE(rest.x(), 0) << "no knob on the pad";
    // The pad moves out of the prompts' way: its knob is found from its corner.
    const QPoint restInPad = rest - x.geometry(pad).topLeft();
    x.focus(dialog);
    x.keys(QStringLiteral("alt+s c"));

    // Waits for the prompt, checks that the pad is clear of it and works out rest anew. Call it
    // before any use of rest in a step, as the pad may have moved.
    auto prompt = [&](int step) {
        auto box = x.waitForWindow(QStringLiteral("Calibrate Joystick"), 5000);
        EXPECT_TRUE(box) << "prompt " << step << " did not open";
        if (!box)
            return false;
        // Time for the pad to reach its new place before its geometry is read.
        QThread::msleep(300);
        EXPECT_FALSE(x.geometry(*box).intersects(x.geometry(pad))) << "the pad covers prompt " << step;
        rest = x.geometry(pad).topLeft() + restInPad;
        return true;
    };
    auto answerWithEnter = [&] {
        // All the prompts have the same title, so a change in the list of window ids shows that
        // this one has gone. That covers the last prompt too, after which the list is empty.
        const QStringList before = x.windowsNamed(QStringLiteral("Calibrate Joystick"));
        x.keys(QStringLiteral("Return"));
        waitUntil([&] { return x.windowsNamed(QStringLiteral("Calibrate Joystick")) != before; }, 3000);
    };

    ASSERT_TRUE(prompt(1));  // centre
    answerWithEnter();

    ASSERT_TRUE(prompt(2));  // upper left, held there
    // Hold must be on before the drag, or the knob would return to the centre on release and the
    // corner would be lost when Enter is pressed.
    x.click(holdSwitch());
    // Aims well past the corner, so that both axes reach their ends.
    x.drag(rest, rest + QPoint(-150, -150), 200);
    QPoint held;
    ASSERT_TRUE(waitUntil([&] { return (held = knob(isHeldKnob)).x() >= 0; }, 2000)) << "the held knob is not shown";
    EXPECT_LT(held.x(), rest.x() - 30);
    EXPECT_LT(held.y(), rest.y() - 30);
    answerWithEnter();

    ASSERT_TRUE(prompt(3));  // lower right, from where the knob is held
    if (!qEnvironmentVariableIsEmpty("ZQ_E2E_SHOTS"))
        x.screenshot().save(qEnvironmentVariable("ZQ_E2E_SHOTS") + "/held.png");
    held = knob(isHeldKnob);
    // Twice the first distance, since the knob now starts from the opposite corner and has to
    // cross the whole pad.
    x.drag(held, held + QPoint(300, 300), 200);
    held = knob(isHeldKnob);
    EXPECT_GT(held.x(), rest.x() + 30);
    EXPECT_GT(held.y(), rest.y() + 30);
    answerWithEnter();

    ASSERT_TRUE(prompt(4));  // re-centre: one click lets go
    x.click(holdSwitch());
    QPoint now;
    // Searches for the grey knob, so this also shows that it has lost its held colour.
    EXPECT_TRUE(waitUntil([&] { return (now = knob()).x() >= 0 && (now - rest).manhattanLength() <= 3; }, 2000))
        << "released, the knob is at " << now.x() << "," << now.y();
    answerWithEnter();
    EXPECT_TRUE(waitUntil([&] { return x.windowsNamed(QStringLiteral("Calibrate Joystick")).isEmpty(); }, 3000));

    exitThroughTheMenu();
    // Corners 0 and 65535, centres 32768: Range 32767, DeadBand 2047, Zero 32768.
    const QByteArray text = settingsWritten();
    // Splits the file in two, with [X Axis] in the part before this index, so that each axis must
    // hold the values itself. The index is -1 if the section is missing and 0 if nothing stands
    // before it.
    const int y = text.indexOf("[Y Axis]");
    ASSERT_GT(y, 0) << text.constData();
    for (const QByteArray& section : {text.left(y), text.mid(y)})
        for (const char* expected : {"DeadBand=2047\n", "Zero=32768\n", "Range=32767\n"})
            EXPECT_TRUE(section.contains(expected)) << expected << " missing from\n" << section.constData();
}

TEST_F(StickJogOnScreen, TheClosedOnScreenJoystickComesBackWithCtrlJ)
{
    start();
    switchBothAxesOn();
    x.close(pad);
    ASSERT_TRUE(waitUntil([&] { return x.windowsNamed(QStringLiteral("Virtual Joystick")).isEmpty(); }, 5000))
        << "the close box did not close it";
    x.focus(dialog);
    x.keys(QStringLiteral("ctrl+j"));
    auto again = x.waitForWindow(QStringLiteral("Virtual Joystick"), 5000);
    ASSERT_TRUE(again) << "Ctrl+J on the main dialog did not bring it back";
    // The reopened joystick is a new window with its own id, and knob() and padArea() look it up
    // through pad.
    pad = *again;
    EXPECT_EQ(x.windowsNamed(QStringLiteral("Virtual Joystick")).size(), 1);

    // It is joystick 1 still: dragging its knob moves the crosshair.
    QPoint before;
    ASSERT_TRUE(waitUntil([&] { return (before = crosshair()).x() >= 0; }, 5000)) << "no crosshair in the plot";
    const QPoint k = knob();
    ASSERT_GE(k.x(), 0) << "no knob on the pad";
    x.drag(k, k + QPoint(60, 0), 2000);
    QPoint after;
    EXPECT_TRUE(waitUntil([&] { return (after = crosshair()).x() > before.x() + 4; }, 5000))
        << "the crosshair stayed at " << before.x() << "," << before.y();
    // Pressed again while it is open, the key opens no second one.
    x.focus(dialog);
    x.keys(QStringLiteral("ctrl+j"));
    // Nothing is expected to happen, so there is nothing to poll for: a second window gets half a
    // second to appear before the count.
    QThread::msleep(500);
    EXPECT_EQ(x.windowsNamed(QStringLiteral("Virtual Joystick")).size(), 1);
    exitThroughTheMenu();
}

TEST_F(StickJogOnScreen, TheDesktopEntryGivesAMachineWithoutAJoystickTheOnScreenOne)
{
    start({}, true);  // the test machines have no joystick
    // A failed ASSERT inside start() returns from start() alone, so the test has to stop here
    // itself before it uses dialog and pad.
    ASSERT_FALSE(HasFailure());
    for (const QString& window : {dialog, pad}) {
        // xprop prints the icon property with the size of each image, which is what the check
        // below looks for.
        const QByteArray icon = x.run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_ICON")});
        EXPECT_TRUE(icon.contains("Icon (32 x 32)")) << "no window icon: " << icon.constData();
    }
    // Room for the whole title beside a title bar's buttons.
    QFont titleFont;
    titleFont.setBold(true);
    // The title is measured in bold, with 72 pixels added for the buttons: a title 110 pixels wide
    // needs a pad of at least 182.
    EXPECT_GE(x.geometry(pad).width(), QFontMetrics(titleFont).horizontalAdvance(QStringLiteral("Virtual Joystick")) + 72);
    exitThroughTheMenu();
}

}  // namespace
