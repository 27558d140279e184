// The frame and the controller selection against the recording stand-ins.
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>

#include "config_dialog.h"

#include "controller_selection.h"
#include "help_viewer.h"
#include "joystick_service.h"
#include "main_dialog_fixture.h"
#include "zq_codes.h"

using namespace stickjog;
using namespace stickjog_test;
using Calls = std::vector<std::string>;

namespace {

// The speed check of a newly opened controller reads one axis's position over and over; 50 reads
// make a complete check.
Calls interfaceTest(int reads)
{
    return Calls(static_cast<std::size_t>(reads), "ZQGetPositionEx(1, 1, &)");
}

Calls concat(std::initializer_list<Calls> parts)
{
    Calls out;
    for (const Calls& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

bool enabled(MainDialog& d, int id) { return d.item(id)->isEnabled(); }

}  // namespace

class Frame : public RecordingFixture {};

TEST_F(Frame, FirstStartWithoutSettingsFile)
{
    MainDialog& d = open(false);
    EXPECT_FALSE(d.ended());
    // The order is the contract. The controller is opened, its axis count checked and its speed
    // tested before a mode is changed; then the four axes of the configuration go to mode 4 and
    // errors are routed to the window. The speeds of both jogged axes are read last, and the close
    // sequence puts them back.
    EXPECT_EQ(calls(), concat({{"ZQOpen(0, 2, \"\")", "ZQGetConfiguration(1, &)"},
                               interfaceTest(50),
                               {"ZQSelectMode(1, 1, 0, 4)", "ZQSelectMode(1, 2, 0, 4)", "ZQSelectMode(1, 3, 0, 4)",
                                "ZQSelectMode(1, 4, 0, 4)", "ZQRouteErrors(\"window\", 1, -2)", "ZQGetConfiguration(1, &)",
                                "ZQReadSpeed(1, 1, &)", "ZQReadSpeed(1, 2, &)"}}));
    EXPECT_TRUE(dlgCalls().empty());
    EXPECT_EQ(d.pos(), QPoint(100, 100));
    EXPECT_FALSE(d.autoInitChecked());
    EXPECT_EQ(text(IdXLabel), "Pos");
    EXPECT_EQ(text(IdYLabel), "Pos");
    EXPECT_EQ(text(IdIndex), "0");
    EXPECT_EQ(text(IdTotal), "0");
    EXPECT_TRUE(d.timer1Active());
    EXPECT_TRUE(prompts.empty());
    // Default centring from the joystick's limits, DeadBand from the defaults.
    EXPECT_EQ(d.state.X.Zero, 32767);
    EXPECT_EQ(d.state.X.Range, 32767);
    EXPECT_EQ(d.state.Y.Flip, 1);
    EXPECT_DOUBLE_EQ(d.state.JogScaleX, 500000.0 / (32767 - 2048));
    QWidget* plot = d.item(121);
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(plot->parentWidget(), d.item(IdPositionGroup));
    EXPECT_TRUE(enabled(d, IdLearn));
    for (int id : {IdForget, IdClear, IdRewind, IdStop, IdRun})
        EXPECT_FALSE(enabled(d, id)) << id;
    // Starting reads the settings but leaves writing them to later steps.
    EXPECT_EQ(settings(), "<missing>");
}

TEST_F(Frame, StartFromSettings)
{
    putSettings("[Settings]\nXPos=40\nYPos=30\nAutoInit=1\nControllerID=3\n[General]\nCalibrated=1\n"
                "[X Axis]\nDisplay=1\nZero=100\nRange=5000\nDeadBand=1000\n[Y Axis]\nDisplay=2\nAxis=5\n");
    // A handle that differs from the controller's id shows which one each call gets: the open
    // takes id 3, the load handle 7.
    motion->setResult("ZQOpen", 7);
    MainDialog& d = open(false);
    EXPECT_EQ(d.pos(), QPoint(40, 30));
    EXPECT_TRUE(d.autoInitChecked());
    EXPECT_EQ(calls().front(), "ZQOpen(3, 2, \"\")");
    EXPECT_EQ(dlgCalls(), Calls{"ZQDLG_LoadAllAxes(7, 0, 0, 0)"});
    EXPECT_EQ(text(IdXLabel), "Vel");
    EXPECT_EQ(text(IdYLabel), "Err");
    EXPECT_EQ(d.state.X.Zero, 100);  // calibrated: the file's values stand
    // Axis 5 does not exist on a controller with four axes, so Y falls back to axis 2.
    EXPECT_EQ(d.state.Y.Axis, 2);
    // 5000 - 1000 = 4000 counts of travel, so the scale is 125.
    EXPECT_DOUBLE_EQ(d.state.JogScaleX, 500000.0 / 4000);
}

TEST_F(Frame, NoJoystickEndsBeforeAnyController)
{
    // The failure covers just the start and is lifted before the checks, so a failed assertion
    // cannot carry it into later tests.
    JoySimulateServiceFailure(true);
    MainDialog& d = open(false);
    JoySimulateServiceFailure(false);
    EXPECT_TRUE(d.ended());
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].text, "There is no joystick configured for use. You must\ninstall a Windows joystick to use "
                               "this application.\n\nPress OK to exit this application.");
    EXPECT_EQ(prompts[0].caption, "Joy");
    EXPECT_EQ(prompts[0].style, unsigned(MbOk | MbIconExclamation));
    // The joystick is checked before the controller, so ending here leaves nothing to close and no
    // settings to write.
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(settings(), "<missing>");
}

