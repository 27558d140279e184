// Jogging, the refresh tick, the axis buttons and point storage against the
// recording stand-ins: the exact calls are the behaviour.
#include "jog_control.h"
#include "joystick_service.h"
#include "main_dialog_fixture.h"
#include "point_storage.h"

using namespace stickjog;
using namespace stickjog_test;
using Calls = std::vector<std::string>;

// The reading less Zero is the deflection, and the dead band then comes off its size, so counts
// grow from 0 at the band's edge instead of jumping. 40000 - 32768 = 7232, less 2048, is 5184;
// 30000 lies 2768 below Zero and gives -720. The edge itself is inside the band: 34816 is exactly
// 2048 away and gives 0, while 34817 gives 1. A Flip of 7 negates just as 1 does.
TEST(JogMath, JoystickToCounts)
{
    struct Case {
        unsigned reading;
        std::int32_t zero;
        std::int16_t band;
        std::int32_t flip;
        double counts;
    };
    const Case cases[] = {
        {40000, 32768, 2048, 0, 5184},  {34000, 32768, 2048, 0, 0},    {30000, 32768, 2048, 0, -720},
        {40000, 32768, 2048, 1, -5184}, {30000, 32768, 2048, 7, 720},  {34816, 32768, 2048, 0, 0},
        {34817, 32768, 2048, 0, 1},     {30720, 32768, 2048, 0, 0},    {30719, 32768, 2048, 0, -1},
        {0, -2147483647 - 1, 0, 0, -2147483648.0},  // wraps as 32-bit arithmetic does, without overflow
        {65535, 0, 0, 0, 65535},
    };
    for (const Case& c : cases) {
        AxisSettings a;
        a.Zero = c.zero;
        a.DeadBand = c.band;
        a.Flip = c.flip;
        EXPECT_EQ(JoystickToCounts(c.reading, a), c.counts) << c.reading << " " << c.zero;
    }
}

// The divisor is the travel left outside the dead band, so a deflection of Range reaches the given
// speed: 500000 / (32768 - 2048). A divisor of 0 (2048 - 2048) or below (0 - 2048) gives scale 0,
// which keeps the axis still instead of dividing by zero or reversing it.
TEST(JogMath, JogScaleWithoutAPositiveDivisorIsZero)
{
    AxisSettings a;
    a.Range = 32768;
    a.DeadBand = 2048;
    EXPECT_DOUBLE_EQ(JogScale(500000, a), 500000.0 / 30720);
    a.Range = 2048;
    EXPECT_EQ(JogScale(500000, a), 0.0);
    a.Range = 0;
    EXPECT_EQ(JogScale(500000, a), 0.0);
    // The sign is judged after the wrap: -2147483648 - 1 becomes 2147483647, and 2147483647.0 over
    // that is 1.
    a.Range = -2147483647 - 1;  // Range - DeadBand wraps to a large positive number
    a.DeadBand = 1;
    EXPECT_DOUBLE_EQ(JogScale(2147483647.0, a), 1.0);
}

// Ties go to the even neighbour, so 2.5 and 3.5 become 2 and 4, and a negative value that rounds
// to zero keeps its sign. 1e40 needs 41 digits, so the text must not be held to a length that
// suits ordinary readings.
TEST(JogMath, WholeNumberTextIsPrintfsAndNeverCut)
{
    EXPECT_EQ(WholeNumberText(2.5), "2");
    EXPECT_EQ(WholeNumberText(3.5), "4");
    EXPECT_EQ(WholeNumberText(-0.4), "-0");
    EXPECT_EQ(WholeNumberText(1e40).size(), 41u);
}

// Surrounding blanks are accepted and the largest 32-bit value survives. Overflow, a minus sign,
// trailing letters and empty text give 0, so an unreadable index means the first point and not an
// error.
TEST(PointIndex, ReadAsUnsigned32)
{
    EXPECT_EQ(ReadIndexText("17"), 17u);
    EXPECT_EQ(ReadIndexText(" 4294967295 "), 4294967295u);
    EXPECT_EQ(ReadIndexText("4294967296"), 0u);
    EXPECT_EQ(ReadIndexText("-1"), 0u);
    EXPECT_EQ(ReadIndexText("3x"), 0u);
    EXPECT_EQ(ReadIndexText(""), 0u);
}

