// The main dialog with an SDL virtual joystick against the simulated
// controller on its manual clock.
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTemporaryDir>
#include <cmath>

#include "controller_selection.h"
#include "joystick_service.h"
#include "zq_codes.h"
#include "main_dialog_fixture.h"
#include "../../zqapi32/zqsim_control.h"

using namespace stickjog;
using namespace stickjog_test;

namespace {

std::string bin(const char* file)
{
    const char* dir = std::getenv("ZQ_TEST_BIN");
    return std::string(dir ? dir : ".") + "/" + file;
}

template <typename F>
F hook(const char* name)
{
    return reinterpret_cast<F>(zq::findSymbol(bin("libZQAPI32.so"), name));
}

}  // namespace

class EndToEnd : public testing::Test {
protected:
    static ZqApi api;
    static ZqDlgApi dlg;

    static void SetUpTestSuite()
    {
        std::string error;
        ASSERT_TRUE(zq::loadMotionLibrary(api, zq::Binding::ByOrdinal, bin("libZQAPI32.so"), error)) << error;
        ASSERT_TRUE(zq::loadDialogLibrary(dlg, zq::Binding::ByOrdinal, bin("libZQDLG32.so"), error)) << error;
        dlg.ZQDLG_Initialize();
    }

    void SetUp() override
    {
        hook<ZQSIM_UseManualClock_t>("ZQSIM_UseManualClock")(1);
        ASSERT_EQ(hook<ZQSIM_Reload_t>("ZQSIM_Reload")(), 0);
        advance_ = hook<ZQSIM_AdvanceClock_t>("ZQSIM_AdvanceClock");
        auto now = hook<ZQSIM_NowMs_t>("ZQSIM_NowMs");
        SetTickCountSource([now] { return static_cast<std::uint32_t>(now()); });
        SetPromptHandler([this](const PromptRequest& r) {
            prompts.push_back(r.text.toStdString());
            return answer;
        });
        stick = std::make_unique<VirtualStick>();
    }

    void TearDown() override
    {
        dialog.reset();
        SetPromptHandler({});
        SetTickCountSource({});
    }

    MainDialog& open(const std::string& settings = "")
    {
        if (!settings.empty()) {
            QFile f(dir.filePath("zqjoy.ini"));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(settings.data(), static_cast<qint64>(settings.size()));
        }
        dialog = std::make_unique<MainDialog>(api, dlg);
        dialog->settingsPathOverride = dir.filePath("zqjoy.ini").toStdString();
        dialog->proc(WmInitDialog, 0, 0);
        return *dialog;
    }

    // Time passes for the controller, then a refresh tick.
    void run(double ms)
    {
        for (double t = 0; t < ms; t += TimerPeriodMs) {
            advance_(TimerPeriodMs);
            dialog->proc(WmTimer, Timer1, 0);
        }
    }
    void stickTo(unsigned x, unsigned y)
    {
        stick->set(x, y);
        JoyPollCaptureNow();
    }
    void click(int id) { dialog->proc(WmCommand, static_cast<unsigned>(id), id); }
    double position(int axis)
    {
        double p = 0;
        api.ZQGetPositionEx(dialog->state.ControllerHandle, static_cast<std::int16_t>(axis), &p);
        return p;
    }
    double speed(int axis)
    {
        double v = 0;
        api.ZQReadSpeed(dialog->state.ControllerHandle, static_cast<std::int16_t>(axis), &v);
        return v;
    }
    void switchOn()
    {
        click(IdXOn);
        click(IdYOn);
        run(TimerPeriodMs);
    }

    ZQSIM_AdvanceClock_t advance_ = nullptr;
    QTemporaryDir dir;
    std::unique_ptr<VirtualStick> stick;
    std::unique_ptr<MainDialog> dialog;
    std::vector<std::string> prompts;
    int answer = IdOk;
};

ZqApi EndToEnd::api;
ZqDlgApi EndToEnd::dlg;

