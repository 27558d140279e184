/*
 * Follows a joystick position to the plot in three stages: axis travel to per mille, a message
 * that turns two per-mille numbers into a target pixel, and the paint that centres a crosshair on
 * that pixel. The tests watch the window's Target and Drawn words to see each stage. Target
 * changes while the message is handled, Drawn only catches up when the window paints, so a test
 * that compares one point with the next must force a paint in between.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QTest>
#include <cmath>
#include <limits>

#include "plot_window.h"
#include "window_class.h"
#include "window_message.h"

using namespace stickjog;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr std::int32_t int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int32Min = std::numeric_limits<std::int32_t>::min();

// The crosshair as described in words: 'k' black, 'w' white, 'g' grey.
char describedPixel(int row, int column)
{
    auto in = [](int v, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), v) != set.end(); };
    if (in(row, {2, 13}) && in(column, {7, 8}))
        return 'g';
    if (((row >= 3 && row <= 5) || (row >= 10 && row <= 12)) && in(column, {7, 8}))
        return 'w';
    // Rows 6 and 9 are the top and bottom of a small ring around the centre, white at columns 7
    // and 8 with grey corners at 6 and 9.
    if (in(row, {6, 9})) {
        if (in(column, {6, 9}))
            return 'g';
        if (in(column, {7, 8}))
            return 'w';
    }
    // Columns 7 and 8 match nothing here, so the 2 by 2 centre falls through to black and the
    // crosshair leaves its target pixel unlit.
    if (in(row, {7, 8})) {
        if (in(column, {2, 13}))
            return 'g';
        if ((column >= 3 && column <= 6) || (column >= 9 && column <= 12))
            return 'w';
    }
    return 'k';
}

QRgb colourOf(char c) { return c == 'w' ? qRgb(255, 255, 255) : c == 'g' ? qRgb(128, 128, 128) : qRgb(0, 0, 0); }

// The default limits give a span of 20000 with 0 in the middle, so one per mille is 20 units of
// travel.
AxisSettings axis(double position, double minTravel = -10000, double maxTravel = 10000)
{
    AxisSettings a;
    a.MinTravel = minTravel;
    a.MaxTravel = maxTravel;
    a.LastPosition = position;
    return a;
}

void sendPerMille(QWidget* w, std::int32_t x, std::int32_t y)
{
    // The sign of x is extended to pointer width, so -1 travels as all one bits and its low 32
    // bits still read as -1.
    zq::sendWindowMessage(w, PlotPointMessage, static_cast<std::uintptr_t>(static_cast<std::intptr_t>(x)), y);
}

}  // namespace

TEST(PlotWindow, CrosshairBitmapMatchesItsDescriptionPixelByPixel)
{
    const QImage& bitmap = CrosshairBitmap();
    // Stops the test here on a wrong size, since the loop below would read pixels outside a
    // smaller image.
    ASSERT_EQ(bitmap.size(), QSize(16, 16));
    // The mask drops the alpha byte, so only the colour is compared.
    for (int row = 0; row < 16; ++row)
        for (int column = 0; column < 16; ++column)
            EXPECT_EQ(bitmap.pixel(column, row) & 0xFFFFFF, colourOf(describedPixel(row, column)) & 0xFFFFFF)
                << "row " << row << " column " << column;
}

// The expected numbers are (position - min) / (max - min) * 1000, cut toward zero: 2500 between
// 10000 and -10000 is -7500 / -20000, or 375. NaN, as from 0 / 0 or infinity / infinity, gives the
// middle, 500, and results too large for 32 bits stop at the integer limits.
TEST(PlotWindow, PerMilleOfThePositionWithinItsSpan)
{
    struct Case {
        AxisSettings axis;
        std::int32_t perMille;
        const char* what;
    } cases[] = {
        {axis(0), 500, "middle of the default span"},
        {axis(-10000), 0, "at MinTravel"},
        {axis(10000), 1000, "at MaxTravel"},
        {axis(-9999.99), 0, "truncated toward zero"},
        {axis(10019.99), 1000, "truncated toward zero above"},
        {axis(-10019.99), 0, "truncated toward zero, just below"},
        {axis(-10020.01), -1, "truncated toward zero below"},
        {axis(30000), 2000, "beyond the span"},
        {axis(2500, 10000, -10000), 375, "a mirrored span"},
        {axis(5, 5, 5), 500, "zero span at its own position (NaN)"},
        {axis(6, 5, 5), int32Max, "zero span, position above (infinite)"},
        {axis(4, 5, 5), int32Min, "zero span, position below (minus infinite)"},
        {axis(1e300), int32Max, "beyond 32 bits"},
        {axis(-1e300), int32Min, "beyond 32 bits below"},
        {axis(notANumber), 500, "NaN position"},
        {axis(inf), int32Max, "infinite position"},
        {axis(0, -inf, inf), 500, "infinite travel limits"},
        {axis(0, notANumber, 10), 500, "NaN travel limit"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlotPerMille(c.axis), c.perMille) << c.what;
}

TEST(PlotWindow, PointMessageMapsAndClampsToThePixel)
{
    // Pixels are w * x / 1000 and h - h * y / 1000, since y grows upwards on the plot. For 333,
    // 667 that is 42.6 and 101 - 67.4 = 33.6, cut to 42 and 33. Full scale gives 128, one past the
    // last column, so half the crosshair can leave the window.
    PlotWindow window(nullptr);
    window.resize(128, 101);
    const int w = 128, h = 101;
    EXPECT_EQ(window.word(PlotWindow::TargetX), 500);
    EXPECT_EQ(window.word(PlotWindow::DrawnY), 500);

    struct Case {
        std::int32_t x, y;
        int px, py;
    } cases[] = {
        {0, 0, 0, h},          {1000, 1000, w, 0},       {500, 500, w / 2, 50},  // 101 - 50.5 truncates to 50
        {333, 667, 42, 33},    {-1, -5, 0, h},           {1001, 2000, w, 0},
        {int32Max, int32Min, w, h}, {int32Min, int32Max, 0, 0}, {7, 993, 0, 0},
    };
    for (const Case& c : cases) {
        // Drawn stays 500 until a paint, so every point that maps elsewhere sets the target.
        sendPerMille(&window, c.x, c.y);
        EXPECT_EQ(window.word(PlotWindow::TargetX), c.px) << c.x << "," << c.y;
        EXPECT_EQ(window.word(PlotWindow::TargetY), c.py) << c.x << "," << c.y;
    }
}

TEST(PlotWindow, CrosshairIsPaintedCentredOnTheTargetOverABlackField)
{
    PlotWindow window(nullptr);
    window.resize(120, 100);
    sendPerMille(&window, 250, 600);  // px 30, py 40
    ASSERT_EQ(window.word(PlotWindow::TargetX), 30);
    ASSERT_EQ(window.word(PlotWindow::TargetY), 40);

    // grab paints the window although it was never shown, and that paint copies Target to Drawn,
    // as the checks below confirm.
    QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.size(), QSize(120, 100));
    EXPECT_EQ(window.word(PlotWindow::DrawnX), 30);
    EXPECT_EQ(window.word(PlotWindow::DrawnY), 40);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 120; ++x) {
            // The bitmap's top-left corner lies 8 pixels up and left of the target, so pixel (30,
            // 40) is bitmap row 8, column 8.
            int row = y - (40 - 8), column = x - (30 - 8);
            char expected = (row >= 0 && row < 16 && column >= 0 && column < 16) ? describedPixel(row, column) : 'k';
            ASSERT_EQ(image.pixel(x, y) & 0xFFFFFF, colourOf(expected) & 0xFFFFFF) << x << "," << y;
        }

    // At the top-right corner only the lower-left quarter shows.
    sendPerMille(&window, 1000, 1000);
    // The target is now (120, 0), so the bitmap starts at column 112 and row -8; pixel (115, 0) is
    // therefore its column 3, row 8.
    image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(image.pixel(115, 0) & 0xFFFFFF, 0xFFFFFFu);  // the left bar: bitmap row 8, column 3
    EXPECT_EQ(image.pixel(119, 3) & 0xFFFFFF, 0xFFFFFFu);  // the lower bar: bitmap row 11, column 7
    EXPECT_EQ(image.pixel(119, 5) & 0xFFFFFF, 0x808080u);  // its grey tip
}

TEST(PlotWindow, RepaintsOnlyWhenThePixelChanges)
{
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++paints;
            // Returning false passes the event on to the window; true would swallow the paint and
            // Drawn would never change.
            return false;
        }
    } counter;
    PlotWindow window(nullptr);
    window.resize(100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    sendPerMille(&window, 300, 300);
    window.repaint();  // drawn at (30, 70)
    QApplication::processEvents();  // and any paint still pending
    ASSERT_EQ(window.word(PlotWindow::DrawnX), 30);
    // Installed only after the pending paints have run, so the count starts from a settled window.
    window.installEventFilter(&counter);

    sendPerMille(&window, 305, 299);  // same pixel: (30.5, 70.1)
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);

    // Now x is 31 against a drawn 30 while y stays at 70, so a change in one coordinate is enough.
    sendPerMille(&window, 310, 300);
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);
    EXPECT_EQ(window.word(PlotWindow::DrawnX), 31);
}

TEST(PlotWindow, SendPlotPointSetsTheTargetBeforeReturning)
{
    PlotWindow window(nullptr);
    window.resize(200, 100);
    struct Case {
        AxisSettings x, y;
        int px, py;
    } cases[] = {
        {axis(0), axis(0), 100, 50},
        {axis(-10000), axis(-10000), 0, 100},
        {axis(10000), axis(10000), 200, 0},
        {axis(50000), axis(-50000), 200, 100},
        {axis(5, 5, 5), axis(5, 5, 5), 100, 50},  // zero spans: the middle
        {axis(1e300), axis(inf), 200, 0},
        {axis(-inf), axis(notANumber), 0, 50},
    };
    // The target is checked straight after the call, with no events processed, so a point left
    // waiting in the event queue would fail here.
    for (const Case& c : cases) {
        SendPlotPoint(&window, c.x, c.y);
        EXPECT_EQ(window.word(PlotWindow::TargetX), c.px);
        EXPECT_EQ(window.word(PlotWindow::TargetY), c.py);
        window.grab();  // paint, so the next point compares with it
    }
}

TEST(PlotWindow, CreatedOnceInsideTheGroupBoxAtItsShare)
{
    // A second registration must succeed too, so callers need not remember whether it was done.
    EXPECT_TRUE(RegisterPlotWindowClass());
    EXPECT_TRUE(RegisterPlotWindowClass());
    EXPECT_TRUE(zq::isWindowClassRegistered("PlotWindowClass"));

    QGroupBox box(QStringLiteral("Position"));
    box.resize(143, 150);
    box.show();
    QWidget* plot = CreatePlotWindow(&box);
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(plot->parentWidget(), &box);
    EXPECT_EQ(plot->objectName(), QStringLiteral("121"));
    EXPECT_TRUE(plot->isVisible());
    const QRect client = box.contentsRect();
    const int w = client.width(), h = client.height();
    // The shares are taken of the area inside the frame and title, each cut to a whole pixel: a
    // client width of 141 gives an offset of 7 and a width of 126.
    EXPECT_EQ(plot->geometry(), QRect(client.left() + int(w * 0.05), client.top() + int(h * 0.1), int(w * 0.9),
                                      int(h * 0.85)));
    EXPECT_EQ(static_cast<PlotWindow*>(plot)->word(PlotWindow::TargetX), 500);
}