class Jog : public RecordingFixture {
protected:
    // Status words: bit n is selector n in the stand-in.
    static constexpr std::uint32_t On = 1u << 1, Complete = 1u << 3, Error = 1u << 7;

    // The tick is what carries the two status words into the dialog's state; without it a move
    // would be judged on whatever the initialisation left. Clearing the logs last lets a test
    // compare the whole log with its own calls.
    MainDialog& started(std::uint32_t xStatus = On, std::uint32_t yStatus = On)
    {
        MainDialog& d = open();
        motion->setResult("ZQGetStatus@1", xStatus);
        motion->setResult("ZQGetStatus@2", yStatus);
        tick();
        clearLogs();
        return d;
    }
    // The calls without the status decodings.
    Calls commands() const
    {
        // How often a status is decoded is left out of the comparison. Status reads stay in, since
        // they tell a stop from a jog.
        Calls out;
        for (const std::string& c : calls())
            if (c.rfind("ZQDecodeStatus", 0) != 0)
                out.push_back(c);
        return out;
    }
    void move(unsigned x, unsigned y) { dialog->proc(MmJoy1Move, 0, moveParam(x, y)); }
    // The order matters: direction and speed are in place before the start that uses them.
    // Direction is 1 for zero or positive counts and 2 for negative ones, and speed is the
    // magnitude as the recorder prints it.
    static Calls jog(int axis, int dir, const std::string& speed)
    {
        const std::string a = std::to_string(axis);
        return {"ZQSetJogDirection(1, " + a + ", " + std::to_string(dir) + ")", "ZQSetSpeed(1, " + a + ", " + speed + ")",
                "ZQStartMotion(1, " + a + ")"};
    }
    // The stop of an axis: a fresh status read, then speed 0 when it can run.
    static Calls stop(int axis)
    {
        Calls out{"ZQGetStatus(1, " + std::to_string(axis) + ")"};
        const Calls zero = jog(axis, 1, "0");
        out.insert(out.end(), zero.begin(), zero.end());
        return out;
    }
    // X is handled before Y, and the logs are compared in that order.
    static Calls both(const Calls& x, const Calls& y)
    {
        Calls out = x;
        out.insert(out.end(), y.begin(), y.end());
        return out;
    }
};

TEST_F(Jog, MoveCommandsBothAxes)
{
    MainDialog& d = started();
    // Default centring: Zero 32767, Range 32767, DeadBand 2048 -> scale 500000 / 30719.
    const double scale = 500000.0 / 30719;
    // Speeds are compared as text, so the 17 significant digits must match the recorder's own
    // formatting.
    auto speed = [&](double counts) {
        std::ostringstream s;
        s.precision(17);
        s << std::abs(counts * scale);
        return s.str();
    };
    // X is 3048 above Zero, which leaves 1000 counts. Y is 2548 below, which leaves -500, and the
    // flip turns that into +500, hence direction 1 on both axes.
    move(32767 + 2048 + 1000, 32767 - 2048 - 500);
    EXPECT_EQ(calls().front(), "ZQDecodeStatus(1, 2, 1)") << "selector 1 of the last status";
    // Y is flipped by default.
    EXPECT_EQ(commands(), both(jog(1, 1, speed(1000)), jog(2, 1, speed(500))));
    clearLogs();
    // X is 2058 below Zero and leaves -10. Y has 30720 counts, one more than the divisor 30719,
    // because Zero lies half a step under the middle of 0..65535; its speed comes out slightly
    // above 500000 and is not clamped.
    move(32767 - 2048 - 10, 65535);
    EXPECT_EQ(commands(), both(jog(1, 2, speed(10)), jog(2, 2, speed(65535 - 32767 - 2048))));
    clearLogs();
    move(32767 + 100, 32767);  // inside the band: speed 0, direction 1, still started
    EXPECT_EQ(commands(), both(jog(1, 1, "0"), jog(2, 1, "0")));
    // Full deflection gives the selected speed.
    clearLogs();
    // 65534 - 32767 - 2048 = 30719 counts, the same as the divisor, so the scaled speed is 500000
    // to the last digit.
    move(32767 + 32767, 32767);
    EXPECT_EQ(commands().at(1), "ZQSetSpeed(1, 1, 500000)");
    (void)d;
}

