// Start-up, the refusals and shutdown against the recording stand-ins.
#include <QComboBox>
#include <QTimer>

#include "panel_fixture.h"

using namespace panel_test;

// Start-up runs against recorders, so the exact calls and their order are the expectation: one
// more or one fewer call to either library fails the test.
TEST_F(RecordedPanel, StartOpensControllerZeroListsTheAxesAndStartsTheTimer)
{
    motion->setResult("ZQOpen", 0);  // 0 counts as open
    std::vector<std::int16_t> twelve(12, 0);
    setAxes(twelve);
    int status = -99;
    ASSERT_TRUE(panel::createForms(state, forms, status));

    // The recorder writes a pointer argument as &, so the second entry fixes the handle passed and
    // not an address.
    EXPECT_EQ(motion->calls(), (std::vector<std::string>{"ZQOpen(0, 2, \"\")", "ZQGetConfiguration(0, &)"}));
    EXPECT_EQ(dialogs->calls(), std::vector<std::string>{"ZQDLG_Initialize()"});
    EXPECT_EQ(main().windowTitle(), "ZQAPI 32-bit Ostrel Example");
    EXPECT_EQ(panel::applicationTitle(), "Ostrel ZQAPI 32-bit Sample");
    EXPECT_TRUE(main().Display->isActive());
    EXPECT_EQ(main().Display->interval(), 100);
    EXPECT_TRUE(prompts.empty());
    EXPECT_TRUE(forms.AboutBox && forms.ServoDialog && forms.StepperDialog);

    QComboBox* list = main().AxisList;
    ASSERT_EQ(list->count(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(list->itemText(i), QString::number(i + 1));
    EXPECT_EQ(list->currentText(), "1");
    EXPECT_EQ(state.SelectedAxis, 1);

    // Made non-zero first, so that the 0 below proves that choosing another axis ends a cycle.
    state.CycleSign = 1;
    // Row 9 is axis 10. The signal is emitted by hand because a change of index from code does not
    // send it.
    list->setCurrentIndex(9);
    emit list->activated(9);
    EXPECT_EQ(state.SelectedAxis, 10);
    EXPECT_EQ(state.CycleSign, 0);

    // Drops the start-up calls, leaving only what destroying the forms adds. Handle 0 is a valid
    // handle and has to be closed like any other.
    motion->clear();
    forms = panel::PanelForms{};
    EXPECT_EQ(motion->calls(), std::vector<std::string>{"ZQClose(0)"});
}

TEST_F(RecordedPanel, RefusalsShowTheirNoticeCloseTheHandleAndGiveTheExitStatus)
{
    // One refusal: what the library answers, then the exit status, the notice and the calls that
    // must follow from it.
    struct Case {
        int openResult;
        std::int16_t axisCount;
        int status;
        const char* notice;
        std::vector<std::string> motionCalls;
        bool dialogLibraryInitialised;
    };
    // A negative open result is itself the exit status and stops start-up before the dialog
    // library is initialised. An axis count of 0 or below gives status 0, after that library has
    // been initialised. In each case the value ZQOpen returned is handed to ZQClose.
    const Case cases[] = {
        {-3, 4, -3, "Error opening motion controller at ID #0", {"ZQOpen(0, 2, \"\")", "ZQClose(-3)"}, false},
        {5, 0, 0, "This application requires at least one installed motor module",
         {"ZQOpen(0, 2, \"\")", "ZQGetConfiguration(5, &)", "ZQClose(5)"}, true},
        {5, -2, 0, "This application requires at least one installed motor module",
         {"ZQOpen(0, 2, \"\")", "ZQGetConfiguration(5, &)", "ZQClose(5)"}, true},
    };
    for (const Case& c : cases) {
        // Gives each case its own number in a failure message: -3 and 4 make -296, 5 and 0 make
        // 500, 5 and -2 make 498.
        SCOPED_TRACE(c.openResult * 100 + c.axisCount);
        // The recorders and the prompts carry over from case to case, so all three are emptied
        // before the next answers are set.
        motion->reset();
        dialogs->reset();
        prompts.clear();
        motion->setResult("ZQOpen", c.openResult);
        ConfigurationRecord config{};
        config.AxisCount = c.axisCount;
        motion->setConfiguration(config);

        panel::PanelForms refused;
        // A value no case expects, so a createForms that left the status unwritten would be
        // noticed.
        int status = 12345;
        EXPECT_FALSE(panel::createForms(state, refused, status));
        EXPECT_EQ(status, c.status);
        EXPECT_FALSE(refused.Main || refused.AboutBox || refused.ServoDialog || refused.StepperDialog);
        ASSERT_EQ(prompts.size(), 1u);
        EXPECT_EQ(prompts[0].caption, "Error");
        EXPECT_EQ(prompts[0].text, c.notice);
        EXPECT_EQ(prompts[0].icon, QMessageBox::Critical);
        EXPECT_EQ(motion->calls(), c.motionCalls);
        // Any recorded call counts as initialised; the first case expects none at all.
        EXPECT_EQ(!dialogs->calls().empty(), c.dialogLibraryInitialised);
    }
}

TEST_F(RecordedPanel, ExitClosesTheMainWindowAndTheController)
{
    motion->setResult("ZQOpen", 3);
    ASSERT_TRUE(start());
    main().show();
    main().Exit->trigger();
    EXPECT_FALSE(main().isVisible());
    forms = panel::PanelForms{};
    // Closing the window and destroying the forms together close the handle exactly once.
    EXPECT_EQ(calls(), std::vector<std::string>{"ZQClose(3)"});
}

TEST_F(RecordedPanel, ComponentsCarryTheirNamesCaptionsAndGeometry)
{
    ASSERT_TRUE(start());
    panel::TMain& m = main();
    EXPECT_EQ(m.centralWidget()->size(), QSize(409, 285));
    EXPECT_FALSE(m.windowFlags() & Qt::WindowMaximizeButtonHint);
    // A width of -1 leaves the size unchecked and a null text leaves the text unchecked; the
    // position is compared in every entry.
    struct Expect {
        const char* name;
        QRect geometry;
        const char* text;
    };
    const Expect expected[] = {
        {"OnButton", {248, 156, 73, 25}, "O&n"},        {"OffButton", {328, 156, 73, 25}, "O&ff"},
        {"MovePlusButton", {248, 188, 73, 25}, "&Move +"}, {"MoveMinButton", {328, 188, 73, 25}, "Mo&ve -"},
        {"StopButton", {248, 220, 73, 25}, "Sto&p"},    {"AbortButton", {328, 220, 73, 25}, "&Abort"},
        {"HomeButton", {248, 252, 73, 25}, "&Home"},    {"ZeroButton", {328, 252, 73, 25}, "&Zero"},
        {"ActualPos", {120, 16, 105, 25}, "0"},         {"FollowError", {120, 112, 105, 25}, "0"},
        {"Distance", {128, 164, 105, 26}, "0"},         {"AxisList", {128, 240, 105, 24}, nullptr},
        {"MovePanel", {8, 156, 233, 65}, nullptr},      {"AxisPanel", {8, 228, 233, 49}, nullptr},
        {"GroupBox2", {248, 4, 73, 145}, nullptr},      {"OnLed", {51, 24, 10, 10}, nullptr},
        {"PhaseLed", {51, 120, 10, 10}, nullptr},       {"Label5", {16, 20, -1, -1}, "Actual Position"},
        {"Label16", {31, 244, -1, -1}, "Axis Number"},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.name);
        auto* w = m.findChild<QWidget*>(e.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->pos(), e.geometry.topLeft());
        // The labels are listed without a size, so only their top left corner is pinned.
        if (e.geometry.width() > 0) {
            EXPECT_EQ(w->size(), e.geometry.size());
        }
        if (e.text) {
            // Read as a Qt property, so the same line serves labels, buttons and edits without a
            // cast to each class.
            EXPECT_EQ(w->property("text").toString(), e.text);
        }
    }
    EXPECT_TRUE(m.RelRadio->isChecked());
    EXPECT_EQ(m.ActualPos->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    // Given in pixels, so the expected size does not depend on the screen's resolution.
    EXPECT_EQ(m.ActualPos->font().pixelSize(), 19);
    const char* menuItems[][2] = {{"Config", "&Configure Axis..."},         {"ResetController", "&Reset Controller"},
                                  {"ConfigureAxis", "ZQDLG Configure Axis..."}, {"ControllerInfo", "ZQDLG Controller Info..."},
                                  {"Scaling", "ZQDLG Scaling..."},          {"Exit", "E&xit"},
                                  {"VisitZentrik", "Visit Zentrik on the &Web..."}, {"About", "A&bout..."}};
    for (auto& item : menuItems) {
        auto* action = m.findChild<QAction*>(item[0]);
        ASSERT_NE(action, nullptr) << item[0];
        EXPECT_EQ(action->text(), item[1]);
        // The items are reached by the & letters in their captions alone; a shortcut added to one
        // of them fails here.
        EXPECT_TRUE(action->shortcut().isEmpty());
    }
}