TEST_F(Frame, UnpluggedJoystickRetryAndCancel)
{
    const QString unplugged = "The joystick is unplugged. Check joystick connector and press\nRetry to check joystick "
                              "or press Cancel exit this application. ";
    stick.reset();
    answers = {IdRetry, IdRetry};
    onPrompt = [&](const PromptRequest&) {
        // The request being answered is already in the list, so a size of 2 means the second
        // prompt. The first Retry still finds nothing plugged in and has to ask again.
        if (prompts.size() == 2)
            stick = std::make_unique<VirtualStick>();  // plugged in before the second Retry
    };
    MainDialog& d = open(false);
    EXPECT_FALSE(d.ended());
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].text, unplugged);
    EXPECT_EQ(prompts[0].style, unsigned(MbRetryCancel | MbIconExclamation));
    EXPECT_EQ(calls().front(), "ZQOpen(0, 2, \"\")");

    dialog.reset();
    stick.reset();
    prompts.clear();
    // The hook would otherwise stay in place for the second dialog, which is meant to find no
    // joystick.
    onPrompt = nullptr;
    clearLogs();
    answers = {IdCancel};
    MainDialog& cancelled = open(false);
    EXPECT_TRUE(cancelled.ended());
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_TRUE(calls().empty());
}

TEST_F(Frame, TimerUnavailable)
{
    // Two starts fail and the third succeeds, so two Retry answers are enough to get the timer
    // running.
    FailTimerStarts(2);
    answers = {IdRetry, IdRetry};
    MainDialog& d = open(false);
    EXPECT_FALSE(d.ended());
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].text, "Too many clocks or timers!");
    EXPECT_EQ(prompts[0].style, unsigned(MbRetryCancel | MbIconExclamation));
    EXPECT_TRUE(d.timer1Active());

    dialog.reset();
    prompts.clear();
    FailTimerStarts(1);
    answers = {IdCancel};
    MainDialog& cancelled = open();
    EXPECT_TRUE(cancelled.ended());
    EXPECT_EQ(calls(), Calls{}) << "no close sequence";
    EXPECT_EQ(settings(), "<missing>");
}

