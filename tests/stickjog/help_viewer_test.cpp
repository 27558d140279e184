/*
 * Drives the help window through its WinHelp-style calls and looks at the result in the
 * QTextBrowser that HelpBrowser returns. The first test maps keywords to topic names without
 * opening a window. The second opens, reuses, moves and quits one window, so its steps build on
 * each other and must keep their order.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>

#include "help_viewer.h"

using namespace stickjog;

namespace {

// The heading at the top of the browser's view.
QString topShown(QTextBrowser* browser)
{
    // The point 4 pixels inside the corner may fall on an empty paragraph, so blank blocks are
    // skipped downwards until one has text.
    QTextCursor cursor = browser->cursorForPosition(QPoint(4, 4));
    for (QTextBlock block = cursor.block(); block.isValid(); block = block.next())
        if (!block.text().trimmed().isEmpty())
            return block.text().trimmed();
    return {};
}

}  // namespace

TEST(HelpViewer, KeywordsFindTheirTopics)
{
    // Case and doubled blanks in a keyword make no difference; an unknown or empty keyword gives
    // an empty topic.
    struct Case {
        const char* keyword;
        const char* topic;
    } cases[] = {
        {"joystick settings", "joystick-settings"},
        {"Joystick  Settings", "joystick-settings"},
        {"calibration", "calibration"},
        {"point storage", "point-storage"},
        {"settings file", "settings-file"},
        {"select controller", "controller-selection"},
        {"using the joystick", "using"},
        {"axis rows", "axis-rows"},
        {"no such keyword", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HelpTopicForKeyword(QString::fromLatin1(c.keyword)), QString::fromLatin1(c.topic)) << c.keyword;
}

TEST(HelpViewer, OpensAtContentsOrTopicAndQuits)
{
    EXPECT_FALSE(WinHelp(nullptr, "other.hlp", HelpContents, nullptr));
    EXPECT_EQ(HelpBrowser("other.hlp"), nullptr);

    ASSERT_TRUE(WinHelp(nullptr, "zqjoy.hlp", HelpKey, "joystick settings"));
    QTextBrowser* browser = HelpBrowser("zqjoy.hlp");
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(browser));
    QApplication::processEvents();
    EXPECT_EQ(topShown(browser), QStringLiteral("Joystick settings"));
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("Flip Joystick")));

    // The same window, back at the contents; the file name's case and folder do not matter.
    ASSERT_TRUE(WinHelp(nullptr, "C:/Apps/ZQJOY.HLP", HelpContents, nullptr));
    EXPECT_EQ(HelpBrowser("zqjoy.hlp"), browser);
    QApplication::processEvents();
    EXPECT_EQ(topShown(browser), QStringLiteral("Motion Joystick"));

    ASSERT_TRUE(WinHelp(nullptr, "zqjoy.hlp", HelpKey, "calibration"));
    QApplication::processEvents();
    EXPECT_EQ(topShown(browser), QStringLiteral("Calibrating the joystick"));

    ASSERT_TRUE(WinHelp(nullptr, "zqjoy.hlp", HelpQuit, nullptr));
    QApplication::processEvents();
    // Qt's processEvents() does not deliver DeferredDelete events, so they are sent explicitly
    // before the browser is expected to be gone.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(HelpBrowser("zqjoy.hlp"), nullptr);
    EXPECT_TRUE(WinHelp(nullptr, "zqjoy.hlp", HelpQuit, nullptr)) << "quitting a closed help is harmless";
}
