// The panel against the simulated controller on its manual clock: the
// display, a cycle, and the setup dialogs' write-back.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <gtest/gtest.h>

#include "library_loader.h"

#include "lamp.h"
#include "program_start.h"
#include "prompt.h"
#include "zqsim_control.h"

namespace {

// Looks a simulator control function up by its exported name and casts it to F. The cast is
// unchecked, so F has to be the type declared for that very name; callers assert the pointer
// before they use it.
template <typename F>
F hook(const char* name)
{
    return reinterpret_cast<F>(zq::findSymbol(zq::motionLibraryPath(), name));
}

// Time stands still between calls: the simulator runs on its manual clock and the panel's own
// timer is stopped, so a test moves both through tick() and reads the result from the widgets.
class SimulatedPanel : public testing::Test {
protected:
    // A failed ASSERT leaves SetUp at once; googletest then skips the test body but still runs
    // TearDown, which copes with forms that were never created.
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(zq::loadMotionLibrary(state.api, zq::Binding::ByName, error)) << error;
        ASSERT_TRUE(zq::loadDialogLibrary(state.dlg, zq::Binding::ByName, error)) << error;
        auto useManual = hook<ZQSIM_UseManualClock_t>("ZQSIM_UseManualClock");
        auto reload = hook<ZQSIM_Reload_t>("ZQSIM_Reload");
        advance = hook<ZQSIM_AdvanceClock_t>("ZQSIM_AdvanceClock");
        ASSERT_TRUE(useManual && reload && advance);
        useManual(1);
        ASSERT_EQ(reload(), 0);
        // Installed before createForms so that a notice raised during start-up is collected too.
        // The lambda holds this fixture's address and must not outlive it.
        panel::setPromptHandler([this](const panel::Prompt& p) { prompts.push_back(p.text); });
        int status = 0;
        ASSERT_TRUE(panel::createForms(state, forms, status));
        // From here on the display refreshes only when a test calls DisplayTimerTick, even if a
        // test lets the event loop run.
        main().Display->stop();
    }
    void TearDown() override
    {
        // The forms go first, while the handler still stands, so a prompt raised on closing still
        // has somewhere to go.
        forms = panel::PanelForms{};
        panel::setPromptHandler({});
    }

    panel::TMain& main() { return *forms.Main; }
    // Axes count from 1 and list rows from 0, so axis 2 is row 1. Setting the index from code does
    // not emit activated in Qt, hence the emit by hand.
    void selectAxis(int axis)
    {
        main().AxisList->setCurrentIndex(axis - 1);
        emit main().AxisList->activated(axis - 1);
    }
    // One period of the Display timer.
    void tick()
    {
        // The clock moves before the refresh; the other way round the widgets would show the state
        // of one period earlier.
        advance(100);
        main().DisplayTimerTick();
    }
    // The target positions shown over n ticks, repeats folded.
    std::vector<std::string> targetsOver(int n)
    {
        // Folds neighbours only: -100, -100, 0, -100 gives -100, 0, -100, so a return to an
        // earlier position still counts as a new entry.
        std::vector<std::string> seen;
        for (int i = 0; i < n; ++i) {
            tick();
            if (seen.empty() || seen.back() != main().TargetPos->text().toStdString())
                seen.push_back(main().TargetPos->text().toStdString());
        }
        return seen;
    }

    panel::PanelState state;
    panel::PanelForms forms;
    ZQSIM_AdvanceClock_t advance = nullptr;
    std::vector<QString> prompts;
};

}  // namespace

TEST_F(SimulatedPanel, SwitchingOnLightsTheLampAndEnablesTheMotionButtons)
{
    panel::TMain& m = main();
    // One refresh with the clock standing still, to bring the lamps and buttons to the state of an
    // axis that is switched off.
    m.DisplayTimerTick();
    EXPECT_EQ(m.OnLed->color(), QColor(128, 128, 128));
    EXPECT_FALSE(m.MovePlusButton->isEnabled());
    EXPECT_FALSE(m.OffButton->isEnabled());

    QTest::mouseClick(m.OnButton, Qt::LeftButton);
    tick();
    EXPECT_EQ(m.OnLed->color(), QColor(0, 255, 0));
    EXPECT_EQ(m.TrajLed->color(), QColor(0, 255, 0));
    EXPECT_TRUE(m.MovePlusButton->isEnabled());
    EXPECT_TRUE(m.OffButton->isEnabled());

    // Move - negates the entry, so 250 in absolute mode becomes the target -250.
    m.AbsRadio->click();
    m.Distance->setText("250");
    QTest::mouseClick(m.MoveMinButton, Qt::LeftButton);
    tick();
    EXPECT_EQ(m.TargetPos->text(), "-250");
    EXPECT_EQ(m.DirLed->color(), QColor(255, 255, 0));
    // Ten seconds of simulated time, for the servo to settle exactly on its target before the two
    // are compared.
    for (int i = 0; i < 100; ++i)
        tick();
    EXPECT_EQ(m.ActualPos->text(), "-250");
    EXPECT_TRUE(prompts.empty());
}

