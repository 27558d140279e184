// The readouts' fixed boxes: a value is shown whole or marked as cut, never
// clipped into another number.
#include <QImage>
#include <QTest>
#include <cmath>
#include <limits>

#include "number_text.h"
#include "panel_fixture.h"
#include "readout.h"

using namespace panel_test;

namespace {

// Columns of the rendered readout that hold lit (text) pixels.
std::pair<int, int> litColumns(QWidget* w)
{
    const QImage image = w->grab().toImage();
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (qGreen(image.pixel(x, y)) > 128) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}

}  // namespace

TEST_F(RecordedPanel, ReadoutShowsAnyValueWholeOrMarkedAsCut)
{
    ASSERT_TRUE(start());
    main().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main()));
    panel::Readout* target = main().TargetPos;
    const int designSize = target->font().pixelSize();

    const struct {
        double value;
        bool designFont;  // fits at the form's 19 pixels, or is cut in it
        bool whole;       // fits at some legible size
    } cases[] = {
        {-2.4, true, true},
        {123456789, true, true},
        {99999999999.0, false, true},
        {-2147483648.0, false, true},
        {-9.2e18, false, true},
        {1e300, true, false},
        {-std::numeric_limits<double>::infinity(), true, true},
    };
    for (const auto& c : cases) {
        motion->setOut("ZQGetTargetEx", c.value);
        main().DisplayTimerTick();
        const QString text = panel::formatWhole(c.value);
        ASSERT_EQ(target->text(), text) << c.value;
        const QFont shown = target->shownFont();
        const int width = target->contentsRect().width();
        if (c.designFont)
            EXPECT_EQ(shown.pixelSize(), designSize) << c.value;
        else
            EXPECT_LT(shown.pixelSize(), designSize) << c.value;
        EXPECT_GE(shown.pixelSize(), panel::Readout::MinimumPixelSize) << c.value;
        if (c.whole) {
            EXPECT_EQ(target->shownText(), text) << c.value;
        } else {
            EXPECT_TRUE(target->shownText().endsWith(QChar(0x2026))) << c.value;
            EXPECT_TRUE(text.startsWith(target->shownText().chopped(1))) << c.value;  // the leading digits
        }
        EXPECT_LE(QFontMetrics(shown).horizontalAdvance(target->shownText()), width) << c.value;

        // What is painted stays inside the box: no lit pixel in its first column.
        const auto [first, last] = litColumns(target);
        EXPECT_GT(first, 0) << c.value;
        EXPECT_LT(last, target->width()) << c.value;
    }
}
