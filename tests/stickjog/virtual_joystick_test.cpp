#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <SDL.h>
#include <cstdlib>

#include "prompt.h"
#include "virtual_joystick.h"

using namespace stickjog;

namespace {

// The joystick as a reader sees it, opened separately from the window's.
struct Reader {
    SDL_Joystick* joystick = nullptr;
    Reader()
    {
        SDL_InitSubSystem(SDL_INIT_JOYSTICK);
        joystick = SDL_JoystickOpen(VirtualJoystickDeviceIndex());
    }
    ~Reader()
    {
        if (joystick)
            SDL_JoystickClose(joystick);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    int axis(int i)
    {
        SDL_JoystickUpdate();
        return SDL_JoystickGetAxis(joystick, i);
    }
    int button(int i)
    {
        SDL_JoystickUpdate();
        return SDL_JoystickGetButton(joystick, i);
    }
};

VirtualJoystickWindow* shownWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<VirtualJoystickWindow*>(w))
            return window;
    return nullptr;
}

}  // namespace

TEST(VirtualJoystick, AxisValuesCoverTheFullRange)
{
    struct Case {
        double deflection;
        int value;
    } cases[] = {{-1, -32768}, {0, 0}, {1, 32767}, {-2, -32768}, {2, 32767}, {0.5, 16383}, {-0.5, -16384}};
    for (const Case& c : cases)
        EXPECT_EQ(VirtualAxisValue(c.deflection), c.value) << c.deflection;
}

TEST(VirtualJoystick, NothingWithoutTheVariable)
{
    unsetenv("ZQJOY_VIRTUAL");
    EXPECT_FALSE(AttachVirtualJoystickIfRequested());
    setenv("ZQJOY_VIRTUAL", "0", 1);
    EXPECT_FALSE(AttachVirtualJoystickIfRequested());
    EXPECT_EQ(VirtualJoystickDeviceIndex(), -1);
    ShowVirtualJoystickWindow(nullptr);
    EXPECT_EQ(shownWindow(), nullptr);
}

// Runs after the test above: a run attaches once and keeps its joystick.
TEST(VirtualJoystick, PadDragsTheAxesAndSpringsBack)
{
    setenv("ZQJOY_VIRTUAL", "1", 1);
    ASSERT_TRUE(AttachVirtualJoystickIfRequested());
    ASSERT_GE(VirtualJoystickDeviceIndex(), 0);
    Reader reader;
    ASSERT_NE(reader.joystick, nullptr);
    EXPECT_EQ(SDL_JoystickNumAxes(reader.joystick), 2);
    EXPECT_EQ(SDL_JoystickNumButtons(reader.joystick), 2);

    QWidget dialog;
    dialog.setGeometry(100, 100, 300, 200);
    dialog.show();
    ShowVirtualJoystickWindow(&dialog);
    ShowVirtualJoystickWindow(&dialog);  // once only
    VirtualJoystickWindow* window = shownWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Virtual Joystick"));
    EXPECT_GE(window->x(), dialog.frameGeometry().right()) << "beside the dialog";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    VirtualJoystickPad* pad = window->pad();
    const QPoint centre(pad->width() / 2, pad->height() / 2);

    QTest::mousePress(pad, Qt::LeftButton, {}, centre);
    EXPECT_EQ(reader.axis(0), 0);
    QTest::mouseMove(pad, QPoint(pad->width() - 1, 0));  // the top right corner
    EXPECT_EQ(reader.axis(0), 32767);
    EXPECT_EQ(reader.axis(1), -32768);
    QTest::mouseMove(pad, QPoint(-500, pad->height() + 500));  // beyond the pad: held at its edge
    EXPECT_EQ(reader.axis(0), -32768);
    EXPECT_EQ(reader.axis(1), 32767);
    QTest::mouseMove(pad, centre + QPoint(pad->width() / 4, 0));
    EXPECT_GT(reader.axis(0), 16000);  // part way
    EXPECT_LT(reader.axis(0), 26000);
    QTest::mouseRelease(pad, Qt::LeftButton, {}, centre + QPoint(pad->width() / 4, 0));
    EXPECT_EQ(reader.axis(0), 0) << "springs back";
    EXPECT_EQ(reader.axis(1), 0);

    // Arrow keys while the pad has focus.
    pad->setFocus();
    QTest::keyPress(pad, Qt::Key_Left);
    QTest::keyPress(pad, Qt::Key_Down);
    EXPECT_EQ(reader.axis(0), -32768);
    EXPECT_EQ(reader.axis(1), 32767);
    QTest::keyRelease(pad, Qt::Key_Left);
    EXPECT_EQ(reader.axis(0), 0);
    QTest::keyRelease(pad, Qt::Key_Down);
    EXPECT_EQ(reader.axis(1), 0);

    // Buttons are down while pressed.
    auto* button2 = window->findChild<QPushButton*>(QStringLiteral("VirtualJoystickButton2"));
    ASSERT_NE(button2, nullptr);
    QTest::mousePress(button2, Qt::LeftButton);
    EXPECT_EQ(reader.button(1), 1);
    EXPECT_EQ(reader.button(0), 0);
    QTest::mouseRelease(button2, Qt::LeftButton);
    EXPECT_EQ(reader.button(1), 0);
    auto* button1 = window->findChild<QPushButton*>(QStringLiteral("VirtualJoystickButton1"));
    ASSERT_NE(button1, nullptr);
    QTest::mousePress(button1, Qt::LeftButton);
    EXPECT_EQ(reader.button(0), 1);
    QTest::mouseRelease(button1, Qt::LeftButton);
    EXPECT_EQ(reader.button(0), 0);
}