TEST_F(Frame, Routing)
{
    MainDialog& d = open();
    struct Case {
        unsigned message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
        bool handled;
        Calls expected;
    };
    // The high word of wParam is the notification code, and only code 0 acts. The low 16 bits of
    // lParam decide between control and menu: 0x12345 leaves 0x2345 and is a button, while 0x10000
    // leaves 0 and is a menu command. Commands and timers without an action still count as
    // handled; unknown messages return false.
    const Case cases[] = {
        {WmCommand, IdXOn, IdXOn, true, {"ZQEnableAxis(1, 1, 1)"}},
        {WmCommand, (1u << 16) | IdXOn, IdXOn, true, {}},          // a notification, not a click
        {WmCommand, IdXOn, 0, true, {}},                           // as a menu command: no such item
        {WmCommand, IdXOn, 0x10000, true, {}},                     // low half of the control zero: menu
        {WmCommand, IdIndex, IdIndex, true, {}},
        {WmCommand, (0x300u << 16) | IdIndex, IdIndex, true, {}},  // edit change
        {WmCommand, IdYOff, 0x12345, true, {"ZQHaltAxis(1, 2)", "ZQEnableAxis(1, 2, 0)"}},
        {WmCommand, MenuAbout, 0, true, {}},
        {WmTimer, 2, 0, true, {}},
        {0x0200, 0, 0, false, {}},
        {zq::ErrorReportMessage + 1, 0, 0, false, {}},
    };
    for (const Case& c : cases) {
        clearLogs();
        EXPECT_EQ(d.proc(c.message, c.wParam, c.lParam), c.handled) << std::hex << c.message << " " << c.wParam;
        EXPECT_EQ(calls(), c.expected) << std::hex << c.message << " " << c.wParam;
    }
    clearLogs();
    // The About row above shows no motion call because its call goes to the other library's log.
    command(MenuAbout);
    EXPECT_EQ(dlgCalls(), Calls{"ZQDLG_ShowAbout(\"window\", \"Joy\", 0)"});

    // A real click reaches the router too.
    clearLogs();
    qobject_cast<QPushButton*>(d.item(IdYOn))->click();
    EXPECT_EQ(calls(), Calls{"ZQEnableAxis(1, 2, 1)"});
}

namespace {
// noteBusy is a plain function without captures, so it reaches the dialog through this pointer.
// Null means no dialog is being watched.
MainDialog* g_dialog = nullptr;
std::vector<std::string> g_busy;
// Runs while the library call is being made, which is the only time the busy flag can be seen; it
// is cleared again before the command returns.
void noteBusy(const char* operation)
{
    if (g_dialog && std::string(operation).rfind("ZQDLG_", 0) == 0)
        g_busy.push_back(std::string(operation) + (g_dialog->state.DialogBusy ? " busy" : " idle"));
}
}  // namespace

TEST_F(Frame, MenuCommandsAndTheBusyRule)
{
    MainDialog& d = open();
    g_dialog = &d;
    dialogLib->setCallHook(noteBusy);
    struct Case {
        int id;
        Calls dlgExpected;
        std::vector<std::string> busy;
    };
    // Busy makes the tick do nothing, so the timer does not talk to the controller while the
    // library configures, loads or stores axes. The information and About boxes leave the tick
    // running. The second MenuAutoInit row unchecks what the first one checked.
    const Case cases[] = {
        {MenuXAxis, {"ZQDLG_ConfigureAxis(\"window\", 1, 1, 0, null)"}, {"ZQDLG_ConfigureAxis busy"}},
        {MenuYAxis, {"ZQDLG_ConfigureAxis(\"window\", 1, 2, 0, null)"}, {"ZQDLG_ConfigureAxis busy"}},
        {MenuAutoInit, {"ZQDLG_LoadAllAxes(1, 0, 0, 0)"}, {"ZQDLG_LoadAllAxes busy"}},
        {MenuAutoInit, {}, {}},  // unchecking calls nothing
        {MenuSaveAll, {"ZQDLG_StoreAllAxes(1, 0, 0, 0)"}, {"ZQDLG_StoreAllAxes busy"}},
        {MenuControllerInfo, {"ZQDLG_ControllerInfo(\"window\", 1, 0, null)"}, {"ZQDLG_ControllerInfo idle"}},
        {MenuAbout, {"ZQDLG_ShowAbout(\"window\", \"Joy\", 0)"}, {"ZQDLG_ShowAbout idle"}},
    };
    bool checked = false;
    for (const Case& c : cases) {
        clearLogs();
        g_busy.clear();
        command(static_cast<unsigned>(c.id));
        EXPECT_EQ(dlgCalls(), c.dlgExpected) << c.id;
        EXPECT_EQ(g_busy, c.busy) << c.id;
        EXPECT_TRUE(calls().empty()) << c.id;
        EXPECT_FALSE(d.state.DialogBusy);
        if (c.id == MenuAutoInit) {
            // The assignment flips the expected state on each of the two passes: true first, then
            // false.
            EXPECT_EQ(d.autoInitChecked(), checked = !checked);
        }
    }
    // The hook and the pointer are withdrawn before the dialog is destroyed, so a later library
    // call cannot look at a dialog that is gone.
    dialogLib->setCallHook(nullptr);
    g_dialog = nullptr;

    // The check item through the real menu action.
    auto* action = d.findChild<QAction*>(QString::number(MenuAutoInit));
    ASSERT_NE(action, nullptr);
    clearLogs();
    action->trigger();
    EXPECT_TRUE(d.autoInitChecked());
    EXPECT_EQ(dlgCalls(), Calls{"ZQDLG_LoadAllAxes(1, 0, 0, 0)"});
}

