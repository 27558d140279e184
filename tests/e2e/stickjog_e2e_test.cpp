// The joystick program as a user meets it: a real process on a real X
// server with the on-screen virtual joystick, driven by the mouse.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "dialog_template.h"
#include "x_session.h"

using e2e::waitUntil;

namespace {

QString binDirectory() { return QString::fromLocal8Bit(qgetenv("ZQ_TEST_BIN")); }

// Centre of the pixels in rect that pass the test, or (-1, -1).
QPoint centroid(const QImage& image, const QRect& rect, bool (*test)(QRgb))
{
    long sx = 0, sy = 0, n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (test(image.pixel(x, y)))
                sx += x, sy += y, ++n;
    return n ? QPoint(int(sx / n), int(sy / n)) : QPoint(-1, -1);
}

bool isWhite(QRgb c) { return qRed(c) > 240 && qGreen(c) > 240 && qBlue(c) > 240; }
bool isKnob(QRgb c)
{
    return qRed(c) >= 180 && qRed(c) <= 235 && std::abs(qRed(c) - qGreen(c)) < 10 && std::abs(qRed(c) - qBlue(c)) < 14;
}

TEST(StickJogOnScreen, DraggingThePadMovesTheCrosshairAndExitWritesTheSettings)
{
    e2e::XSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";

    // A folder of its own, as the settings file lies beside the program.
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("stickjog"));
    ASSERT_TRUE(QFile::copy(binDirectory() + "/stickjog", program));
    QProcessEnvironment env = x.environment();
    env.remove(QStringLiteral("ZQSIM_CONFIG"));
    env.insert(QStringLiteral("ZQAPI32_LIBRARY"), binDirectory() + "/libZQAPI32.so");
    env.insert(QStringLiteral("ZQDLG32_LIBRARY"), binDirectory() + "/libZQDLG32.so");
    env.insert(QStringLiteral("ZQJOY_VIRTUAL"), QStringLiteral("1"));

    e2e::Program joy(x);
    joy.start(program, env, dir.path());
    auto dialog = x.waitForWindow(QStringLiteral("Motion Joystick (32-bit)"));
    ASSERT_TRUE(dialog) << "the main dialog did not appear";
    auto pad = x.waitForWindow(QStringLiteral("Virtual Joystick"));
    ASSERT_TRUE(pad) << "the virtual joystick did not appear";

    const stickjog::DialogBaseUnits base = stickjog::BaseUnitsOf(stickjog::DialogFont());
    const QRect frame = x.geometry(*dialog);
    const int menuHeight = frame.height() - stickjog::DialogUnitsToPixels(QRect(0, 0, 210, 150), base).height();
    auto at = [&](QRect units) {
        return stickjog::DialogUnitsToPixels(units, base).translated(frame.topLeft() + QPoint(0, menuHeight));
    };

    x.click(at(QRect(120, 9, 20, 12)).center());   // X "On"
    x.click(at(QRect(120, 29, 20, 12)).center());  // Y "On"

    const QRect plot = at(QRect(5, 50, 95, 92)).adjusted(4, 12, -4, -4);
    QPoint before;
    ASSERT_TRUE(waitUntil([&] { return (before = centroid(x.screenshot(), plot, isWhite)).x() >= 0; }, 5000))
        << "no crosshair in the plot";

    const QRect padFrame = x.geometry(*pad);
    const QPoint knob = centroid(x.screenshot(), padFrame.adjusted(0, 0, 0, -padFrame.height() / 4), isKnob);
    ASSERT_GE(knob.x(), 0) << "no knob on the pad";
    x.drag(knob, knob + QPoint(60, -60), 2000);

    QPoint after;
    EXPECT_TRUE(waitUntil(
        [&] {
            after = centroid(x.screenshot(), plot, isWhite);
            return after.x() >= 0 && (after - before).manhattanLength() > 4;
        },
        5000))
        << "the crosshair stayed at " << before.x() << "," << before.y();
    EXPECT_GT(after.x(), before.x()) << "right on the pad is right in the plot";

    x.focus(*dialog);
    x.keys(QStringLiteral("alt+s x"));
    ASSERT_EQ(joy.waitForExit(), 0);

    QFile ini(dir.filePath(QStringLiteral("zqjoy.ini")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly)) << "no zqjoy.ini beside the program";
    const QByteArray text = ini.readAll();
    for (const char* expected : {"[X Axis]", "[Y Axis]", "FastSpeed=500000.000000", "MinTravel=-10000.000000",
                                 "DeadBand=2048", "[Settings]", "ControllerID=0", "AutoInit=0"})
        EXPECT_TRUE(text.contains(expected)) << expected << " missing from\n" << text.constData();
}

}  // namespace
