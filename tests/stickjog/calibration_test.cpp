/*
 * Checks joystick calibration end to end: a scripted handler answers the four prompts, and the
 * stick readings taken along the way must turn into a centre, a range and a dead band in two axis
 * records. The prompt handler is global state, so a test installs it before calibrating and clears
 * it before the objects it captured go away. Three tests supply readings or limits directly; the
 * last one drives an SDL virtual joystick, so that the default reader and default limits are used
 * as well.
 */
#include <gtest/gtest.h>

#include <vector>

#include "calibration.h"
#include "prompt.h"
#include "virtual_joystick.h"

#include <SDL.h>

using namespace stickjog;

namespace {

const char* const Prompts[] = {
    "Center JoyStick and press Enter (or click OK)",
    "Move JoyStick to upper left corner and press Enter (or click OK)",
    "Move JoyStick to lower right corner and press Enter (or click OK)",
    "Re-center JoyStick and press Enter (or click OK)",
};

// Answers each prompt and, like an operator, moves the stick to the next
// reading before answering.
struct Operator {
    std::vector<JoyPosition> readings;
    // -1 matches no prompt index, so by default each prompt is answered OK.
    int cancelAt = -1;  // prompt index answered Cancel
    std::vector<PromptRequest> asked;
    JoyPosition stick;

    Operator()
    {
        // The handler and reader() both capture this, so the object must stay in place and outlive
        // the calibration call.
        SetPromptHandler([this](const PromptRequest& r) {
            const int i = int(asked.size());
            asked.push_back(r);
            // A prompt past the end of the readings leaves the stick where it was.
            if (i < int(readings.size()))
                stick = readings[i];
            return i == cancelAt ? IdCancel : IdOk;
        });
    }
    ~Operator() { SetPromptHandler({}); }
    std::function<JoyPosition()> reader()
    {
        return [this] { return stick; };
    }
};

// Start values differ by field and by axis, so an untouched field or a swap of the two axes shows
// up. Tag 1 gives 1001, 2001, 31 and Flip 1.
AxisSettings before(int tag)
{
    AxisSettings a;
    a.Zero = 1000 + tag;
    a.Range = 2000 + tag;
    a.DeadBand = static_cast<std::int16_t>(30 + tag);
    a.Flip = tag;
    return a;
}

}  // namespace

TEST(Calibration, FourPromptsThenAllSixValues)
{
    // Zero is the mean of the two centre readings, Range half the distance between the corners in
    // either order, and DeadBand a sixteenth of Range, with fractions dropped. In the first row x
    // gives (501 + 502) / 2 = 501, (900 - 100) / 2 = 400 and 400 / 16 = 25. Corners one step
    // apart, 7 and 8, still give Range 0.
    struct Case {
        JoyPosition centre1, upperLeft, lowerRight, centre2;
        std::int32_t xZero, yZero, xRange, yRange;
        std::int16_t xDeadBand, yDeadBand;
        const char* what;
    } cases[] = {
        {{501, 10}, {100, 0}, {900, 65535}, {502, 20}, 501, 15, 400, 32767, 25, 2047, "the usual way round"},
        {{501, 10}, {900, 65535}, {100, 0}, {502, 20}, 501, 15, 400, 32767, 25, 2047, "corners the other way round"},
        {{0, 65535}, {300, 7}, {300, 8}, {1, 65535}, 0, 65535, 0, 0, 0, 0, "equal and near-equal corners"},
        {{32768, 32768}, {0, 0}, {65535, 65535}, {32767, 32769}, 32767, 32768, 32767, 32767, 2047, 2047, "full travel"},
    };
    for (const Case& c : cases) {
        Operator op;
        op.readings = {c.centre1, c.upperLeft, c.lowerRight, c.centre2};
        AxisSettings x = before(0), y = before(1);
        EXPECT_EQ(CalibrateJoystick(nullptr, x, y, op.reader()), 1) << c.what;
        EXPECT_EQ(x.Zero, c.xZero) << c.what;
        EXPECT_EQ(y.Zero, c.yZero) << c.what;
        EXPECT_EQ(x.Range, c.xRange) << c.what;
        EXPECT_EQ(y.Range, c.yRange) << c.what;
        EXPECT_EQ(x.DeadBand, c.xDeadBand) << c.what;
        EXPECT_EQ(y.DeadBand, c.yDeadBand) << c.what;
        EXPECT_EQ(x.Flip, 0);
        EXPECT_EQ(y.Flip, 1);
        // Fatal, because the loop below indexes asked up to 3.
        ASSERT_EQ(op.asked.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(op.asked[i].text, QString::fromLatin1(Prompts[i]));
            EXPECT_EQ(op.asked[i].caption, QStringLiteral("Calibrate Joystick"));
            EXPECT_EQ(op.asked[i].style, unsigned(MbIconInformation | MbOkCancel));
        }
    }
}