TEST_F(Frame, WebPageAndHelp)
{
    MainDialog& d = open();
    // A false return stands for a system that cannot open the page; the second opener succeeds,
    // and the prompt count stays at 1.
    SetUrlOpener([](const QUrl&) { return false; });
    command(MenuWeb);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].text, "Error: No Web Browser is configured as the default browser");
    EXPECT_EQ(prompts[0].style, unsigned(MbOk | MbIconExclamation));
    QUrl opened;
    SetUrlOpener([&](const QUrl& url) { opened = url; return true; });
    command(MenuWeb);
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_EQ(opened.toString(), QStringLiteral(ZQ_WEB_PAGE));

    command(MenuHelpTopics);
    EXPECT_NE(HelpBrowser(HelpFile), nullptr);
    d.proc(WmClose, 0, 0);
    // The help window goes away through the event loop, so events must run before it can be looked
    // for.
    QApplication::processEvents();
    EXPECT_EQ(HelpBrowser(HelpFile), nullptr) << "the close sequence quits the help";
}

TEST_F(Frame, ResetController)
{
    MainDialog& d = open();
    // A playback with points in the middle of a run, so that the reset has state to clear in the
    // flag, the total and both text fields.
    d.state.PlaybackActive = true;
    d.state.PointTotal = 5;
    d.setItemText(IdIndex, "3");
    d.setItemText(IdTotal, "5");
    command(MenuReset);
    // Both jogged axes are put back into velocity mode after the reset, as after a playback.
    EXPECT_EQ(calls(), (Calls{"ZQReset(1, 0)", "ZQSelectMode(1, 1, 0, 4)", "ZQSelectMode(1, 2, 0, 4)"}));
    EXPECT_FALSE(d.state.PlaybackActive);
    EXPECT_EQ(d.state.PointTotal, 0u);
    EXPECT_EQ(text(IdIndex), "0");
    EXPECT_EQ(text(IdTotal), "0");
    EXPECT_FALSE(enabled(d, IdStop));
    EXPECT_TRUE(enabled(d, IdLearn));
    // The reset must not leave an override cursor behind, or the whole application would keep
    // showing it.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(Frame, ExitRunsTheCloseSequence)
{
    // The comment line, CRLF line ends and key order must survive the rewrite; keys that are not
    // there yet are added after the existing ones.
    putSettings("; mine\r\n[Settings]\r\nXPos=10\r\nYPos=20\r\nAutoInit=1\r\n");
    // Set before the dialog opens, because the start reads these speeds and the close gives them
    // back to the axes. Two different values show that each axis gets its own.
    motion->setOut("ZQReadSpeed@1", 1234.5);
    motion->setOut("ZQReadSpeed@2", 99);
    MainDialog& d = open();
    d.move(33, 44);
    command(MenuExit);
    EXPECT_TRUE(calls().empty()) << "posted, not called";
    QApplication::processEvents();
    EXPECT_TRUE(d.ended());
    EXPECT_FALSE(d.timer1Active());
    // Mode and speed are restored while the controller is still open, so ZQClose has to be last.
    EXPECT_EQ(calls(), (Calls{"ZQSelectMode(1, 1, 0, 2)", "ZQSetSpeed(1, 1, 1234.5)", "ZQSelectMode(1, 2, 0, 2)",
                              "ZQSetSpeed(1, 2, 99)", "ZQClose(1)"}));
    EXPECT_EQ(dlgCalls(), Calls{"ZQDLG_StoreAllAxes(1, 0, 0, 0)"});
    EXPECT_EQ(settings(),
              "; mine\r\n[Settings]\r\nXPos=33\r\nYPos=44\r\nAutoInit=1\r\nControllerID=0\r\n"
              "[X Axis]\r\nAxis=1\r\nDisplay=0\r\nFastSpeed=500000.000000\r\nSlowSpeed=25000.000000\r\n"
              "MaxTravel=10000.000000\r\nMinTravel=-10000.000000\r\nDeadBand=2048\r\nZero=32767\r\nRange=32767\r\nFlip=0\r\n"
              "[Y Axis]\r\nAxis=2\r\nDisplay=0\r\nFastSpeed=500000.000000\r\nSlowSpeed=25000.000000\r\n"
              "MaxTravel=10000.000000\r\nMinTravel=-10000.000000\r\nDeadBand=2048\r\nZero=32767\r\nRange=32767\r\nFlip=1\r\n");
    // Nothing reaches an ended dialog.
    clearLogs();
    // A timer message can still arrive after the end; it is refused before it can use the closed
    // handle.
    EXPECT_FALSE(d.proc(WmTimer, Timer1, 0));
    EXPECT_TRUE(calls().empty());
}

TEST_F(Frame, CloseBoxRunsTheCloseSequenceEscapeDoesNot)
{
    MainDialog& d = open();
    d.show();
    // Escape reaches a dialog as reject(), which would normally hide it; here it leaves the dialog
    // and its controller running.
    d.reject();
    EXPECT_FALSE(d.ended());
    d.close();
    // The close box acts at once, without the posted message that the Exit command goes through.
    EXPECT_TRUE(d.ended());
    EXPECT_EQ(calls().back(), "ZQClose(1)");
}

class Selection : public RecordingFixture {};

TEST_F(Selection, OneAxisControllerIsRefused)
{
    ConfigurationRecord one{};
    one.AxisCount = 1;
    motion->setConfiguration(one);
    // -1 is the picker's Cancel. With no controller left to fall back on, the dialog ends.
    dialogLib->queueResult("ZQDLG_PickController", -1);
    MainDialog& d = open(false);
    EXPECT_TRUE(d.ended());
    // Too few axes is found from the configuration alone: no speed test is run, and the refused
    // controller is closed before the picker is shown.
    EXPECT_EQ(calls(), (Calls{"ZQOpen(0, 2, \"\")", "ZQGetConfiguration(1, &)", "ZQClose(1)"}));
    EXPECT_EQ(dlgCalls(), Calls{"ZQDLG_PickController(\"window\", -1, 0, 0)"});
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].caption, "Error - Not Enough Axes");
    EXPECT_EQ(prompts[0].text, "This application requires a minimum of two (2) installed motor axes\non your motion "
                               "controller. Click OK to select a different controller.");
    EXPECT_EQ(prompts[0].style, unsigned(MbOk | MbIconExclamation));
}