TEST_F(EndToEnd, UnsuitableControllersAreRefused)
{
    // Controller 1 has one axis, 2 a slow interface; the operator then
    // cancels the library's picker.
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [] {
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            modal->reject();
    });
    cancel.start(20);
    MainDialog& one = open("[Settings]\nControllerID=1\n");
    EXPECT_TRUE(one.ended());
    ASSERT_FALSE(prompts.empty());
    EXPECT_NE(prompts[0].find("minimum of two (2) installed motor axes"), std::string::npos);

    prompts.clear();
    dialog.reset();
    MainDialog& slow = open("[Settings]\nControllerID=2\n");
    EXPECT_TRUE(slow.ended());
    ASSERT_FALSE(prompts.empty());
    EXPECT_NE(prompts[0].find("interface of the selected motion controller is too slow"), std::string::npos);
}

TEST_F(EndToEnd, JoggingFollowsTheStick)
{
    MainDialog& d = open();
    ASSERT_FALSE(d.ended());
    switchOn();
    const double scale = 500000.0 / (32767 - 2048);

    // X deflected beyond the band, Y (flipped by default) the other way.
    stickTo(32767 + 2048 + 10000, 32767 - 2048 - 5000);
    EXPECT_DOUBLE_EQ(speed(1), 10000 * scale);
    EXPECT_DOUBLE_EQ(speed(2), 5000 * scale);
    run(1000);
    EXPECT_GT(position(1), 1000);
    EXPECT_GT(position(2), 500) << "flipped: a low reading drives Y positive";
    EXPECT_EQ(d.state.X.LastPosition, position(1));

    // Button 2 held: the next move uses the slow speed.
    stick->button(1, true);
    JoyPollCaptureNow();
    stickTo(32767 + 2048 + 10001, 32767);
    EXPECT_DOUBLE_EQ(speed(1), 10001 * 25000.0 / (32767 - 2048));
    stick->button(1, false);
    JoyPollCaptureNow();

    // Flip reverses the direction.
    d.state.X.Flip = 1;
    stickTo(32767 + 2048 + 10000, 32767);
    const double before = position(1);
    run(1500);
    EXPECT_LT(position(1), before);

    // Inside the band the axes are commanded to 0 and stay.
    stickTo(32767 + 100, 32767 - 100);
    EXPECT_EQ(speed(1), 0.0);
    EXPECT_EQ(speed(2), 0.0);
    run(1000);
    const double rest = position(1);
    run(500);
    EXPECT_NEAR(position(1), rest, 1.0);
    EXPECT_TRUE(prompts.empty()) << prompts.front();
}

TEST_F(EndToEnd, AnAxisThatIsOffDoesNotJog)
{
    MainDialog& d = open();
    click(IdYOn);
    run(TimerPeriodMs);
    stickTo(60000, 60000);
    run(1000);
    EXPECT_EQ(position(1), 0.0);
    EXPECT_NE(position(2), 0.0);
    EXPECT_TRUE(prompts.empty()) << prompts.front();
    (void)d;
}

TEST_F(EndToEnd, UnpluggingMidJogStopsTheAxes)
{
    MainDialog& d = open();
    switchOn();
    stickTo(60000, 5000);
    run(500);
    ASSERT_GT(speed(1), 0.0);
    stick.reset();
    JoyPollCaptureNow();
    EXPECT_EQ(speed(1), 0.0);
    EXPECT_EQ(speed(2), 0.0);
    run(1000);
    const double x = position(1), y = position(2);
    run(1000);
    EXPECT_NEAR(position(1), x, 1.0);
    EXPECT_NEAR(position(2), y, 1.0);

    // Plugged in again, deflected: jogging resumes.
    stick = std::make_unique<VirtualStick>();
    stickTo(60000, 32767);
    EXPECT_GT(speed(1), 0.0);
    EXPECT_TRUE(prompts.empty()) << prompts.front();
    (void)d;
}