TEST_F(Jog, OnlyAxesThatAreOnAndNotPlaying)
{
    MainDialog& d = started(0, On | Error);
    // Y has 60000 - 32767 - 2048 = 25185 counts, and its flip makes them negative: direction 2.
    move(60000, 60000);
    const Calls log = commands();
    ASSERT_EQ(log.size(), 3u) << "X is off; Y in error but on still jogs";
    EXPECT_EQ(log[0], "ZQSetJogDirection(1, 2, 2)");
    EXPECT_EQ(log[2], "ZQStartMotion(1, 2)");
    clearLogs();
    d.state.PlaybackActive = true;
    move(100, 100);
    EXPECT_TRUE(commands().empty());
}

TEST_F(Jog, ButtonTwoSelectsSlowWhileHeld)
{
    MainDialog& d = started();
    const double fast = d.state.JogScaleX;
    // The low byte of the parameter holds the buttons now down and the next byte the one that
    // changed: 0x202 is button 2 pressed and held.
    d.proc(MmJoy1ButtonDown, 0x202, 0);
    EXPECT_DOUBLE_EQ(d.state.JogScaleX, 25000.0 / 30719);
    EXPECT_DOUBLE_EQ(d.state.JogScaleY, 25000.0 / 30719);
    EXPECT_TRUE(commands().empty()) << "takes effect with the next move";
    // Button 1 is the one that changed here, so the slow scale has to survive; the release of
    // button 2, 0x200, brings the fast one back.
    d.proc(MmJoy1ButtonUp, 0x100, 0);
    EXPECT_DOUBLE_EQ(d.state.JogScaleX, 25000.0 / 30719);
    d.proc(MmJoy1ButtonUp, 0x200, 0);
    EXPECT_DOUBLE_EQ(d.state.JogScaleX, fast);
}

TEST_F(Jog, LostJoystickStopsWhatItWasDriving)
{
    MainDialog& d = started();
    // An axis told speed 0 does not count as running, so the loss has to stop axis 1 alone.
    move(60000, 32767);  // X runs, Y is told 0
    clearLogs();
    d.proc(MmJoy1Lost, 0, 0);
    EXPECT_EQ(commands(), stop(1));
    clearLogs();
    d.proc(MmJoy1Lost, 0, 0);
    EXPECT_TRUE(commands().empty()) << "once";
    move(60000, 60000);  // back: jogging resumes with the next move
    EXPECT_EQ(commands().size(), 6u);
}

TEST_F(Jog, LostJoystickThroughTheService)
{
    MainDialog& d = started();
    // The same loss as in the test before, but with the messages coming from the service. They
    // arrive during the poll itself, so the log can be read without running the event loop.
    stick->set(60000, 32767);
    JoyPollCaptureNow();
    EXPECT_EQ(commands().size(), 6u);
    clearLogs();
    stick.reset();
    JoyPollCaptureNow();
    EXPECT_EQ(commands(), stop(1));
    (void)d;
}

TEST_F(Jog, TheStopGoesToTheAxesTheJogsWentTo)
{
    MainDialog& d = started();
    // The plain name answers for axes without a result of their own; axes 1 and 2 got theirs in
    // started().
    motion->setResult("ZQGetStatus", On);  // axis 3 too
    move(60000, 32767);  // X drives axis 1
    // X changes axis while axis 1 is still running. The running axes are remembered by number, so
    // the stop reaches 1 as well as 3; going by the current X.Axis would leave axis 1 moving.
    d.state.X.Axis = 3;  // the configuration moves X to axis 3
    move(60000, 32767);  // and the stick drives it there too
    clearLogs();
    d.proc(MmJoy1Lost, 0, 0);
    EXPECT_EQ(commands(), both(stop(1), stop(3)));

    move(60000, 32767);  // axis 3 runs again, then Off halts it
    // Off takes axis 3 out of the remembered set. No tick follows, so the remembered status still
    // says on and the next move can drive axis 1.
    command(IdXOff, IdXOff);
    d.state.X.Axis = 1;
    move(60000, 32767);
    clearLogs();
    d.proc(MmJoy1Lost, 0, 0);
    EXPECT_EQ(commands(), stop(1)) << "halted by Off: nothing left to stop on axis 3";
}