TEST(VirtualJoystick, PadStaysUsableWhileModalDialogsAndPromptsAreOpen)
{
    setenv("ZQJOY_VIRTUAL", "1", 1);
    ASSERT_TRUE(AttachVirtualJoystickIfRequested());
    Reader reader;
    // The main dialog runs application-modal; a prompt opens over it and closes.
    QDialog dialog;
    int atPrompt = 1, afterPrompt = 1;
    QTimer::singleShot(0, [&] {
        ShowVirtualJoystickWindow(&dialog);
        VirtualJoystickWindow* window = shownWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        VirtualJoystickPad* pad = window->pad();
        // Through the window system, where modality would drop the input.
        QWindow* handle = window->windowHandle();
        const QPoint centre = pad->mapTo(window, QPoint(pad->width() / 2, pad->height() / 2));
        const QPoint left = pad->mapTo(window, QPoint(0, pad->height() / 2));
        auto dragLeft = [&] {
            QTest::mousePress(handle, Qt::LeftButton, {}, centre);
            QTest::mouseMove(handle, left);
            int value = reader.axis(0);
            QTest::mouseRelease(handle, Qt::LeftButton, {}, left);
            return value;
        };
        QTimer::singleShot(50, [&] {  // once the prompt has the focus
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(box, &dialog);
            atPrompt = dragLeft();
            box->close();
        });
        MessageBoxPrompt(&dialog, QStringLiteral("Move the stick"), QStringLiteral("Calibrate Joystick"), MbOkCancel);
        QApplication::processEvents();
        afterPrompt = dragLeft();
        dialog.reject();
    });
    dialog.exec();
    EXPECT_EQ(atPrompt, -32768);
    EXPECT_EQ(afterPrompt, -32768);
}

namespace {

struct ShownPad {
    QWidget dialog;
    VirtualJoystickWindow* window = nullptr;
    VirtualJoystickPad* pad = nullptr;
    QWindow* handle = nullptr;
    QPoint centre, left;
    ShownPad()
    {
        setenv("ZQJOY_VIRTUAL", "1", 1);
        AttachVirtualJoystickIfRequested();
        dialog.setGeometry(100, 100, 300, 200);
        dialog.show();
        ShowVirtualJoystickWindow(&dialog);
        window = shownWindow();
        if (!window || !QTest::qWaitForWindowExposed(window))
            return;
        pad = window->pad();
        handle = window->windowHandle();
        centre = pad->mapTo(window, QPoint(pad->width() / 2, pad->height() / 2));
        left = pad->mapTo(window, QPoint(0, pad->height() / 2));
    }
    ~ShownPad() { delete window; }
    // Through the window system, as the operator's mouse.
    void dragLeft()
    {
        QTest::mousePress(handle, Qt::LeftButton, {}, centre);
        QTest::mouseMove(handle, left);
    }
    void release() { QTest::mouseRelease(handle, Qt::LeftButton, {}, left); }
};

}  // namespace