TEST_F(EndToEnd, TeachThreePointsAndPlayThemBack)
{
    MainDialog& d = open();
    switchOn();
    double taught[3][2];
    const unsigned sticks[3][2] = {{60000, 32767}, {32767, 5000}, {10000, 60000}};
    for (int i = 0; i < 3; ++i) {
        stickTo(sticks[i][0], sticks[i][1]);
        run(600);
        stickTo(32767, 32767);
        run(600);
        taught[i][0] = position(1);
        taught[i][1] = position(2);
        stick->button(0, true);  // joystick button 1 teaches
        JoyPollCaptureNow();
        stick->button(0, false);
        JoyPollCaptureNow();
    }
    EXPECT_EQ(d.itemText(IdTotal), "3");
    click(IdRewind);
    click(IdRun);
    std::vector<std::pair<double, double>> reached;
    QString index = d.itemText(IdIndex);
    for (int i = 0; i < 200 && d.state.PlaybackActive; ++i) {
        run(TimerPeriodMs);
        if (d.itemText(IdIndex) != index || !d.state.PlaybackActive) {
            index = d.itemText(IdIndex);
            reached.emplace_back(d.state.X.LastPosition, d.state.Y.LastPosition);
        }
    }
    EXPECT_FALSE(d.state.PlaybackActive);
    // Each step is commanded once the previous point is reached: the
    // positions seen then are the points in order (the first before any).
    ASSERT_EQ(reached.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(reached[static_cast<std::size_t>(i) + 1].first, taught[i][0], 5.0) << i;
        EXPECT_NEAR(reached[static_cast<std::size_t>(i) + 1].second, taught[i][1], 5.0) << i;
    }
    // Back in velocity mode: the stick jogs again.
    stickTo(60000, 32767);
    run(500);
    EXPECT_GT(position(1), taught[2][0] + 100);
    EXPECT_TRUE(prompts.empty()) << prompts.front();
}