TEST_F(Selection, InterfaceTestTakesAtMost500Ms)
{
    struct Case {
        std::uint32_t start, end;
        int failingRead;  // 0: none
        bool passes;
        int reads;
    };
    // The limit is inclusive: 500 passes and 501 fails, and the time is judged after the last
    // read. In the wrap case the start is 256 before 2^32 and the end is 244 after it; unsigned
    // subtraction still gives 500. A failing read ends the test there, so a failure at read 1
    // leaves one call in the log.
    const Case cases[] = {
        {1000, 1500, 0, true, 50},
        {1000, 1501, 0, false, 50},
        {0xFFFFFF00u, 0xFFFFFF00u + 500, 0, true, 50},  // the tick count wraps
        {0, 0, 1, false, 1},
        {0, 0, 50, false, 50},
    };
    for (const Case& c : cases) {
        dialog.reset();
        motion->reset();
        dialogLib->reset();
        motion->setResult("ZQOpen", 1);
        ConfigurationRecord config{};
        config.AxisCount = 2;
        motion->setConfiguration(config);
        // Queued results are used in order before the standing one: 49 good reads and then -3 make
        // read 50 the failure.
        for (int i = 1; i < c.failingRead; ++i)
            motion->queueResult("ZQGetPositionEx", 0);
        if (c.failingRead)
            motion->queueResult("ZQGetPositionEx", -3);
        dialogLib->queueResult("ZQDLG_PickController", -1);
        // One value for the start and one for the end. Reading the clock more often than that
        // would run the queue empty.
        std::deque<std::uint32_t> ticks{c.start, c.end};
        SetTickCountSource([&] {
            std::uint32_t t = ticks.front();
            ticks.pop_front();
            return t;
        });
        prompts.clear();
        MainDialog& d = open(false);
        // The source refers to the local queue above, so the real clock is restored before that
        // goes out of scope.
        SetTickCountSource({});
        EXPECT_EQ(d.ended(), !c.passes) << c.end - c.start;
        const Calls log = calls();
        EXPECT_EQ(std::count(log.begin(), log.end(), "ZQGetPositionEx(1, 1, &)"), c.reads);
        if (c.passes) {
            EXPECT_TRUE(prompts.empty());
        } else {
            ASSERT_EQ(prompts.size(), 1u);
            EXPECT_EQ(prompts[0].caption, "Error - Interface Too Slow");
            EXPECT_EQ(prompts[0].text, "The communications interface of the selected motion controller is too slow\nto "
                                       "support this application. Click OK to select a different controller.");
            // Too slow or failing, the controller is closed again before the next choice.
            EXPECT_EQ(calls().back(), "ZQClose(1)");
        }
    }
}

