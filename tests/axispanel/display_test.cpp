// The Display tick: its calls, readouts, lamps and button rules.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "lamp.h"
#include "number_text.h"
#include "panel_fixture.h"

using namespace panel_test;

namespace {
// The recorded calls of one tick with handle 7 and axis 2 while no cycle runs. An & stands where a
// pointer was passed. Selectors 1 and 7 occur twice: first among the nine lamp selectors, then
// after the phase read, as the pair the button rules depend on.
const std::vector<std::string> TickCalls = {
    "ZQGetPositionEx(7, 2, &)",  "ZQGetOptimalEx(7, 2, &)",   "ZQGetTargetEx(7, 2, &)",   "ZQGetFollowingError(7, 2, &)",
    "ZQGetStatus(7, 2)",         "ZQDecodeStatus(7, 2, 1)",   "ZQDecodeStatus(7, 2, 3)",  "ZQDecodeStatus(7, 2, 4)",
    "ZQDecodeStatus(7, 2, 23)",  "ZQDecodeStatus(7, 2, 22)",  "ZQDecodeStatus(7, 2, 7)",  "ZQDecodeStatus(7, 2, 15)",
    "ZQDecodeStatus(7, 2, 17)",  "ZQDecodeStatus(7, 2, 13)",  "ZQGetServoOutputPhase(7, 2, &)",
    "ZQDecodeStatus(7, 2, 1)",   "ZQDecodeStatus(7, 2, 7)",
};

// Paint events that reach the watched widgets.
struct PaintCounter : QObject {
    // One total for all the widgets that share this filter.
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        // Returning false lets the event go on to the widget, so counting does not change what is
        // painted.
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};
}  // namespace

// Runs three ticks: no cycle, a cycle still moving, and a cycle that has stopped. The log is
// cleared between them, so each comparison sees one tick only.
TEST_F(RecordedPanel, TickMakesItsSeventeenCallsInOrderAndTheLegOnlyWhileACycleRuns)
{
    // Must be set before start(), where the controller is opened; the 7 then appears as the first
    // argument of the later calls.
    motion->setResult("ZQOpen", 7);
    ASSERT_TRUE(start());
    main().AxisList->setCurrentIndex(1);
    // setCurrentIndex alone does not emit activated, which Qt keeps for a choice by the user, so
    // the test emits it. Index 1 is axis 2.
    emit main().AxisList->activated(1);
    motion->setResult("ZQGetStatus", 2);  // selector 1: on

    main().DisplayTimerTick();
    EXPECT_EQ(calls(), TickCalls);

    motion->clear();
    state.CycleSign = 1;
    // Still moving: the tick asks once more and sends no move.
    motion->setResult("ZQIsStopped", 0);
    main().DisplayTimerTick();
    std::vector<std::string> moving = TickCalls;
    moving.push_back("ZQIsStopped(7, 2, 0)");
    EXPECT_EQ(calls(), moving);

    motion->clear();
    main().Distance->setText("100");
    motion->setResult("ZQIsStopped", 1);
    main().DisplayTimerTick();
    std::vector<std::string> leg = moving;
    leg.push_back("ZQMoveRelative(7, 2, 100)");
    EXPECT_EQ(calls(), leg);
    // The leg went out as 100 under sign 1, and the same tick then turned the sign round.
    EXPECT_EQ(state.CycleSign, -1);
}

TEST_F(RecordedPanel, ReadoutsRoundHalfAwayFromZero)
{
    ASSERT_TRUE(start());
    // 2.5 and -2.5 are exact ties, which rounding to even would show as 2 and -2. -0.4 must lose
    // its minus sign along with its fraction.
    const struct {
        double value;
        const char* shown;
    } cases[] = {{-2.4, "-2"}, {7.6, "8"}, {2.5, "3"}, {-2.5, "-3"}, {-0.4, "0"}, {1234567.0, "1234567"}, {0.0, "0"}};
    for (const auto& c : cases) {
        motion->setOut("ZQGetPositionEx", c.value);
        // Offset and negated values make a readout wired to the wrong call show the wrong number.
        motion->setOut("ZQGetOptimalEx", c.value + 10);
        motion->setOut("ZQGetTargetEx", -c.value);
        motion->setOut("ZQGetFollowingError", c.value);
        main().DisplayTimerTick();
        EXPECT_EQ(main().ActualPos->text(), c.shown) << c.value;
        EXPECT_EQ(main().FollowError->text(), c.shown) << c.value;
        EXPECT_EQ(main().OptimalPos->text(), panel::formatWhole(c.value + 10));
        EXPECT_EQ(main().TargetPos->text(), panel::formatWhole(-c.value));
    }
}

