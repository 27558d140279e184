/*
 * Tests the numeric readout and the status lamp as a dialog would use them: registered as window
 * classes, created by class name on a parent and driven by window messages. The results are read
 * back through the controls' properties, from the pixels of a grabbed image, and from a count of
 * paint events. The classes must be registered by ZQDLG_Initialize before a control can be
 * created, so the tests call it first.
 */
#include <QImage>
#include <QTest>
#include <QWidget>
#include <memory>

#include "dlg_fixture.h"
#include "window_class.h"
#include "window_message.h"
#include "zq_codes.h"

namespace {

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        // Returning false passes the event on, so the control still paints while it is being
        // counted.
        return false;
    }
};

// A control on a shown parent, as in a dialog template.
struct Shown {
    QWidget parent;
    QWidget* control = nullptr;
    PaintCounter counter;

    // If the class is unknown, control stays null and nothing is shown, so a test has to check it
    // before use. The parent owns the control and deletes it.
    Shown(const char* className, int id, unsigned style, QSize size)
    {
        control = zq::createWindow(className, &parent, id, style);
        if (!control)
            return;
        control->setGeometry(QRect(QPoint(10, 10), size));
        parent.resize(200, 100);
        parent.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&parent));
        control->installEventFilter(&counter);
    }
    // Qt posts repaints and may merge them. Events still waiting are therefore handled before the
    // counter is cleared, and those caused by the change are handled before it is read. For the
    // same reason the tests ask for at least one paint, or for none.
    int paintsAfter(const std::function<void()>& change)
    {
        QCoreApplication::processEvents();
        counter.paints = 0;
        change();
        QCoreApplication::processEvents();
        return counter.paints;
    }
};

}  // namespace

TEST_F(DlgTest, InitializeRegistersBothClassesAndMayRunTwice)
{
    EXPECT_EQ(dlg().ZQDLG_Initialize(), 0);
    EXPECT_EQ(dlg().ZQDLG_Initialize(), 0);
    EXPECT_TRUE(zq::isWindowClassRegistered(ReadoutWindowClass));
    EXPECT_TRUE(zq::isWindowClassRegistered(LedWindowClass));
}

TEST_F(DlgTest, ReadoutShowsTheTextAndRepaintsOnlyOnChange)
{
    dlg().ZQDLG_Initialize();
    Shown s(ReadoutWindowClass, 101, 0x000A, QSize(80, 20));
    ASSERT_NE(s.control, nullptr);
    EXPECT_EQ(s.control->objectName(), "101");

    auto setText = [&](const char* text) {
        zq::sendWindowMessage(s.control, zq::MsgSetText, 0, reinterpret_cast<std::intptr_t>(text));
    };
    EXPECT_GE(s.paintsAfter([&] { setText("-1234"); }), 1);
    EXPECT_EQ(s.control->property("text").toString(), "-1234");
    EXPECT_EQ(s.paintsAfter([&] { setText("-1234"); }), 0);
    EXPECT_GE(s.paintsAfter([&] { setText("7"); }), 1);
    EXPECT_EQ(s.control->property("text").toString(), "7");
}

TEST_F(DlgTest, ReadoutShowsAnyTextWholeOrMarkedAsCut)
{
    dlg().ZQDLG_Initialize();
    Shown s(ReadoutWindowClass, 101, 0x000A, QSize(80, 20));
    ASSERT_NE(s.control, nullptr);
    // The design font takes three quarters of the control's height: 20 * 3 / 4 = 15 pixels.
    const int designSize = 20 * 3 / 4;
    const QString huge(309, QChar('9'));  // "%.0f" of a double near its limit
    // Short text keeps the design font. Longer text is made smaller as long as it then fits whole.
    // Text too long even for that goes back to the full size and is cut.
    const struct {
        QString text;
        bool designFont;
        bool whole;
    } cases[] = {
        {"-1234", true, true},
        {"99999999999", false, true},
        {"-9223372036854775808", false, true},
        {huge, true, false},  // cut at full size, the ellipsis plain to see
    };
    for (const auto& c : cases) {
        // A named copy, because the message carries a bare pointer and the bytes must live until
        // the call returns.
        const QByteArray bytes = c.text.toLatin1();
        zq::sendWindowMessage(s.control, zq::MsgSetText, 0, reinterpret_cast<std::intptr_t>(bytes.constData()));
        ASSERT_EQ(s.control->property("text").toString(), c.text);
        const QFont font = s.control->property("shownFont").value<QFont>();
        const QString shown = s.control->property("shownText").toString();
        const QRect box = s.control->property("textRect").toRect();
        EXPECT_EQ(font.pixelSize() == designSize, c.designFont) << bytes.constData();
        if (c.whole) {
            EXPECT_EQ(shown, c.text);
        } else {
            // A cut text ends in an ellipsis, and what is left without it must be the beginning of
            // the full text, so the leading digits are the ones kept.
            EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
            EXPECT_TRUE(c.text.startsWith(shown.chopped(1)));
        }
        EXPECT_LE(QFontMetrics(font).horizontalAdvance(shown), box.width()) << bytes.constData();

        // Nothing lit left of the text box: the leading digits are not clipped.
        const QImage image = s.control->grab().toImage();
        // Scans columns from the left for the first bright pixel, leaving out the top and bottom
        // rows. On a blank image the value stays -1, which fails against a text box that starts at
        // 0 or later.
        int firstLit = -1;
        for (int x = 0; x < image.width() && firstLit < 0; ++x)
            for (int y = 1; y < image.height() - 1; ++y)
                if (qGreen(image.pixel(x, y)) > 128) {
                    firstLit = x;
                    break;
                }
        EXPECT_GE(firstLit, box.left()) << bytes.constData();
    }
}

TEST_F(DlgTest, LampColourFollowsTheStateAndRepaintsOnlyOnChange)
{
    dlg().ZQDLG_Initialize();
    Shown s(LedWindowClass, 102, 0x0020, QSize(18, 18));
    ASSERT_NE(s.control, nullptr);

    auto setState = [&](std::uintptr_t state) { zq::sendWindowMessage(s.control, zq::MsgSetState, state, 0); };
    // Grabs the control and takes its middle pixel, so the colour tested is the one really drawn.
    auto centre = [&] {
        QImage image = s.control->grab().toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    };
    EXPECT_EQ(s.control->property("state").toInt(), 0);
    QColor grey = centre();
    EXPECT_EQ(grey.red(), grey.green());
    EXPECT_EQ(grey.green(), grey.blue());

    setState(zq::LampOn);
    QColor on = centre();
    EXPECT_GT(on.green(), 150);
    EXPECT_LT(on.red(), 60);

    setState(zq::LampError);
    QColor error = centre();
    EXPECT_GT(error.red(), 150);
    EXPECT_LT(error.green(), 60);

    EXPECT_EQ(s.paintsAfter([&] { setState(zq::LampError); }), 0);
    // Anything else is off.
    EXPECT_GE(s.paintsAfter([&] { setState(7); }), 1);
    EXPECT_EQ(s.control->property("state").toInt(), 0);
    EXPECT_EQ(centre(), grey);
}