TEST_F(Selection, OpenFailureMessageAndPickerLoop)
{
    putSettings("[Settings]\nControllerID=3\n");
    // Three queued failures meet ids 3, 12 and 2. The fourth open, for id 1, finds the queue empty
    // and gets the standing result 1, which ends the loop.
    motion->queueResult("ZQOpen", -5);
    motion->queueResult("ZQOpen", -6);
    motion->queueResult("ZQOpen", -7);
    dialogLib->queueResult("ZQDLG_PickController", 12);
    dialogLib->queueResult("ZQDLG_PickController", 2);
    dialogLib->queueResult("ZQDLG_PickController", 1);
    MainDialog& d = open(false);
    EXPECT_FALSE(d.ended());
    ASSERT_EQ(prompts.size(), 3u);
    // The id is padded to two characters, so 3 gets an extra blank while 12 and -1 fill the width.
    EXPECT_EQ(prompts[0].text, "Unable to open controller for the following reason:\n\nID  3  -  Recorded error -5\n");
    EXPECT_EQ(prompts[1].text, "Unable to open controller for the following reason:\n\nID 12  -  Recorded error -6\n");
    EXPECT_EQ(prompts[2].text, "Unable to open controller for the following reason:\n\nID  2  -  Recorded error -7\n");
    EXPECT_EQ(prompts[0].caption, "Joy");
    EXPECT_EQ(d.state.ControllerId, 1);
    EXPECT_EQ(d.state.ControllerHandle, 1);
    Calls opens = rec::callsStartingWith(calls(), "ZQOpen");
    EXPECT_EQ(opens, (Calls{"ZQOpen(3, 2, \"\")", "ZQOpen(12, 2, \"\")", "ZQOpen(2, 2, \"\")", "ZQOpen(1, 2, \"\")"}));
    EXPECT_EQ(rec::callsStartingWith(calls(), "ZQErrorText").size(), 3u);

    prompts.clear();
    dialog->state.ControllerId = -1;
    ShowOpenFailure(*dialog, -1, -8);
    EXPECT_EQ(prompts[0].text, "Unable to open controller for the following reason:\n\nID -1  -  Recorded error -8\n");
}

