// Buttons and menu items: their calls, the cycle state, conversion reports,
// the timer around dialogs and the module routing of Configure Axis.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "panel_fixture.h"

using namespace panel_test;

namespace {
// Globals because the hook is a plain function and cannot capture a test's variables. The test
// that uses them sets the pointer before installing the hook and clears it afterwards.
QTimer* g_display = nullptr;
std::vector<std::string> g_timerDuringCall;  // operations that ran with the timer on

// Called for each operation of the dialogs library; with no timer set it records nothing.
void noteTimer(const char* operation)
{
    if (g_display && g_display->isActive())
        g_timerDuringCall.emplace_back(operation);
}
}  // namespace

// The minus button negates whatever was entered, so "-20" moves by +20. In cycle mode the button
// makes the first leg and leaves in CycleSign the direction of the next one: Move + sends 100 and
// stores -1.
TEST_F(RecordedPanel, MoveButtonsByModeAndDistance)
{
    ASSERT_TRUE(start());
    panel::TMain& m = main();
    const struct {
        QRadioButton* mode;
        QPushButton* button;
        const char* distance;
        std::string call;
        int cycleAfter;  // from a start of 7 (a cycle "running")
    } cases[] = {
        {m.AbsRadio, m.MovePlusButton, "250", "ZQMoveAbsolute(0, 1, 250)", 7},
        {m.AbsRadio, m.MoveMinButton, "250", "ZQMoveAbsolute(0, 1, -250)", 7},
        {m.RelRadio, m.MovePlusButton, " 1.5e2 ", "ZQMoveRelative(0, 1, 150)", 7},
        {m.RelRadio, m.MoveMinButton, "-20", "ZQMoveRelative(0, 1, 20)", 7},
        {m.CycRadio, m.MovePlusButton, "100", "ZQMoveRelative(0, 1, 100)", -1},
        {m.CycRadio, m.MoveMinButton, "100", "ZQMoveRelative(0, 1, -100)", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        c.mode->click();
        m.Distance->setText(c.distance);
        // 7 is neither zero nor a direction, so a mode that should leave the cycle alone cannot
        // pass by writing a usual value.
        state.CycleSign = 7;
        // Cleared after the mode and the distance are set, so only what the button itself calls is
        // compared.
        motion->clear();
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_EQ(calls(), std::vector<std::string>{c.call});
        EXPECT_EQ(state.CycleSign, c.cycleAfter);
    }
    EXPECT_TRUE(prompts.empty());
}

TEST_F(RecordedPanel, DistanceThatDoesNotConvertIsReportedAndMovesNothing)
{
    ASSERT_TRUE(start());
    panel::TMain& m = main();
    // Cycle mode is the one in which a move button changes CycleSign, so it is the mode that shows
    // whether a failed conversion leaves it alone.
    m.CycRadio->click();
    // Includes texts that common C conversions accept in whole or in part, such as "0x10", "inf",
    // "nan" and "12abc"; the whole text has to be a plain decimal number.
    for (const char* text : {"abc", "", "1,5", "0x10", "inf", "nan", "1e", "1 000", "--1", "1.2.3", "12abc"}) {
        SCOPED_TRACE(text);
        for (QPushButton* button : {m.MovePlusButton, m.MoveMinButton}) {
            prompts.clear();
            motion->clear();
            state.CycleSign = 1;
            m.Distance->setText(text);
            QTest::mouseClick(button, Qt::LeftButton);
            EXPECT_TRUE(calls().empty());
            EXPECT_EQ(state.CycleSign, 1);
            ASSERT_EQ(prompts.size(), 1u);
            EXPECT_EQ(prompts[0].caption, "Ostrel ZQAPI 32-bit Sample");
            EXPECT_EQ(prompts[0].text, QStringLiteral("'%1' is not a valid floating point value.").arg(text));
            EXPECT_EQ(prompts[0].icon, QMessageBox::Critical);
        }
    }
}

// Follows CycleSign through the shuttle. Move - sends -100 and stores 1; the next stopped tick
// sends +100 and stores -1; with the distance now 50, two more ticks send -50 and +50 and leave
// -1.
TEST_F(RecordedPanel, CycleShuttlesAndReadsTheDistanceAtEveryLeg)
{
    ASSERT_TRUE(start());
    panel::TMain& m = main();
    motion->setResult("ZQGetStatus", bit(1));
    m.CycRadio->click();
    m.Distance->setText("100");
    QTest::mouseClick(m.MoveMinButton, Qt::LeftButton);
    EXPECT_EQ(state.CycleSign, 1);

    // A tick also makes the readout calls, so the legs are filtered out of the full record.
    auto legs = [&] { return rec::callsStartingWith(calls(), "ZQMoveRelative"); };
    motion->setResult("ZQIsStopped", 0);
    m.DisplayTimerTick();  // still moving: no leg
    motion->setResult("ZQIsStopped", 1);
    m.DisplayTimerTick();
    m.Distance->setText("50");
    m.DisplayTimerTick();
    m.DisplayTimerTick();
    EXPECT_EQ(legs(), (std::vector<std::string>{"ZQMoveRelative(0, 1, -100)", "ZQMoveRelative(0, 1, 100)",
                                                "ZQMoveRelative(0, 1, -50)", "ZQMoveRelative(0, 1, 50)"}));

    // A plain relative move leaves the cycle running.
    m.RelRadio->click();
    QTest::mouseClick(m.MovePlusButton, Qt::LeftButton);
    EXPECT_EQ(state.CycleSign, -1);

    // The axis going off ends it at that tick, without a stop test.
    motion->clear();
    // A status of 0 means the axis is no longer on. The tick has to look at this before it asks
    // whether the axis has stopped, or a leg could start on a dead axis.
    motion->setResult("ZQGetStatus", 0);
    m.DisplayTimerTick();
    EXPECT_EQ(state.CycleSign, 0);
    EXPECT_TRUE(rec::callsStartingWith(calls(), "ZQIsStopped").empty());
}

// Each command starts with a cycle running at -1 and must leave it at 0 or untouched. Its library
// call is checked as well, so a command cannot pass by doing nothing.
TEST_F(RecordedPanel, CommandsThatEndACycleAndThoseThatLeaveIt)
{
    setAxes({8});  // Configure Axis opens nothing for it
    ASSERT_TRUE(start());
    panel::TMain& m = main();
    // Replaced so that the web page item opens no browser during the test; true counts as opened.
    m.openUrl = [](const QUrl&) { return true; };
    const struct {
        const char* name;
        std::function<void()> run;
        bool ends;
        std::string call;  // in either library
    } cases[] = {
        {"On", [&] { QTest::mouseClick(m.OnButton, Qt::LeftButton); }, true, "ZQEnableAxis(0, 1, 1)"},
        {"Off", [&] { QTest::mouseClick(m.OffButton, Qt::LeftButton); }, true, "ZQEnableAxis(0, 1, 0)"},
        {"Home", [&] { QTest::mouseClick(m.HomeButton, Qt::LeftButton); }, true, "ZQGoHome(0, 1)"},
        {"Stop", [&] { QTest::mouseClick(m.StopButton, Qt::LeftButton); }, true, "ZQStop(0, 1)"},
        {"Abort", [&] { QTest::mouseClick(m.AbortButton, Qt::LeftButton); }, true, "ZQAbort(0, 1)"},
        {"Zero", [&] { QTest::mouseClick(m.ZeroButton, Qt::LeftButton); }, true, "ZQSetPosition(0, 1, 0)"},
        {"Reset", [&] { m.ResetController->trigger(); }, true, "ZQReset(0, 0)"},
        {"Configure Axis", [&] { m.Config->trigger(); }, true, ""},
        {"ZQDLG Configure Axis", [&] { m.ConfigureAxis->trigger(); }, true, "ZQDLG_ConfigureAxis(\"window\", 0, 1, 2049, \"\")"},
        {"ZQDLG Scaling", [&] { m.Scaling->trigger(); }, true, "ZQDLG_Scaling(\"window\", 0, 1, 0, \"\")"},
        {"axis change", [&] { emit m.AxisList->activated(0); }, true, ""},
        {"ZQDLG Controller Info", [&] { m.ControllerInfo->trigger(); }, false, "ZQDLG_ControllerInfo(\"window\", 0, 0, \"\")"},
        {"About", [&] { closeModalSoon(); m.About->trigger(); }, false, ""},
        {"web page", [&] { m.VisitZentrik->trigger(); }, false, ""},
        {"Move + absolute", [&] { m.AbsRadio->click(); QTest::mouseClick(m.MovePlusButton, Qt::LeftButton); }, false,
         "ZQMoveAbsolute(0, 1, 10)"},
        {"Move - relative", [&] { m.RelRadio->click(); QTest::mouseClick(m.MoveMinButton, Qt::LeftButton); }, false,
         "ZQMoveRelative(0, 1, -10)"},
    };
    // Used by the two move cases, the only ones here that read the distance.
    m.Distance->setText("10");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        motion->clear();
        dialogs->clear();
        state.CycleSign = -1;
        c.run();
        EXPECT_EQ(state.CycleSign, c.ends ? 0 : -1);
        // Joins the records of both libraries, so a command that makes an extra call in either one
        // fails.
        std::vector<std::string> all = calls();
        for (const std::string& s : dialogs->calls())
            all.push_back(s);
        if (c.call.empty())
            EXPECT_TRUE(all.empty());
        else
            EXPECT_EQ(all, std::vector<std::string>{c.call});
    }
    EXPECT_TRUE(prompts.empty());
}