TEST_F(EndToEnd, CloseWritesTheSettingsFile)
{
    MainDialog& d = open();
    d.move(120, 130);
    d.proc(WmClose, 0, 0);
    EXPECT_TRUE(d.ended());
    QFile f(dir.filePath("zqjoy.ini"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.startsWith("[X Axis]\nAxis=1\nDisplay=0\nFastSpeed=500000.000000\n")) << text.constData();
    EXPECT_TRUE(text.endsWith("[Settings]\nXPos=120\nYPos=130\nControllerID=0\nAutoInit=0\n")) << text.constData();
}

TEST_F(EndToEnd, JoystickOneLostBesideAnotherDeviceStopsWhatItDrove)
{
    MainDialog& d = open();
    switchOn();
    VirtualStick other;  // a second device, plugged in beside joystick 1
    stickTo(60000, 5000);
    run(500);
    ASSERT_GT(speed(1), 0.0);
    ASSERT_GT(speed(2), 0.0);
    // As after a status read that failed: the stop must not hang on it.
    d.state.LastStatusX = d.state.LastStatusY = 0;

    stick.reset();
    other.set(60000, 60000);
    JoyPollCaptureNow();
    EXPECT_EQ(speed(1), 0.0);
    EXPECT_EQ(speed(2), 0.0);
    run(1000);
    const double x = position(1), y = position(2);
    other.set(5000, 5000);
    JoyPollCaptureNow();
    run(1000);
    EXPECT_NEAR(position(1), x, 1.0) << "the other device drives nothing";
    EXPECT_NEAR(position(2), y, 1.0);
    JoyPosition p;
    EXPECT_EQ(JoyGetPos(0, &p), JoyErrUnplugged);
    EXPECT_TRUE(prompts.empty()) << prompts.front();
}

namespace {

// Answers the library's controller picker with an ID, once it is open.
struct PickerAnswer {
    QTimer timer;
    explicit PickerAnswer(int id)
    {
        QObject::connect(&timer, &QTimer::timeout, [id] {
            QWidget* picker = QApplication::activeModalWidget();
            auto* spin = picker ? picker->findChild<QSpinBox*>(QStringLiteral("controllerId")) : nullptr;
            auto* ok = picker ? picker->findChild<QPushButton*>(QStringLiteral("okButton")) : nullptr;
            if (spin && ok) {
                spin->setValue(id);
                ok->click();
            }
        });
        timer.start(20);
    }
};

}  // namespace

TEST_F(EndToEnd, SelectingAnotherControllerStopsTheJogOnTheOldOneFirst)
{
    MainDialog& d = open();
    switchOn();
    stickTo(60000, 5000);
    run(500);
    const std::int16_t old = api.ZQOpen(0, zq::OpenMode, "");  // a look at controller 0 afterwards
    ASSERT_GT(old, 0);
    {
        PickerAnswer answer(3);
        d.proc(WmCommand, MenuSelectController, 0);
    }
    ASSERT_EQ(d.state.ControllerId, 3);
    ASSERT_GT(d.state.ControllerHandle, 0);
    ASSERT_NE(d.state.ControllerHandle, old);
    for (std::int16_t axis : {1, 2}) {
        double v = -1;
        api.ZQReadSpeed(old, axis, &v);
        EXPECT_EQ(v, 0.0) << axis;
    }
    double before = 0, after = 0;
    advance_(1000);
    api.ZQGetPositionEx(old, 1, &before);
    advance_(1000);
    api.ZQGetPositionEx(old, 1, &after);
    EXPECT_NEAR(after, before, 1.0) << "nobody controls controller 0 now";
    api.ZQClose(old);
    EXPECT_TRUE(prompts.empty()) << prompts.front();
}

TEST_F(EndToEnd, ErrorReportsAskOneQuestionAtATime)
{
    // Three points taught on controller 0, played on controller 3 where none
    // is stored: every playback step fails for X and for Y.
    int open_ = 0, most = 0;
    std::vector<std::string> questions;
    SetPromptHandler([&](const PromptRequest& r) {
        questions.push_back(r.text.toStdString());
        EXPECT_EQ(r.owner, nullptr);
        EXPECT_EQ(r.style & 0xF, unsigned(MbYesNo));
        most = std::max(most, ++open_);
        QCoreApplication::sendPostedEvents();  // as the question's own loop does
        --open_;
        return IdNo;
    });
    MainDialog& d = open();
    for (int i = 0; i < 3; ++i)
        click(IdLearn);
    {
        PickerAnswer answer(3);
        d.proc(WmCommand, MenuSelectController, 0);
    }
    ASSERT_EQ(d.state.ControllerId, 3);
    switchOn();
    click(IdRewind);
    click(IdRun);
    for (int i = 0; i < 20 && d.state.PlaybackActive; ++i) {
        run(TimerPeriodMs);
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_FALSE(d.state.PlaybackActive);
    EXPECT_EQ(most, 1);
    ASSERT_EQ(questions.size(), 3u) << "one per failing step";
    EXPECT_EQ(questions[0], "ZQAPI Function  'ZQPlayPoint()'  reported the following error:\n"
                            ">> No point stored under this index <<\n\nDo you want to quit JoyStick demo?");
    EXPECT_FALSE(d.ended());
}

TEST_F(EndToEnd, QuittingAtAnErrorQuestionLeavesNoJogRunning)
{
    MainDialog& d = open();
    switchOn();
    stickTo(60000, 5000);
    run(500);
    answer = IdYes;
    d.proc(zq::ErrorReportMessage, static_cast<std::uint16_t>(-13), reinterpret_cast<std::intptr_t>("ZQStartMotion"));
    ASSERT_TRUE(d.ended());
    EXPECT_EQ(speed(1), 0.0);
    EXPECT_EQ(speed(2), 0.0);
}

// The stick drove axes 1 and 2, then (X moved to axis 3 by the configuration)
// axis 3; an amplifier fault then switched axis 2 off. Losing the joystick,
// or selecting another controller, stops axes 1 and 3 and asks nothing about
// axis 2, whose start the library would refuse.
TEST_F(EndToEnd, TheStopReachesWhatRanAndAsksNothingAboutAnAxisThatIsOff)
{
    auto injectFault = hook<ZQSIM_InjectAmplifierFault_t>("ZQSIM_InjectAmplifierFault");
    for (bool selectAnother : {false, true}) {
        SCOPED_TRACE(selectAnother ? "another controller selected" : "joystick lost");
        ASSERT_EQ(hook<ZQSIM_Reload_t>("ZQSIM_Reload")(), 0);
        prompts.clear();
        stick = std::make_unique<VirtualStick>();
        MainDialog& d = open();
        switchOn();
        stickTo(60000, 5000);
        run(300);
        d.state.X.Axis = 3;
        click(IdXOn);
        run(TimerPeriodMs);
        stickTo(62000, 5000);
        run(300);
        const std::int16_t look = api.ZQOpen(0, zq::OpenMode, "");  // controller 0, whatever the dialog holds
        ASSERT_GT(look, 0);
        auto speedOf = [&](std::int16_t axis) {
            double v = -1;
            api.ZQReadSpeed(look, axis, &v);
            return v;
        };
        for (std::int16_t axis : {1, 2, 3})
            ASSERT_GT(speedOf(axis), 0.0) << axis;
        ASSERT_EQ(injectFault(0, 2, 1), 0);

        if (selectAnother) {
            PickerAnswer answer(3);
            d.proc(WmCommand, MenuSelectController, 0);
            ASSERT_EQ(d.state.ControllerId, 3);
        } else {
            stick.reset();
            JoyPollCaptureNow();
        }
        QCoreApplication::sendPostedEvents();  // the library's reports, were there any
        EXPECT_EQ(speedOf(1), 0.0);
        EXPECT_EQ(speedOf(3), 0.0);
        EXPECT_TRUE(prompts.empty()) << prompts.front();
        EXPECT_FALSE(d.ended());
        api.ZQClose(look);
        dialog.reset();
    }
}

// While a question is open there arrive: a repeat of it, the same operation
// with another code, and (the Index set to 5000, beyond the point memory)
// two presses of joystick button 1, whose ZQStorePoint fails each time. Each
// different report is asked in turn once the one before is answered; the
// repeats are not.
TEST_F(EndToEnd, ReportsArrivingDuringAQuestionAreAskedAfterIt)
{
    auto report = [this](std::int16_t code, const char* operation) {
        dialog->proc(zq::ErrorReportMessage, static_cast<std::uint16_t>(code), reinterpret_cast<std::intptr_t>(operation));
    };
    std::vector<std::string> questions;
    int open_ = 0, most = 0;
    bool arrived = false;
    int reply = IdNo;
    SetPromptHandler([&](const PromptRequest& r) {
        questions.push_back(r.text.toStdString());
        most = std::max(most, ++open_);
        if (!arrived) {
            arrived = true;
            report(-12, "ZQSetSpeed");
            report(-13, "ZQSetSpeed");
            dialog->setItemText(IdIndex, QStringLiteral("5000"));
            for (int press = 0; press < 2; ++press) {
                stick->button(0, true);
                JoyPollCaptureNow();
                stick->button(0, false);
                JoyPollCaptureNow();
            }
        }
        QCoreApplication::sendPostedEvents();  // as the question's own loop does
        --open_;
        return reply;
    });
    MainDialog& d = open();
    report(-12, "ZQSetSpeed");
    auto question = [](const char* operation, const char* text) {
        return std::string("ZQAPI Function  '") + operation + "()'  reported the following error:\n>> " + text +
               " <<\n\nDo you want to quit JoyStick demo?";
    };
    EXPECT_EQ(questions, (std::vector<std::string>{question("ZQSetSpeed", "Invalid argument value"),
                                                   question("ZQSetSpeed", "Axis is switched off"),
                                                   question("ZQStorePoint", "Point index beyond the point memory")}));
    EXPECT_EQ(most, 1) << "one question at a time";
    EXPECT_EQ(d.itemText(IdIndex), "5002");
    EXPECT_FALSE(d.ended());
    EXPECT_TRUE(d.timer1Active());

    // Answered, they are forgotten: the same trouble later asks again. Yes
    // ends the program; what waits is not asked.
    questions.clear();
    arrived = false;
    reply = IdYes;
    report(-9, "ZQStorePoint");
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_TRUE(d.ended());
}