TEST_F(Selection, MenuLoop)
{
    MainDialog& d = open();
    // Cancelled at once: the old controller stays.
    dialogLib->queueResult("ZQDLG_PickController", -1);
    command(MenuSelectController);
    EXPECT_EQ(dlgCalls(), Calls{"ZQDLG_PickController(\"window\", 0, 0, 0)"});
    // The picker is shown before the old controller is touched, which is why Cancel can leave it
    // open under the same handle.
    EXPECT_TRUE(calls().empty());
    EXPECT_FALSE(d.state.DialogBusy);
    EXPECT_EQ(d.state.ControllerHandle, 1);

    // Another controller that opens.
    clearLogs();
    dialogLib->queueResult("ZQDLG_PickController", 2);
    // Handle 4 differs from id 2, so the two fields cannot be mixed up unnoticed.
    motion->queueResult("ZQOpen", 4);
    command(MenuSelectController);
    EXPECT_EQ(calls().at(0), "ZQClose(1)");
    EXPECT_EQ(calls().at(1), "ZQOpen(2, 2, \"\")");
    EXPECT_EQ(calls().back(), "ZQRouteErrors(\"window\", 4, -2)");
    EXPECT_EQ(d.state.ControllerHandle, 4);
    EXPECT_EQ(d.state.ControllerId, 2);
    EXPECT_FALSE(d.state.DialogBusy);

    // One that fails, then Cancel: no controller is open, so the dialog closes.
    clearLogs();
    dialogLib->queueResult("ZQDLG_PickController", 5);
    dialogLib->queueResult("ZQDLG_PickController", -1);
    motion->queueResult("ZQOpen", -9);
    command(MenuSelectController);
    // The second picker starts at 5, the id that just failed, and not at the last one that worked.
    EXPECT_EQ(dlgCalls(), (Calls{"ZQDLG_PickController(\"window\", 2, 0, 0)", "ZQDLG_PickController(\"window\", 5, 0, 0)"}));
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_TRUE(d.state.DialogBusy) << "the timer idles until the close";
    EXPECT_FALSE(d.ended());
    clearLogs();
    tick();
    EXPECT_TRUE(calls().empty());
    // The close is posted, so the dialog is still there when the command returns and ends once
    // events run.
    QApplication::processEvents();
    EXPECT_TRUE(d.ended());
    EXPECT_EQ(calls().back(), "ZQClose(-9)");
}

