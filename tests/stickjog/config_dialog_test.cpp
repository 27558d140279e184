/*
 * Drives the joystick configuration dialog through its control ids and checks what reaches the two
 * axis records. A fake driver call supplies the axis count, the records fill the controls, and OK
 * converts the controls back into the records, while Cancel, Escape and closing discard the edits.
 * Some tests construct the dialog and click it directly. Those that need modality, focus or
 * placement call RunConfigDialog, which blocks, so a zero-delay timer queued beforehand does the
 * clicking from inside its event loop.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <limits>

#include "config_dialog.h"
#include "dialog_template.h"
#include "help_viewer.h"
#include "main_dialog.h"

using namespace stickjog;

namespace {

// Read by the fake each time it is called, so a test that changes it has to restore 4: a later
// test selects the fourth axis.
std::int16_t axisCount = 4;
std::int16_t handleAsked = 0;

// The API table holds a plain function pointer, which cannot carry captured state, so the handle
// and the axis count pass through the variables above.
std::int16_t ZQ_CALL fakeGetConfiguration(std::int16_t handle, ConfigurationRecord* record)
{
    handleAsked = handle;
    *record = ConfigurationRecord{};
    record->AxisCount = axisCount;
    return 0;
}

ZqApi fakeApi()
{
    ZqApi api;
    api.ZQGetConfiguration = &fakeGetConfiguration;
    return api;
}

// Axis counts from 1, with 0 for none, while Display is a zero-based list index. LastPosition and
// SavedSpeed have distinctive values so that a test can tell whether OK preserved them.
AxisSettings record(std::int16_t axis, std::int32_t flip)
{
    AxisSettings a;
    a.Axis = axis;
    a.Display = 0;
    a.FastSpeed = 500000;
    a.SlowSpeed = 25000;
    a.MaxTravel = 10000;
    a.MinTravel = -10000;
    a.Zero = 32767;
    a.DeadBand = 2048;
    a.Range = 32767;
    a.Flip = flip;
    a.LastPosition = 12.5;
    a.SavedSpeed = 777;
    return a;
}

template <typename T>
T* control(QWidget* dialog, int id)
{
    auto* w = qobject_cast<T*>(DialogItem(dialog, id));
    // A fatal ASSERT needs a function returning void, so a missing id or a wrong control type is
    // recorded here as a non-fatal failure.
    EXPECT_NE(w, nullptr) << "control " << id;
    return w;
}

QString text(QWidget* dialog, int id) { return control<QLineEdit>(dialog, id)->text(); }
void type(QWidget* dialog, int id, const QString& t) { control<QLineEdit>(dialog, id)->setText(t); }
// QAbstractButton is the common base of push buttons and check boxes, so this serves OK, Cancel,
// Help and the flip boxes alike.
void click(QWidget* dialog, int id) { control<QAbstractButton>(dialog, id)->click(); }

QStringList items(QWidget* dialog, int id)
{
    QStringList list;
    auto* box = control<QComboBox>(dialog, id);
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

}  // namespace

TEST(ConfigDialog, LaidOutInDialogUnitsWithItsControls)
{
    AxisSettings x = record(1, 0), y = record(2, 1);
    ConfigDialog dialog(nullptr, fakeApi(), 3, x, y);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Joystick Configure"));
    // Expected geometry is derived from the dialog font's own base units, so the test does not
    // depend on the pixel size of that font.
    const DialogBaseUnits base = BaseUnitsOf(DialogFont());
    EXPECT_EQ(dialog.size(), DialogUnitsToPixels(QRect(0, 0, 225, 200), base).size());
    EXPECT_EQ(control<QPushButton>(&dialog, 1)->geometry(), DialogUnitsToPixels(QRect(90, 178, 40, 14), base));
    EXPECT_TRUE(control<QPushButton>(&dialog, 1)->isDefault());
    EXPECT_EQ(control<QPushButton>(&dialog, 2)->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(control<QPushButton>(&dialog, 220)->geometry(), DialogUnitsToPixels(QRect(180, 178, 40, 14), base));
    EXPECT_EQ(control<QLineEdit>(&dialog, 215)->geometry(), DialogUnitsToPixels(QRect(163, 102, 50, 12), base));
    EXPECT_EQ(control<QCheckBox>(&dialog, 218)->geometry(), DialogUnitsToPixels(QRect(140, 152, 70, 10), base));
    EXPECT_EQ(control<QCheckBox>(&dialog, 208)->text(), QStringLiteral("Flip Joystick"));
    // Called just for the check inside control() that the id exists and has this type.
    for (int id : {200, 201, 210, 211})
        control<QComboBox>(&dialog, id);
    // The second axis uses the ids of the first plus 10, so 202 pairs with 212.
    for (int id = 202; id <= 207; ++id) {
        control<QLineEdit>(&dialog, id);
        control<QLineEdit>(&dialog, id + 10);
    }
}

TEST(ConfigDialog, ShowsBothRecordsInTheirFormats)
{
    // Two axes must give exactly two entries in both axis lists.
    axisCount = 2;
    AxisSettings x = record(1, 0), y = record(0, 5);
    x.Display = 2;
    // There are three display entries, so index 7 matches none and the box ends up with no
    // selection.
    y.Display = 7;
    x.FastSpeed = 12.6;
    x.SlowSpeed = 2.5;  // printf rounds ties to even
    x.MinTravel = -0.4;
    y.MaxTravel = 1e300;
    x.DeadBand = -1;
    y.Zero = -7;
    ConfigDialog dialog(nullptr, fakeApi(), 9, x, y);
    EXPECT_EQ(handleAsked, 9);

    const QStringList axes{QStringLiteral("Axis 1"), QStringLiteral("Axis 2")};
    const QStringList displays{QStringLiteral("Position"), QStringLiteral("Prog. Vel."), QStringLiteral("Follow Err.")};
    EXPECT_EQ(items(&dialog, 200), axes);
    EXPECT_EQ(items(&dialog, 210), axes);
    EXPECT_EQ(items(&dialog, 201), displays);
    EXPECT_EQ(items(&dialog, 211), displays);
    EXPECT_EQ(control<QComboBox>(&dialog, 200)->currentIndex(), 0);
    EXPECT_EQ(control<QComboBox>(&dialog, 210)->currentIndex(), -1) << "Axis 0 shows no selection";
    EXPECT_EQ(control<QComboBox>(&dialog, 201)->currentIndex(), 2);
    EXPECT_EQ(control<QComboBox>(&dialog, 211)->currentIndex(), -1);

    // Decimals are shown without a fraction: 12.6 becomes 13, the tie 2.5 goes to the even 2, and
    // -0.4 keeps its sign as -0. The dead band is shown as unsigned 16-bit, so -1 reads 65535,
    // while Zero is shown signed.
    struct Case {
        int id;
        const char* shown;
    } cases[] = {
        {202, "13"},    {203, "2"},     {204, "10000"},  {205, "-0"},    {206, "65535"}, {207, "32767"},
        {212, "500000"}, {213, "25000"}, {215, "-10000"}, {216, "2048"}, {217, "-7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(&dialog, c.id), QString::fromLatin1(c.shown)) << c.id;
    // Written out in full, 1e300 would take 301 digits.
    EXPECT_LE(text(&dialog, 214).size(), 39) << "a huge value stays within the text's limit";
    EXPECT_EQ(control<QCheckBox>(&dialog, 208)->checkState(), Qt::Unchecked);
    EXPECT_EQ(control<QCheckBox>(&dialog, 218)->checkState(), Qt::Checked);
    axisCount = 4;
}

TEST(ConfigDialog, OkTakesEveryTextBackByTheConversionRules)
{
    // Numbers are read from the front and stop at the first character that does not fit, so 12abc
    // gives 12, and abc or an empty text gives 0. Hexadecimal is not recognised: 0x10 stops after
    // its leading 0. The dead band keeps the low 16 bits, so 70000 becomes 4464 and 65535 becomes
    // -1, and a minus sign there gives 0. Zero accepts a sign and is clamped to the 32-bit limits.
    // The 40-digit speed is cut to 39 characters before conversion.
    struct Case {
        const char* fast;
        const char* deadBand;
        const char* zero;
        double fastSpeed;
        std::int16_t deadBandValue;
        std::int32_t zeroValue;
    } cases[] = {
        {"12abc", "25", "-7x", 12, 25, -7},
        {"abc", "abc", "abc", 0, 0, 0},
        {" 1.5e3", " 70000", "99999999999", 1500, std::int16_t(70000 & 0xFFFF), std::numeric_limits<std::int32_t>::max()},
        {"0x10", "-5", "-99999999999", 0, 0, std::numeric_limits<std::int32_t>::min()},
        {"-2.75", "65535", "+12", -2.75, -1, 12},
        {"1234567890123456789012345678901234567890", "12x", " 4", 123456789012345678901234567890123456789.0, 12, 4},
        {"1e999", "4294967296", "", std::numeric_limits<double>::infinity(), 0, 0},
    };
    for (const Case& c : cases) {
        AxisSettings x = record(1, 0), y = record(2, 1);
        ConfigDialog dialog(nullptr, fakeApi(), 1, x, y);
        type(&dialog, 202, QString::fromLatin1(c.fast));
        type(&dialog, 206, QString::fromLatin1(c.deadBand));
        type(&dialog, 207, QString::fromLatin1(c.zero));
        // The second record gets the same texts, with the decimal one going to its slow speed, so
        // the rules are checked on both axes and on two different speed fields.
        type(&dialog, 213, QString::fromLatin1(c.fast));
        type(&dialog, 216, QString::fromLatin1(c.deadBand));
        type(&dialog, 217, QString::fromLatin1(c.zero));
        click(&dialog, 1);
        EXPECT_EQ(dialog.result(), 1);
        EXPECT_DOUBLE_EQ(x.FastSpeed, c.fastSpeed) << c.fast;
        EXPECT_DOUBLE_EQ(y.SlowSpeed, c.fastSpeed) << c.fast;
        EXPECT_EQ(x.DeadBand, c.deadBandValue) << c.deadBand;
        EXPECT_EQ(y.DeadBand, c.deadBandValue) << c.deadBand;
        EXPECT_EQ(x.Zero, c.zeroValue) << c.zero;
        EXPECT_EQ(y.Zero, c.zeroValue) << c.zero;
    }
}

TEST(ConfigDialog, OkUntouchedRoundsTheDecimalsAndKeepsTheRest)
{
    AxisSettings x = record(2, 0), y = record(0, 3);
    x.FastSpeed = 12.6;
    // A tie again: -10000.5 is shown as the even -10000, and OK reads that text back, so even an
    // unedited dialog can change a value.
    y.MinTravel = -10000.5;
    x.Display = 1;
    ConfigDialog dialog(nullptr, fakeApi(), 1, x, y);
    click(&dialog, 1);
    EXPECT_EQ(x.FastSpeed, 13);
    EXPECT_EQ(y.MinTravel, -10000);
    EXPECT_EQ(x.Axis, 2);
    EXPECT_EQ(x.Display, 1);
    EXPECT_EQ(y.Axis, 0) << "no selection stores 0 again";
    EXPECT_EQ(y.Flip, 1) << "a checked box reads back as 1";
    EXPECT_EQ(x.DeadBand, 2048);
    EXPECT_EQ(x.Range, 32767);
    EXPECT_EQ(x.LastPosition, 12.5);
    EXPECT_EQ(x.SavedSpeed, 777);

    // An axis is stored as list index plus 1 and a display as the bare index. With no selection,
    // index -1, this gives 0 for the axis and -1 for the display.
    AxisSettings a = record(1, 0), b = record(2, 1);
    b.Display = 9;
    ConfigDialog other(nullptr, fakeApi(), 1, a, b);
    control<QComboBox>(&other, 200)->setCurrentIndex(-1);
    click(&other, 1);
    EXPECT_EQ(a.Axis, 0);
    EXPECT_EQ(b.Display, -1) << "no display selection stores -1";
}

TEST(ConfigDialog, FlipTogglesInTheDialogAndReachesTheRecordOnlyOnOk)
{
    AxisSettings x = record(1, 0), y = record(2, 1);
    ConfigDialog dialog(nullptr, fakeApi(), 1, x, y);
    auto* flipX = control<QCheckBox>(&dialog, 208);
    click(&dialog, 208);
    EXPECT_EQ(flipX->checkState(), Qt::Checked);
    click(&dialog, 208);
    EXPECT_EQ(flipX->checkState(), Qt::Unchecked) << "twice leaves it as it was";
    // Left to itself, a three-state QCheckBox would step from partial to checked, so the expected
    // clear state shows that the dialog applies its own toggle rule.
    flipX->setCheckState(Qt::PartiallyChecked);
    click(&dialog, 208);
    EXPECT_EQ(flipX->checkState(), Qt::Unchecked) << "any state but clear becomes clear";
    // Leaves both boxes opposite to their records, so the checks before and after OK can tell the
    // dialog's state from the stored one.
    click(&dialog, 208);
    click(&dialog, 218);
    EXPECT_EQ(x.Flip, 0);
    EXPECT_EQ(y.Flip, 1);
    click(&dialog, 1);
    EXPECT_EQ(x.Flip, 1);
    EXPECT_EQ(y.Flip, 0);
}

TEST(ConfigDialog, CancelTouchesNothing)
{
    AxisSettings x = record(1, 0), y = record(2, 1);
    ConfigDialog dialog(nullptr, fakeApi(), 1, x, y);
    type(&dialog, 202, QStringLiteral("1"));
    type(&dialog, 216, QStringLiteral("9"));
    click(&dialog, 208);
    // Index 3 is the fourth axis, which exists because the fake reports four.
    control<QComboBox>(&dialog, 210)->setCurrentIndex(3);
    click(&dialog, 2);
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(x.FastSpeed, 500000);
    EXPECT_EQ(y.DeadBand, 2048);
    EXPECT_EQ(x.Flip, 0);
    EXPECT_EQ(y.Axis, 2);
}

TEST(ConfigDialog, HelpOpensTheSettingsTopicAndTheDialogStaysOpen)
{
    AxisSettings x = record(1, 0), y = record(2, 1);
    ConfigDialog dialog(nullptr, fakeApi(), 1, x, y);
    // Shown so that the visibility check after the Help click means something.
    dialog.show();
    type(&dialog, 202, QStringLiteral("4321"));
    click(&dialog, 220);
    QTextBrowser* help = HelpBrowser("zqjoy.hlp");
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(text(&dialog, 202), QStringLiteral("4321"));
    EXPECT_EQ(x.FastSpeed, 500000);
    // The viewer is looked up by file name and not through the dialog, so the help tests each
    // finish with their own HelpQuit.
    WinHelp(nullptr, "zqjoy.hlp", HelpQuit, nullptr);
}

TEST(ConfigDialog, HelpWindowStaysUsableWhileTheDialogsAreModal)
{
    // The main dialog runs application-modal, the configuration dialog over it.
    QDialog owner;
    AxisSettings x = record(1, 0), y = record(2, 1);
    // Stays at -1 if the inner callback never gets as far as reading the scroll bar, which fails
    // the final check just as an unmoved bar at 0 does.
    int scrolled = -1;
    // The outer timer fires inside owner.exec(). It queues the inner one before RunConfigDialog
    // blocks, so that one fires with both dialogs modal. Cancel then ends the inner loop, and
    // owner.reject() ends the outer one.
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, &owner);
            click(dialog, 220);
            QTextBrowser* help = HelpBrowser("zqjoy.hlp");
            ASSERT_NE(help, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
            // Through the window system, where modality would drop the key.
            help->verticalScrollBar()->setValue(0);
            // The bar was set to 0 just before, so a value above 0 means that the End key reached
            // the help window.
            QTest::keyClick(help->windowHandle(), Qt::Key_End);
            scrolled = help->verticalScrollBar()->value();
            click(dialog, 2);
        });
        RunConfigDialog(&owner, fakeApi(), 1, x, y);
        owner.reject();
    });
    owner.exec();
    EXPECT_GT(scrolled, 0);
    WinHelp(nullptr, "zqjoy.hlp", HelpQuit, nullptr);
}

TEST(ConfigDialog, RunReturnsOneForOkAndZeroForCancelOrEscape)
{
    QWidget owner;
    owner.move(200, 150);
    owner.show();
    struct Case {
        const char* how;
        int result;
        // 77 is typed in each case, so only the ok row may show it in the record; the other three
        // keep the original 500000.
        double fastSpeed;
    } cases[] = {{"ok", 1, 77}, {"cancel", 0, 500000}, {"escape", 0, 500000}, {"close", 0, 500000}};
    for (const Case& c : cases) {
        AxisSettings x = record(1, 0), y = record(2, 1);
        // An ASSERT inside the callback leaves just the callback, so this flag tells the test that
        // the dialog was found.
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<ConfigDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            seen = true;
            // Focus is required only when the window is active, since a window system may refuse
            // to activate it.
            EXPECT_TRUE(DialogItem(dialog, 200)->hasFocus() || !dialog->isActiveWindow());
            type(dialog, 202, QStringLiteral("77"));
            // Copied to a std::string because == on two char pointers would compare addresses, not
            // text.
            const std::string how = c.how;
            if (how == "ok")
                click(dialog, 1);
            else if (how == "cancel")
                click(dialog, 2);
            else if (how == "escape")
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                dialog->close();
        });
        EXPECT_EQ(RunConfigDialog(&owner, fakeApi(), 1, x, y), c.result) << c.how;
        EXPECT_TRUE(seen);
        EXPECT_EQ(x.FastSpeed, c.fastSpeed) << c.how;
    }
}

TEST(ConfigDialog, PlacedFromTheOwnersClientAreaBelowItsMenu)
{
    const ZqApi api = fakeApi();
    const ZqDlgApi dlg{};
    MainDialog owner(api, dlg);
    owner.move(200, 150);
    owner.show();
    QWidget* client = owner.findChild<QWidget*>(QStringLiteral("client"));
    ASSERT_NE(client, nullptr);
    // Without this offset the window's origin and the client area's would coincide vertically, and
    // placement from the wrong one could pass unnoticed.
    ASSERT_GT(client->y(), 0);  // the menu bar stands above the client area
    // The offset of 100 by 50 is in dialog units, so it is converted with the dialog font's base
    // units before being added to the client area's screen origin.
    const QPoint expected = client->mapToGlobal(QPoint(0, 0)) +
                            DialogUnitsToPixels(QRect(100, 50, 0, 0), BaseUnitsOf(DialogFont())).topLeft();
    QPoint placed;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        // Read while the dialog is still open, since the click on Cancel ends it.
        placed = dialog->pos();
        click(dialog, 2);
    });
    AxisSettings x = record(1, 0), y = record(2, 1);
    EXPECT_EQ(RunConfigDialog(&owner, api, 1, x, y), 0);
    EXPECT_EQ(placed, expected);
}
