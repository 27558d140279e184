#include <QGuiApplication>
#include <QScreen>
#include <climits>

#include "main_dialog_fixture.h"
#include "window_placement.h"

using namespace stickjog;
using namespace stickjog_test;

TEST(WindowPlacement, OffEveryScreenMovesOntoTheNearest)
{
    const std::vector<QRect> screens = {QRect(0, 0, 1280, 1024), QRect(1280, 0, 1920, 1080)};
    const QSize size(300, 200);
    struct Case {
        QPoint saved, expected;
    } cases[] = {
        {{100, 100}, {100, 100}},            // on a screen: stays
        {{-299, -199}, {-299, -199}},        // one pixel still on the first screen
        {{2000, 900}, {2000, 900}},          // on the second screen only
        {{-300, 500}, {0, 500}},             // just off the left edge
        {{32767, 32767}, {2900, 880}},       // far right and below: the second screen's corner
        {{-32767, -32767}, {0, 0}},
        {{1400, 1100}, {1400, 880}},         // below the second screen, beside the first
        {{INT_MAX, INT_MIN}, {2900, 0}},     // edges beyond 32 bits do not wrap
        {{INT_MIN, INT_MAX}, {0, 824}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReachableTopLeft(c.saved, size, screens), c.expected) << c.saved.x() << "," << c.saved.y();
    // Larger than the screen: its top-left corner is on it.
    EXPECT_EQ(ReachableTopLeft({-5000, 40}, QSize(1500, 1200), {QRect(0, 0, 1280, 1024)}), QPoint(0, 0));
    // No screen known: nothing to go by.
    EXPECT_EQ(ReachableTopLeft({-5000, 40}, size, {}), QPoint(-5000, 40));
}

class Placement : public RecordingFixture {};

TEST_F(Placement, SavedPositionOffScreenOpensOnScreenAndTheFileKeepsIt)
{
    const std::string saved = "[Settings]\nXPos=32767\nYPos=-32767\n";
    putSettings(saved);
    MainDialog& d = open();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.intersects(QRect(d.pos(), d.frameGeometry().size())))
        << d.pos().x() << "," << d.pos().y() << " is off " << screen.width() << "x" << screen.height();
    EXPECT_EQ(settings(), saved);
}