TEST(Calibration, CancelAtAnyPromptLeavesBothRecordsAsTheyWere)
{
    // Even a Cancel at the fourth prompt, with three readings already available, must change
    // neither record, so nothing may be stored before the last answer.
    for (int cancelAt = 0; cancelAt < 4; ++cancelAt) {
        Operator op;
        op.readings = {{501, 502}, {100, 100}, {900, 900}, {502, 503}};
        op.cancelAt = cancelAt;
        AxisSettings x = before(0), y = before(1);
        EXPECT_EQ(CalibrateJoystick(nullptr, x, y, op.reader()), 0);
        EXPECT_EQ(op.asked.size(), std::size_t(cancelAt + 1)) << "no prompt after Cancel";
        for (const auto& [got, tag] : {std::pair{x, 0}, std::pair{y, 1}}) {
            AxisSettings want = before(tag);
            EXPECT_EQ(got.Zero, want.Zero) << "cancel at " << cancelAt;
            EXPECT_EQ(got.Range, want.Range);
            EXPECT_EQ(got.DeadBand, want.DeadBand);
        }
    }
}

TEST(Calibration, DefaultCentringFromTheReportedLimits)
{
    // Zero is the midpoint of the limits and Range half their distance: 100 and 901 give 1001 / 2
    // = 500 and 801 / 2 = 400. Equal limits give Range 0.
    struct Case {
        JoyCapabilities caps;
        std::int32_t xZero, xRange, yZero, yRange;
    } cases[] = {
        {{0, 65535, 0, 65535, 2}, 32767, 32767, 32767, 32767},
        {{100, 901, 0, 1023, 2}, 500, 400, 511, 511},
        {{40, 40, 7, 7, 2}, 40, 0, 7, 0},
    };
    for (const Case& c : cases) {
        AxisSettings x = before(0), y = before(1);
        CentreJoystickDefault(x, y, c.caps);
        EXPECT_EQ(x.Zero, c.xZero);
        EXPECT_EQ(x.Range, c.xRange);
        EXPECT_EQ(y.Zero, c.yZero);
        EXPECT_EQ(y.Range, c.yRange);
        EXPECT_EQ(x.DeadBand, 30) << "the dead band stays";
        EXPECT_EQ(y.DeadBand, 31);
    }
}

TEST(Calibration, ReadsJoystickOneThroughTheJoystickService)
{
    ASSERT_TRUE(AttachVirtualJoystick());
    ASSERT_EQ(VirtualJoystickDeviceIndex(), 0) << "the only joystick is joystick 1";
    SDL_Joystick* stick = SDL_JoystickOpen(VirtualJoystickDeviceIndex());
    ASSERT_NE(stick, nullptr);

    const JoyPosition readings[] = {{501, 32768}, {100, 0}, {900, 65535}, {502, 32769}};
    int answered = 0;
    SetPromptHandler([&](const PromptRequest&) {
        // The operator moves the stick, then answers.
        SDL_JoystickSetVirtualAxis(stick, 0, static_cast<Sint16>(int(readings[answered].x) - 32768));
        SDL_JoystickSetVirtualAxis(stick, 1, static_cast<Sint16>(int(readings[answered].y) - 32768));
        ++answered;
        return IdOk;
    });
    AxisSettings x = before(0), y = before(1);
    EXPECT_EQ(CalibrateJoystick(nullptr, x, y), 1);
    // The handler holds references to locals of this test, so it must not stay installed after
    // they are gone.
    SetPromptHandler({});
    EXPECT_EQ(answered, 4);
    EXPECT_EQ(x.Zero, 501);
    EXPECT_EQ(x.Range, 400);
    EXPECT_EQ(x.DeadBand, 25);
    EXPECT_EQ(y.Zero, 32768);
    EXPECT_EQ(y.Range, 32767);
    EXPECT_EQ(y.DeadBand, 2047);

    CentreJoystickDefault(x, y);  // the service reports 0 to 65535
    EXPECT_EQ(x.Zero, 32767);
    EXPECT_EQ(x.Range, 32767);
    EXPECT_EQ(y.Zero, 32767);
    EXPECT_EQ(y.Range, 32767);
    EXPECT_EQ(x.DeadBand, 25);
    SDL_JoystickClose(stick);
}