TEST_F(Jog, TheStopLeavesAnAxisThatCannotRunAlone)
{
    constexpr std::uint32_t Amplifier = 1u << 13;
    struct Case {
        std::uint32_t status;  // what a fresh read finds
        bool stopped;
    };
    // Off (switched off elsewhere, an amplifier fault) or in error, the axis
    // holds still and the library would refuse its start.
    const Case cases[] = {{On, true}, {0, false}, {Amplifier, false}, {On | Error, false}, {Error, false}};
    // The stop needs the on bit set and the error bit clear in the fresh status. The remembered
    // status still says on in these cases, so using it would send a start to an axis that has
    // since gone off.
    for (const Case& c : cases) {
        MainDialog& d = started();
        move(60000, 32767);
        motion->setResult("ZQGetStatus@1", c.status);
        clearLogs();
        d.proc(MmJoy1Lost, 0, 0);
        EXPECT_EQ(commands(), c.stopped ? stop(1) : Calls{"ZQGetStatus(1, 1)"}) << c.status;
        // The axis is forgotten even when it was left alone, so a second loss would not try it
        // again.
        EXPECT_TRUE(d.state.JogRunning.empty());
    }
}

TEST_F(Jog, TimerTick)
{
    MainDialog& d = started();
    motion->setResult("ZQGetStatus@1", On | Error);
    motion->setResult("ZQGetStatus@2", 0);
    motion->setOut("ZQGetPositionEx@1", 1234.5);
    motion->setOut("ZQGetPositionEx@2", -2.5);
    motion->setOut("ZQReadSpeed@2", 77.7);
    d.state.Y.Display = 1;
    // Status 130 is On (2) plus Error (128). Error is decoded first and settles X's lamp at 2, so
    // X needs no second decoding; Y is not in error and is asked for selector 1 as well. Both
    // status words are read before the first position.
    tick();
    EXPECT_EQ(calls(), (Calls{"ZQGetStatus(1, 1)", "ZQPendingError(1)", "ZQDecodeStatus(1, 130, 7)",
                              "ZQGetStatus(1, 2)", "ZQPendingError(1)", "ZQDecodeStatus(1, 0, 7)", "ZQDecodeStatus(1, 0, 1)",
                              "ZQGetPositionEx(1, 1, &)", "ZQGetPositionEx(1, 2, &)", "ZQReadSpeed(1, 2, &)"}));
    EXPECT_EQ(d.item(IdXLamp)->property("state").toInt(), 2);
    EXPECT_EQ(d.item(IdYLamp)->property("state").toInt(), 0);
    // X shows its position, with the tie in 1234.5 going to the even 1234. Y has Display 1 and
    // shows the speed, 77.7 rounded to 78.
    EXPECT_EQ(d.item(IdXReadout)->property("text").toString(), "1234");
    EXPECT_EQ(d.item(IdYReadout)->property("text").toString(), "78");
    EXPECT_EQ(d.state.X.LastPosition, 1234.5);
    EXPECT_EQ(d.state.Y.LastPosition, -2.5) << "the position is read whatever Display says";

    // A pending error ends the tick after the status read.
    clearLogs();
    motion->setResult("ZQPendingError", 5);
    // The first axis's check is enough to stop: axis 2 is not read and no position is fetched.
    tick();
    EXPECT_EQ(calls(), (Calls{"ZQGetStatus(1, 1)", "ZQPendingError(1)"}));

    // Busy: nothing at all.
    clearLogs();
    d.state.DialogBusy = true;
    tick();
    EXPECT_TRUE(calls().empty());
}