TEST_F(SimulatedPanel, CycleShuttlesAndFollowsTheDistanceUntilStopped)
{
    selectAxis(2);  // a stepper: it follows its profile exactly
    panel::TMain& m = main();
    QTest::mouseClick(m.OnButton, Qt::LeftButton);
    tick();
    m.CycRadio->click();
    m.Distance->setText("100");
    QTest::mouseClick(m.MoveMinButton, Qt::LeftButton);

    // Twelve ticks give at least five different targets in a row; cutting to five keeps the test
    // independent of how many ticks a leg takes.
    std::vector<std::string> legs = targetsOver(12);
    ASSERT_GE(legs.size(), 5u);
    legs.resize(5);
    EXPECT_EQ(legs, (std::vector<std::string>{"-100", "0", "-100", "0", "-100"}));
    EXPECT_EQ(m.ActualPos->text(), m.TargetPos->text());

    // Shortened while the axis heads for -100: the legs become +50 and -50.
    while (m.TargetPos->text() != "-100")
        tick();
    m.Distance->setText("50");
    std::vector<std::string> shortened = targetsOver(12);
    ASSERT_GE(shortened.size(), 4u);
    shortened.resize(4);
    // The legs start from the -100 already under way: -100 + 50 = -50, then -50 - 50 = -100. The
    // new distance is taken up without another click on a move button.
    EXPECT_EQ(shortened, (std::vector<std::string>{"-100", "-50", "-100", "-50"}));

    // Stop ends the cycle: once stopped, the axis stays put.
    QTest::mouseClick(m.StopButton, Qt::LeftButton);
    // Checked before the next tick: the click itself ends the cycle, not the refresh after it.
    EXPECT_EQ(state.CycleSign, 0);
    tick();
    tick();
    const std::string stoppedAt = m.TargetPos->text().toStdString();
    // Ten more ticks fold to a single entry, so neither a rest of the deceleration nor a new leg
    // moved the target.
    EXPECT_EQ(targetsOver(10), std::vector<std::string>{stoppedAt});
    EXPECT_TRUE(prompts.empty());
}

TEST_F(SimulatedPanel, AmplifierFaultSwitchesTheAxisOffAndTheButtonsFollow)
{
    auto fault = hook<ZQSIM_InjectAmplifierFault_t>("ZQSIM_InjectAmplifierFault");
    ASSERT_TRUE(fault);
    panel::TMain& m = main();
    QTest::mouseClick(m.OnButton, Qt::LeftButton);
    tick();
    ASSERT_TRUE(m.AbortButton->isEnabled());
    // Set by hand to look like a running cycle, so the 0 expected below shows that the refresh
    // after the fault ended it.
    state.CycleSign = 1;
    // The last argument raises the fault with 1 and withdraws it with 0, as at the end of the
    // test.
    fault(0, 1, 1);
    tick();
    EXPECT_EQ(m.AmpLed->color(), QColor(255, 0, 0));
    EXPECT_EQ(m.OnLed->color(), QColor(128, 128, 128));
    EXPECT_FALSE(m.AbortButton->isEnabled());
    EXPECT_FALSE(m.OffButton->isEnabled());
    EXPECT_EQ(state.CycleSign, 0);
    fault(0, 1, 0);
}

TEST_F(SimulatedPanel, SetupDialogsWriteBackEveryUnusedByteUntouched)
{
    panel::TMain& m = main();
    const std::int16_t h = state.ControllerHandle;
    for (int axis : {1, 2}) {
        SCOPED_TRACE(axis);
        selectAxis(axis);
        MotionConfig motionBefore{};
        FilterConfig filterBefore{};
        state.api.ZQGetMotionConfig(h, state.axis(), &motionBefore);
        state.api.ZQGetFilterConfig(h, state.axis(), &filterBefore);

        // Axis 1 is a servo, axis 2 a stepper; each opens its own setup.
        QString opened;
        // Queued before the trigger because the trigger does not return while the modal dialog is
        // open; the lambda runs inside the dialog's own event loop and closes it with OK.
        QTimer::singleShot(0, [&] {
            auto* dialog = static_cast<panel::SetupDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            opened = dialog->objectName();
            dialog->findChild<QLineEdit*>("AccEdit")->setText("1234567");
            QTest::mouseClick(dialog->OKBtn, Qt::LeftButton);
        });
        m.Config->trigger();
        EXPECT_EQ(opened, axis == 1 ? "ServoDialog" : "StepperDialog");

        MotionConfig motionAfter{};
        FilterConfig filterAfter{};
        state.api.ZQGetMotionConfig(h, state.axis(), &motionAfter);
        state.api.ZQGetFilterConfig(h, state.axis(), &filterAfter);
        EXPECT_EQ(motionAfter.Acceleration, 1234567);
        // With the one edited field put back, the whole records must match. memcmp also covers
        // bytes that no named field shows, which a comparison field by field would miss.
        motionAfter.Acceleration = motionBefore.Acceleration;
        EXPECT_EQ(std::memcmp(&motionAfter, &motionBefore, sizeof motionBefore), 0);
        EXPECT_EQ(std::memcmp(&filterAfter, &filterBefore, sizeof filterBefore), 0);
    }
    EXPECT_TRUE(prompts.empty());
}