TEST_F(RecordedPanel, LampsLightOnlyForADecodeOfExactlyOne)
{
    ASSERT_TRUE(start());
    panel::TMain& m = main();
    const struct {
        panel::Lamp* lamp;
        int selector;
        QColor lit;
    } lamps[] = {{m.OnLed, 1, Qt::green},      {m.TrajLed, 3, Qt::green}, {m.DirLed, 4, Qt::yellow},
                 {m.HomeLed, 23, Qt::yellow},  {m.IndexLed, 22, Qt::yellow}, {m.ErrorLed, 7, Qt::red},
                 {m.PLimLed, 15, Qt::red},     {m.MLimLed, 17, Qt::red},  {m.AmpLed, 13, Qt::red}};
    const QColor grey(128, 128, 128);
    for (const auto& l : lamps) {
        // A single status bit is set, for example 8 for selector 3, so exactly one of the nine
        // lamps may be lit.
        motion->setResult("ZQGetStatus", bit(l.selector));
        m.DisplayTimerTick();
        // Checking every lamp each round also catches one that stays lit from the round before.
        for (const auto& other : lamps)
            EXPECT_EQ(other.lamp->color(), other.lamp == l.lamp ? l.lit : grey) << l.selector << " " << other.selector;
        EXPECT_EQ(m.PhaseLed->color(), grey);
    }

    motion->setResult("ZQGetStatus", bit(3));
    // The status has bit 3 set but the decode answers 2, so a lamp that merely tested for non-zero
    // would light here.
    motion->setDecode(3, 2);
    m.DisplayTimerTick();
    EXPECT_EQ(m.TrajLed->color(), grey);
    motion->setDecode(3, -1);

    // The first element fixes the pair type for the bare braces after it. Only a phase of exactly
    // 1 gives red.
    for (auto [phase, colour] : {std::pair{1.0, QColor(Qt::red)}, {2.0, grey}, {-1.0, grey}, {0.0, grey}}) {
        motion->setOut("ZQGetServoOutputPhase", phase);
        m.DisplayTimerTick();
        EXPECT_EQ(m.PhaseLed->color(), colour) << phase;
    }
}

TEST_F(RecordedPanel, ButtonRulesFollowOnAndError)
{
    ASSERT_TRUE(start());
    panel::TMain& m = main();
    // Off needs only the on bit, while the motion buttons also need the error bit clear: status
    // 130 (2 + 128) keeps Off enabled and disables the other five.
    const struct {
        int status;
        bool off;
        bool motion;
    } cases[] = {{bit(1), true, true}, {bit(1) | bit(7), true, false}, {0, false, false}, {bit(7), false, false}};
    for (const auto& c : cases) {
        motion->setResult("ZQGetStatus", c.status);
        m.DisplayTimerTick();
        EXPECT_EQ(m.OffButton->isEnabled(), c.off) << c.status;
        for (QPushButton* b : {m.MoveMinButton, m.MovePlusButton, m.HomeButton, m.StopButton, m.AbortButton})
            EXPECT_EQ(b->isEnabled(), c.motion) << c.status << " " << b->objectName().toStdString();
        EXPECT_TRUE(m.OnButton->isEnabled());
        EXPECT_TRUE(m.ZeroButton->isEnabled());
    }
    // A decode of 2 for "on" is not on.
    motion->setResult("ZQGetStatus", bit(1));
    motion->setDecode(1, 2);
    m.DisplayTimerTick();
    EXPECT_FALSE(m.OffButton->isEnabled());
}

TEST_F(RecordedPanel, TickRepaintsOnlyWhatChanged)
{
    ASSERT_TRUE(start());
    panel::TMain& m = main();
    // A hidden widget gets no paint events, so without this the zero below would prove nothing.
    m.show();
    motion->setOut("ZQGetPositionEx", 5);
    motion->setResult("ZQGetStatus", bit(1));
    m.DisplayTimerTick();
    // Delivers the paints still pending from showing the form and from the first tick before
    // counting starts.
    QCoreApplication::processEvents();

    PaintCounter counter;
    for (QWidget* w : std::initializer_list<QWidget*>{m.ActualPos, m.OptimalPos, m.OnLed, m.ErrorLed, m.OffButton})
        w->installEventFilter(&counter);
    m.DisplayTimerTick();
    m.DisplayTimerTick();
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);

    // The counter-check: a changed value must reach the filter. The number of paints is left open
    // because Qt may merge or split updates.
    motion->setOut("ZQGetPositionEx", 6);
    m.DisplayTimerTick();
    QCoreApplication::processEvents();
    EXPECT_GT(counter.paints, 0);
    EXPECT_EQ(m.ActualPos->text(), "6");
}