TEST_F(Selection, ErrorReportAnsweredNoThenYes)
{
    MainDialog& d = open();
    const char* name = "ZQSetSpeed";
    answers = {IdNo};
    bool timerStoppedDuringQuestion = false;
    // Recorded inside the prompt because the timer runs again by the time proc() returns.
    onPrompt = [&](const PromptRequest&) { timerStoppedDuringQuestion = !d.timer1Active(); };
    // The error code travels as 16 bits: -12 is sent as 65524 and has to be sign-extended before
    // the library is asked for its text. lParam points to the name of the failing function.
    EXPECT_FALSE(d.proc(zq::ErrorReportMessage, static_cast<std::uint16_t>(-12), reinterpret_cast<std::intptr_t>(name)));
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].text, "ZQAPI Function  'ZQSetSpeed()'  reported the following error:\n>> Recorded error -12 "
                               "<<\n\nDo you want to quit JoyStick demo?");
    EXPECT_EQ(prompts[0].style, unsigned(MbYesNo | MbIconExclamation));
    EXPECT_EQ(prompts[0].owner, nullptr);
    EXPECT_EQ(prompts[0].caption, "Joy");
    EXPECT_TRUE(timerStoppedDuringQuestion);
    EXPECT_TRUE(d.timer1Active());
    EXPECT_EQ(calls(), Calls{"ZQErrorText(-12, &, 128)"});

    // Posted by the library, answered Yes: the dialog ends without its close sequence.
    clearLogs();
    answers = {IdYes};
    motion->postErrorReport(-4, "ZQStartMotion");
    QApplication::processEvents();
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_TRUE(prompts[1].text.startsWith("ZQAPI Function  'ZQStartMotion()'"));
    EXPECT_TRUE(d.ended());
    // Yes leaves without restoring modes, closing the controller or writing settings, unlike Exit
    // and the close box.
    EXPECT_EQ(calls(), Calls{"ZQErrorText(-4, &, 128)"});
    EXPECT_EQ(settings(), "<missing>");
}

TEST_F(Selection, ErrorReportTimerRestartFails)
{
    MainDialog& d = open();
    answers = {IdNo, IdRetry, IdCancel};
    // Set after the dialog is open, so the failures hit the restart that follows the No. The first
    // is answered Retry, the second Cancel, and Cancel ends the dialog.
    FailTimerStarts(2);
    d.proc(zq::ErrorReportMessage, 1, 0);
    ASSERT_EQ(prompts.size(), 3u);
    EXPECT_EQ(prompts[1].text, "Too many clocks or timers!");
    // The timer prompt belongs to the dialog, while the question about the error has no owner.
    EXPECT_EQ(prompts[1].owner, &d);
    EXPECT_TRUE(d.ended());
}

TEST_F(Frame, ConfigurationDialogAndCalibration)
{
    MainDialog& d = open();
    d.proc(MmJoy1ButtonDown, 0x202, 0);  // button 2 held: slow
    const double slow = d.state.JogScaleX;
    // The menu command does not return until the configuration dialog closes, so the answer is
    // queued first and runs in that dialog's own event loop. If another window is active, the
    // answer does nothing.
    auto answerConfig = [](int button) {
        QTimer::singleShot(0, [button] {
            if (auto* config = qobject_cast<ConfigDialog*>(QApplication::activeModalWidget()))
                config->command(button);
        });
    };

    // Y keeps Display 0, and X would still read "Pos" if leaving with button 2 skipped the labels.
    d.state.X.Display = 2;  // as if changed elsewhere: the labels are rewritten either way
    answerConfig(2);
    command(MenuJoystick);
    EXPECT_EQ(text(IdXLabel), "Err");
    EXPECT_DOUBLE_EQ(d.state.JogScaleX, 500000.0 / (32767 - 2048)) << "fast although button 2 is held";
    EXPECT_NE(d.state.JogScaleX, slow);
    EXPECT_EQ(settings(), "<missing>");

    answerConfig(1);
    command(MenuJoystick);
    // Button 1 marks the joystick as calibrated and writes only that; the axis values are not in
    // the file yet.
    EXPECT_EQ(settings(), "[General]\nCalibrated=1\n");

    // Calibration cancelled at its first prompt changes nothing, the scale included.
    const AxisSettings x = d.state.X;
    d.proc(MmJoy1ButtonDown, 0x200, 0);
    const double scale = d.state.JogScaleX;
    answers = {IdCancel};
    prompts.clear();
    command(MenuCalibrate);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].caption, "Calibrate Joystick");
    EXPECT_EQ(d.state.X.Zero, x.Zero);
    // Unlike leaving the configuration dialog, a cancelled calibration does not go back to the
    // fast scale; whatever was in force stays.
    EXPECT_EQ(d.state.JogScaleX, scale);
}