TEST(VirtualJoystick, PadLetsGoOfADragWhenSomethingElseTakesOver)
{
    ShownPad shown;
    ASSERT_NE(shown.pad, nullptr);
    Reader reader;
    QMenu menu;
    menu.addAction(QStringLiteral("Item"));
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Joy"), QStringLiteral("A question"), QMessageBox::Yes | QMessageBox::No);
    QWidget other;
    struct Case {
        const char* what;
        std::function<void()> takeOver, undo;
    } cases[] = {
        {"a popup menu", [&] { menu.popup(QPoint(500, 500)); }, [&] { menu.close(); }},
        {"a modal dialog opening by itself",
         [&] {
             box.setWindowModality(Qt::ApplicationModal);
             box.show();
         },
         [&] { box.hide(); }},
        {"the pad's window hidden", [&] { shown.window->hide(); }, [&] { shown.window->show(); }},
        {"the button released where the pad never hears it",
         [&] {
             other.show();
             QTest::mouseRelease(other.windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
         },
         [&] { other.hide(); }},
    };
    for (const Case& c : cases) {
        shown.dragLeft();
        ASSERT_EQ(reader.axis(0), -32768) << c.what;
        c.takeOver();
        QTest::qWait(100);
        EXPECT_EQ(reader.axis(0), 0) << c.what;
        EXPECT_FALSE(shown.pad->dragging()) << c.what;
        QTest::mouseMove(shown.handle, shown.left);  // the hand still moves: the knob stays put
        EXPECT_EQ(reader.axis(0), 0) << c.what;
        shown.release();
        c.undo();
        QTest::qWait(20);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.window));
    }
}

TEST(VirtualJoystick, HeldKnobStaysUntilOneClickReleasesIt)
{
    ShownPad shown;
    ASSERT_NE(shown.pad, nullptr);
    Reader reader;
    auto* hold = shown.window->findChild<QPushButton*>(QStringLiteral("VirtualJoystickHold"));
    ASSERT_NE(hold, nullptr);

    QTest::mouseClick(hold, Qt::LeftButton);
    EXPECT_TRUE(shown.pad->held());
    EXPECT_EQ(hold->text(), QStringLiteral("Release hold"));
    shown.dragLeft();
    shown.release();
    EXPECT_EQ(reader.axis(0), -32768) << "held where it was let go";
    // A prompt opens and is answered: the stick stays held.
    QMessageBox box(QMessageBox::Information, QStringLiteral("Calibrate Joystick"), QStringLiteral("Corner"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    box.show();
    QTest::qWait(100);
    box.hide();
    EXPECT_EQ(reader.axis(0), -32768);

    QTest::mouseClick(hold, Qt::LeftButton);
    EXPECT_FALSE(shown.pad->held());
    EXPECT_EQ(reader.axis(0), 0) << "one click lets go";

    // Keys: Space holds where the arrows put it.
    shown.window->activateWindow();
    shown.pad->setFocus();
    QTest::keyPress(shown.pad, Qt::Key_Right);
    QTest::keyClick(shown.pad, Qt::Key_Space);
    QTest::keyRelease(shown.pad, Qt::Key_Right);
    EXPECT_EQ(reader.axis(0), 32767);
    EXPECT_TRUE(hold->isChecked());
    QTest::keyClick(shown.pad, Qt::Key_Space);
    EXPECT_EQ(reader.axis(0), 0);

    // Out of sight nobody holds it.
    QTest::mouseClick(hold, Qt::LeftButton);
    shown.dragLeft();
    shown.release();
    shown.window->hide();
    EXPECT_EQ(reader.axis(0), 0);
    EXPECT_FALSE(shown.pad->held());
}