// The hook looks at the timer from inside each dialog call, which shows its state while the dialog
// runs; the loop checks that it is on again after the call.
TEST_F(RecordedPanel, TimerIsOffExactlyWhileALibraryDialogRuns)
{
    ASSERT_TRUE(start());
    panel::TMain& m = main();
    m.Display->start();
    g_display = m.Display;
    g_timerDuringCall.clear();
    dialogs->setCallHook(&noteTimer);
    for (QAction* item : {m.ConfigureAxis, m.ControllerInfo, m.Scaling}) {
        item->trigger();
        EXPECT_TRUE(m.Display->isActive()) << item->objectName().toStdString();
    }
    // Removed before later calls, so that neither the hook nor the pointer outlives this panel.
    dialogs->setCallHook(nullptr);
    g_display = nullptr;
    EXPECT_TRUE(g_timerDuringCall.empty());
    // Three recorded calls show that the dialogs really ran; without this, the empty list above
    // could mean that the hook was never reached.
    EXPECT_EQ(dialogs->calls().size(), 3u);

    // Reset keeps the timer and does not read the configuration again.
    motion->clear();
    m.ResetController->trigger();
    EXPECT_TRUE(m.Display->isActive());
    EXPECT_EQ(calls(), std::vector<std::string>{"ZQReset(0, 0)"});
}