TEST_F(Jog, AxisButtons)
{
    MainDialog& d = started();
    struct Case {
        int id;
        std::uint32_t status;
        Calls expected;
    };
    // Off halts before it disables. Zero disables the axis, sets the position to 0 and enables it
    // again only if the status read at the start said on, so an axis that was off stays off.
    const Case cases[] = {
        {IdXOn, 0, {"ZQEnableAxis(1, 1, 1)"}},
        {IdXOff, 0, {"ZQHaltAxis(1, 1)", "ZQEnableAxis(1, 1, 0)"}},
        {IdXZero, On, {"ZQGetStatus(1, 1)", "ZQEnableAxis(1, 1, 0)", "ZQSetPosition(1, 1, 0)", "ZQDecodeStatus(1, 2, 1)", "ZQEnableAxis(1, 1, 1)"}},
        {IdYZero, 0, {"ZQGetStatus(1, 2)", "ZQEnableAxis(1, 2, 0)", "ZQSetPosition(1, 2, 0)", "ZQDecodeStatus(1, 0, 1)"}},
        {IdYOn, 0, {"ZQEnableAxis(1, 2, 1)"}},
    };
    for (const Case& c : cases) {
        clearLogs();
        // started() gave axes 1 and 2 results of their own, so those must be replaced along with
        // the plain one.
        motion->setResult("ZQGetStatus", c.status);
        motion->setResult("ZQGetStatus@1", c.status);
        motion->setResult("ZQGetStatus@2", c.status);
        // The non-zero control value marks a button; with 0 the same id would be looked up as a
        // menu command.
        command(static_cast<unsigned>(c.id), c.id);
        EXPECT_EQ(calls(), c.expected) << c.id;
    }
    (void)d;
}

class Points : public Jog {
protected:
    struct Buttons {
        bool learn, forget, clear, rewind, stop, run;
        bool operator==(const Buttons&) const = default;
    };
    Buttons buttons() const
    {
        auto on = [this](int id) { return dialog->item(id)->isEnabled(); };
        return {on(IdLearn), on(IdForget), on(IdClear), on(IdRewind), on(IdStop), on(IdRun)};
    }
};

TEST_F(Points, UpdatePointButtonsTable)
{
    MainDialog& d = started();
    struct Case {
        bool playing;
        std::uint32_t index, total;
        Buttons expected;
    };
    // When not playing, Learn is enabled, Forget and Rewind need an index above 0, Clear needs a
    // total above 0, and Run needs an index below the total. Index 5 of 3 therefore allows Forget
    // but not Run. While playing, Stop alone is enabled.
    const Case cases[] = {
        {false, 0, 0, {true, false, false, false, false, false}},
        {false, 1, 1, {true, true, true, true, false, false}},
        {false, 0, 3, {true, false, true, false, false, true}},
        {false, 5, 3, {true, true, true, true, false, false}},
        {true, 0, 3, {false, false, false, false, true, false}},
    };
    for (const Case& c : cases) {
        UpdatePointButtons(d, c.playing, c.index, c.total);
        EXPECT_EQ(buttons(), c.expected) << c.playing << " " << c.index << " " << c.total;
    }
}

TEST_F(Points, LearnForgetClearRewind)
{
    MainDialog& d = started();
    // Learn stores at the shown index and then steps it, and the total grows to the new index if
    // that is larger.
    command(IdLearn, IdLearn);
    EXPECT_EQ(calls(), Calls{"ZQStorePoint(1, 0, 0, 1)"});
    EXPECT_EQ(text(IdIndex), "1");
    EXPECT_EQ(text(IdTotal), "1");
    EXPECT_EQ(buttons(), (Buttons{true, true, true, true, false, false}));

    // Storing point 4 moves the index to 5 and raises the total from 1 to 5, although points 1 to
    // 3 were not stored.
    d.setItemText(IdIndex, "4");
    d.proc(MmJoy1ButtonDown, 0x101, 0);  // joystick button 1 teaches too
    EXPECT_EQ(calls().back(), "ZQStorePoint(1, 0, 4, 1)");
    EXPECT_EQ(text(IdTotal), "5");
    d.setItemText(IdIndex, "2");
    command(IdLearn, IdLearn);
    EXPECT_EQ(text(IdIndex), "3");
    EXPECT_EQ(text(IdTotal), "5") << "stored over point 2";

    clearLogs();
    // Forget steps the index back and cuts the total down to it, so 3 of 5 becomes 2 of 2. This is
    // bookkeeping in the dialog; the library is not called.
    command(IdForget, IdForget);
    EXPECT_EQ(text(IdIndex), "2");
    EXPECT_EQ(text(IdTotal), "2");
    EXPECT_TRUE(calls().empty());

    command(IdRewind, IdRewind);
    EXPECT_EQ(text(IdIndex), "0");
    EXPECT_EQ(buttons(), (Buttons{true, false, true, false, false, true}));

    // Forget at index 0 has no point before it: index and total stay at 0.
    command(IdForget, IdForget);
    EXPECT_EQ(text(IdIndex), "0");
    EXPECT_EQ(text(IdTotal), "0");
    EXPECT_EQ(d.state.PointTotal, 0u);

    d.setItemText(IdIndex, "3");
    // The total is set in the state and not in the text field, so Clear has to reset both.
    d.state.PointTotal = 4;
    command(IdClear, IdClear);
    EXPECT_EQ(text(IdIndex), "0");
    EXPECT_EQ(text(IdTotal), "0");
    EXPECT_EQ(buttons(), (Buttons{true, false, false, false, false, false}));
    EXPECT_TRUE(calls().empty());
}

TEST_F(Points, RunPlaybackAndStop)
{
    MainDialog& d = started(On | Complete, On | Complete);
    for (int i = 0; i < 2; ++i)
        command(IdLearn, IdLearn);
    command(IdRewind, IdRewind);
    clearLogs();
    // Run switches both axes to mode 2 and gives them their speed, but plays nothing yet; the
    // points are started by the ticks that follow.
    command(IdRun, IdRun);
    EXPECT_EQ(calls(), (Calls{"ZQSelectMode(1, 1, 0, 2)", "ZQSelectMode(1, 2, 0, 2)", "ZQSetSpeed(1, 1, 500000)",
                              "ZQSetSpeed(1, 2, 500000)"}));
    EXPECT_TRUE(d.state.PlaybackActive);
    EXPECT_EQ(buttons(), (Buttons{false, false, false, false, true, false}));

    auto plays = [&] { return rec::callsStartingWith(calls(), "ZQPlayPoint"); };
    // Not complete on Y: wait.
    clearLogs();
    // A tick starts the next point on both axes together, and only once both report Complete, so
    // the faster axis waits for the slower one.
    motion->setResult("ZQGetStatus@2", On);
    tick();
    EXPECT_TRUE(plays().empty());
    motion->setResult("ZQGetStatus@2", On | Complete);
    clearLogs();
    tick();
    EXPECT_EQ(plays(), (Calls{"ZQPlayPoint(1, 1, 0)", "ZQPlayPoint(1, 2, 0)"}));
    // Joystick moves are ignored while playing.
    clearLogs();
    move(60000, 60000);
    EXPECT_TRUE(commands().empty());
    clearLogs();
    tick();
    EXPECT_EQ(plays(), (Calls{"ZQPlayPoint(1, 1, 1)", "ZQPlayPoint(1, 2, 1)"}));
    clearLogs();
    // Points 0 and 1 have been played and the index has reached the total of 2. This tick ends the
    // playback: back to mode 4, which jogging uses, and the buttons as for index 2 of 2.
    tick();
    EXPECT_TRUE(plays().empty());
    EXPECT_EQ(rec::callsStartingWith(calls(), "ZQSelectMode"), (Calls{"ZQSelectMode(1, 1, 0, 4)", "ZQSelectMode(1, 2, 0, 4)"}));
    EXPECT_FALSE(d.state.PlaybackActive);
    EXPECT_EQ(buttons(), (Buttons{true, true, true, true, false, false}));

    // Stop in the middle: halted, velocity mode, buttons as for index 0.
    command(IdRewind, IdRewind);
    command(IdRun, IdRun);
    // One point is started, which leaves the index at 1 when Stop arrives.
    tick();
    clearLogs();
    command(IdStop, IdStop);
    // The halt comes before the mode change, so the axes are no longer travelling to a point when
    // they return to velocity mode.
    EXPECT_EQ(calls(), (Calls{"ZQHaltAll(1, 0)", "ZQSelectMode(1, 1, 0, 4)", "ZQSelectMode(1, 2, 0, 4)"}));
    EXPECT_FALSE(d.state.PlaybackActive);
    EXPECT_EQ(text(IdIndex), "1");
    EXPECT_EQ(buttons(), (Buttons{true, false, true, false, false, true}));
}