// Starts a new panel for each module type and sees which form Configure Axis opens. The timer must
// be on again and the cycle ended afterwards, even for types that open nothing.
TEST_F(RecordedPanel, ConfigureAxisOpensTheSetupByModuleType)
{
    // 16 is served by the servo setup as well as 18.
    const struct {
        std::int16_t type;
        const char* opens;
        const char* caption;
    } cases[] = {{0, "ServoDialog", "  Axis 1 - RV-C Advanced DC Servo (analog output)"},
                 {18, "ServoDialog", "  Axis 1 - Module type not supported by QUORBIN"},
                 {16, "ServoDialog", "  Axis 1 - RV-D Advanced DC Servo (PWM output)"},
                 {254, "ServoDialog", "  Axis 1 - RV-K Servo"},
                 {255, "StepperDialog", "  Axis 1 - RV-K Stepper"},
                 {7, "StepperDialog", "  Axis 1 - RV-G Stepper w/Encoder"},
                 {8, nullptr, nullptr},
                 {-1, nullptr, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        forms = panel::PanelForms{};
        // Set before start(), which reads the module types into the panel.
        setAxes({c.type});
        ASSERT_TRUE(start());
        panel::TMain& m = main();
        m.Display->start();
        state.CycleSign = 1;
        QString opened, caption;
        // Starts as true, so if the probe never ran, the expectation that the timer was off would
        // fail.
        bool timerDuring = true;
        // Has to be scheduled before the trigger, since a modal form does not return until it is
        // closed. The probe gets null when no form is open, and opened then stays empty.
        closeModalSoon([&](QWidget* modal) {
            timerDuring = m.Display->isActive();
            if (modal) {
                opened = modal->objectName();
                caption = modal->findChild<QLabel*>("Axis")->text();
            }
        });
        m.Config->trigger();
        QCoreApplication::processEvents();  // lets the probe run when nothing opened
        EXPECT_EQ(opened, c.opens ? c.opens : "");
        if (c.opens) {
            EXPECT_FALSE(timerDuring);
            EXPECT_EQ(caption, c.caption);
        }
        EXPECT_TRUE(m.Display->isActive());
        EXPECT_EQ(state.CycleSign, 0);
        EXPECT_TRUE(prompts.empty());
    }
}

// The lambda captures answer by reference, so the same replacement first reports success and later
// failure. Only the failure may bring up a prompt.
TEST_F(RecordedPanel, WebPageOpensTheConfiguredAddressOrShowsTheNotice)
{
    ASSERT_TRUE(start());
    QUrl asked;
    bool answer = true;
    main().openUrl = [&](const QUrl& url) {
        asked = url;
        return answer;
    };
    main().VisitZentrik->trigger();
    EXPECT_EQ(asked, QUrl(QStringLiteral(ZQ_WEB_PAGE)));
    EXPECT_TRUE(asked.toString().endsWith("zqapi.html"));
    EXPECT_TRUE(prompts.empty());

    answer = false;
    main().VisitZentrik->trigger();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].caption, "Error");
    EXPECT_EQ(prompts[0].text, "Error: No Web Browser is configured as the default browser");
}

// Sets up a running cycle without a button: the axis is on and stopped, the next direction is -1,
// and the distance cannot be converted. Each tick therefore tries a leg and fails.
TEST_F(RecordedPanel, AFailedLegIsReportedOnceAndNeverStacked)
{
    ASSERT_TRUE(start());
    panel::TMain& m = main();
    motion->setResult("ZQGetStatus", bit(1));
    motion->setResult("ZQIsStopped", 1);
    state.CycleSign = -1;
    m.Distance->setText("abc");

    int movesWhileOpen = 0;
    // Runs while the report is open. The ticks and the event processing give a second report every
    // chance to appear; the single prompt counted below shows that none did.
    onPrompt = [&](const panel::Prompt&) {
        // Ticks go on while the report is shown; none may stack a second one.
        for (int i = 0; i < 3; ++i)
            m.DisplayTimerTick();
        QCoreApplication::processEvents();
        movesWhileOpen += int(rec::callsStartingWith(calls(), "ZQMoveRelative").size());
    };
    m.DisplayTimerTick();
    EXPECT_TRUE(prompts.empty());  // shown from the event loop, after the tick
    QCoreApplication::processEvents();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].text, "'abc' is not a valid floating point value.");
    EXPECT_EQ(prompts[0].caption, "Ostrel ZQAPI 32-bit Sample");
    EXPECT_EQ(movesWhileOpen, 0);
    // A failed leg does not turn the direction round, so the cycle can resume where it stood once
    // the distance is corrected.
    EXPECT_EQ(state.CycleSign, -1);
    // The readouts were refreshed in the failing tick.
    EXPECT_EQ(rec::callsStartingWith(calls(), "ZQGetPositionEx").size(), 4u);

    // Once dismissed, the same text is not reported again, so the operator
    // can correct it; another bad text is reported, a good one runs the leg.
    onPrompt = nullptr;
    for (int i = 0; i < 3; ++i)
        m.DisplayTimerTick();
    QCoreApplication::processEvents();
    EXPECT_EQ(prompts.size(), 1u);
    // Two ticks for each text, but one report each: with the first "abc" that makes three prompts
    // in all, not five.
    for (const char* text : {"", "1e"}) {
        m.Distance->setText(text);
        m.DisplayTimerTick();
        m.DisplayTimerTick();
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(prompts.size(), 3u);
    EXPECT_EQ(prompts[1].text, "'' is not a valid floating point value.");
    EXPECT_EQ(prompts[2].text, "'1e' is not a valid floating point value.");
    EXPECT_TRUE(rec::callsStartingWith(calls(), "ZQMoveRelative").empty());

    m.Distance->setText("30");
    motion->clear();
    // The kept direction of -1 gives the leg -30 and then turns to 1. This success also clears the
    // memory of the last bad text, which the end of the test relies on.
    m.DisplayTimerTick();
    EXPECT_EQ(rec::callsStartingWith(calls(), "ZQMoveRelative"), std::vector<std::string>{"ZQMoveRelative(0, 1, -30)"});
    EXPECT_EQ(state.CycleSign, 1);

    // After a good leg the same bad text is news again.
    m.Distance->setText("abc");
    m.DisplayTimerTick();
    QCoreApplication::processEvents();
    EXPECT_EQ(prompts.size(), 4u);
}

// The trace and tuning exports loaded, the Tune window never opened: the
// panel calls exactly what it calls without them, and none of them.
TEST_F(RecordedPanel, TheTuningExtensionCostsNoCallUntilTheWindowOpens)
{
    // Runs the same start, ticks, move and reset with or without the extension. Forms, trace table
    // and recorder are renewed first, so the second session inherits nothing that could change its
    // calls.
    auto session = [this](bool extension) {
        forms = panel::PanelForms{};
        state.trace = ZqTraceApi{};
        if (extension) {
            EXPECT_TRUE(zq::loadTraceExtension(state.trace, rec::motionStandInPath()));
            EXPECT_TRUE(state.trace.tuning());
        }
        motion->reset();
        setAxes({0, 1, 2, 7});
        EXPECT_TRUE(start());
        panel::TMain& m = main();
        m.DisplayTimerTick();
        m.RelRadio->click();
        m.Distance->setText("100");
        QTest::mouseClick(m.MovePlusButton, Qt::LeftButton);
        m.DisplayTimerTick();
        m.ResetController->trigger();
        return calls();
    };
    // The declarators are evaluated from left to right, so the session without the extension runs
    // first.
    const std::vector<std::string> without = session(false), with = session(true);
    EXPECT_EQ(with, without);
    for (const std::string& call : with)
        EXPECT_EQ(call.rfind("ZQX_", 0), std::string::npos) << call;
    // Guards against two empty records, which would be equal without proving anything.
    EXPECT_GT(with.size(), 3u);
}
