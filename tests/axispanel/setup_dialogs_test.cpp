// The servo and stepper setup: what they show, and what OK, a failing box
// and Cancel write back.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstring>

#include "panel_fixture.h"

using namespace panel_test;

namespace {

MotionConfig patternedMotion()
{
    MotionConfig c{};
    auto* bytes = reinterpret_cast<unsigned char*>(&c);
    for (std::size_t i = 0; i < sizeof c; ++i)
        bytes[i] = static_cast<unsigned char>(0xA0 + i);
    c.Acceleration = 12.5;
    c.Deceleration = -0.25;
    c.MaxVelocity = 1000;
    c.MinVelocity = 0;
    c.ProportionalGain = 0.0000004;
    c.MaxTorque = 2.25;
    return c;
}

// Starts from another byte than the motion pattern, so the two records cannot pass for each other.
// The six gains and limits are distinct, which exposes swapped boxes, and whole, so they survive
// the trip through text unchanged.
FilterConfig patternedFilter()
{
    FilterConfig c{};
    auto* bytes = reinterpret_cast<unsigned char*>(&c);
    for (std::size_t i = 0; i < sizeof c; ++i)
        bytes[i] = static_cast<unsigned char>(0x10 + i);
    c.DerivativeGain = 3;
    c.DerivSampling = 4;
    c.IntegralGain = 1;
    c.IntegrationLimit = 2;
    c.VelocityGain = 5;
    c.FollowingError = 6;
    return c;
}

// Compares raw memory, so padding and fields that no box shows count too. It suits plain records
// only.
template <typename Record>
bool sameBytes(const Record& a, const Record& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

// Adds three axes and patterned records to the base fixture. In the tests axis 2 (type 7) uses the
// stepper dialog, while axes 1 and 3 use the servo dialog. Axis 1 is in force until selectAxis is
// called.
class SetupDialogs : public RecordedPanel {
protected:
    void SetUp() override
    {
        RecordedPanel::SetUp();
        // Replaces the base fixture's four axes, and has to come before start() creates the forms
        // from them.
        setAxes({0, 7, 254});
        motion->setMotionConfig(patternedMotion());
        motion->setFilterConfig(patternedFilter());
        ASSERT_TRUE(start());
    }
    // Takes the axis number counted from 1, while the list counts from 0. The signal is emitted by
    // hand because setCurrentIndex does not emit activated.
    void selectAxis(int axis)
    {
        main().AxisList->setCurrentIndex(axis - 1);
        emit main().AxisList->activated(axis - 1);
    }
    // Leaves out the reads, so a test can compare just what went to the controller.
    std::vector<std::string> writes() const { return rec::callsStartingWith(calls(), "ZQSet"); }
};

TEST_F(SetupDialogs, ServoShowsCaptionAndSixDecimalValues)
{
    selectAxis(3);
    panel::TServoDialog& d = *forms.ServoDialog;
    d.show();
    EXPECT_EQ(d.windowTitle(), "Servo Setup");
    EXPECT_EQ(d.size(), QSize(506, 294));
    EXPECT_EQ(d.Axis->text(), "  Axis 3 - RV-K Servo");
    // Selecting the axis makes no call of its own; showing the dialog reads each record once,
    // motion before filter.
    EXPECT_EQ(calls(), (std::vector<std::string>{"ZQGetMotionConfig(0, 3, &)", "ZQGetFilterConfig(0, 3, &)"}));
    EXPECT_EQ(d.AccEdit->text(), "12.500000");
    EXPECT_EQ(d.DecEdit->text(), "-0.250000");
    EXPECT_EQ(d.MaxEdit->text(), "1000.000000");
    EXPECT_EQ(d.GainEdit->text(), "0.000000");
    EXPECT_EQ(d.TorqueEdit->text(), "2.250000");
    EXPECT_EQ(d.IntGainEdit->text(), "1.000000");
    EXPECT_EQ(d.LimitEdit->text(), "2.000000");
    EXPECT_EQ(d.DerivEdit->text(), "3.000000");
    EXPECT_EQ(d.SampleEdit->text(), "4.000000");
    EXPECT_EQ(d.FollowEdit->text(), "6.000000");
    EXPECT_EQ(d.VelGainEdit->text(), "5.000000");
    EXPECT_TRUE(d.font().bold());
    EXPECT_EQ(d.font().pixelSize(), 11);
    d.reject();
}

TEST_F(SetupDialogs, ServoOkWithoutEditsWritesBothRecordsBackByteForByte)
{
    panel::TServoDialog& d = *forms.ServoDialog;
    d.show();
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(writes(), (std::vector<std::string>{"ZQSetMotionConfig(0, 1, &)", "ZQSetFilterConfig(0, 1, &)"}));

    // The gain is the one field that changes, since OK converts the displayed text and not the
    // number first read.
    MotionConfig expected = patternedMotion();
    expected.ProportionalGain = 0;  // went back as "0.000000"
    EXPECT_TRUE(sameBytes(motion->lastMotionConfig(), expected));
    EXPECT_TRUE(sameBytes(motion->lastFilterConfig(), patternedFilter()));
}

// OK converts the motion boxes, writes that record, and only then turns to the filter boxes. A bad
// motion box therefore stops both writes, while a bad filter box comes too late to hold back the
// motion record.
TEST_F(SetupDialogs, ServoOkStopsAtTheFirstBoxThatDoesNotConvert)
{
    struct Case {
        const char* edit;
        std::vector<std::string> writes;
    };
    const Case cases[] = {
        {"AccEdit", {}},
        {"GainEdit", {}},
        {"LimitEdit", {"ZQSetMotionConfig(0, 1, &)"}},
        {"VelGainEdit", {"ZQSetMotionConfig(0, 1, &)"}},
    };
    panel::TServoDialog& d = *forms.ServoDialog;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit);
        prompts.clear();
        // Showing rereads both records, so texts from the round before do not carry over.
        d.show();
        motion->clear();
        d.AccEdit->setText("77");
        d.IntGainEdit->setText("88");
        // Set last, so in the AccEdit round it replaces the 77. The box is found by its object
        // name.
        d.findChild<QLineEdit*>(c.edit)->setText("abc");
        QTest::mouseClick(d.OKBtn, Qt::LeftButton);

        // Exactly one prompt: conversion ends at the first failure. The prompt adds a full stop to
        // the converter's message.
        ASSERT_EQ(prompts.size(), 1u);
        EXPECT_EQ(prompts[0].text, "'abc' is not a valid floating point value.");
        EXPECT_EQ(prompts[0].caption, "Ostrel ZQAPI 32-bit Sample");
        EXPECT_EQ(writes(), c.writes);
        EXPECT_FALSE(d.isVisible());
        // The dialog closes as accepted even after a failure, so its result does not tell whether
        // the records were written.
        EXPECT_EQ(d.result(), QDialog::Accepted);
        if (!c.writes.empty()) {
            EXPECT_EQ(motion->lastMotionConfig().Acceleration, 77);
        }
        // Fields before the failing box hold their new values in the dialog's record.
        if (std::strcmp(c.edit, "VelGainEdit") == 0) {
            // VelGainEdit is converted after IntGainEdit, so the 88 is already in the dialog's
            // record although the filter was never written.
            EXPECT_EQ(d.Filter.IntegralGain, 88);
        }
        if (std::strcmp(c.edit, "GainEdit") == 0) {
            EXPECT_EQ(d.Motion.Acceleration, 77);
        }
    }
}

// All three ways out must end as rejected. The 999 typed each time must reach neither the
// controller nor the next showing.
TEST_F(SetupDialogs, CancelEscAndCloseWriteNothingAndTheNextShowingRereads)
{
    panel::TServoDialog& d = *forms.ServoDialog;
    for (int way = 0; way < 3; ++way) {
        d.show();
        d.AccEdit->setText("999");
        if (way == 0)
            QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
        else if (way == 1)
            QTest::keyClick(&d, Qt::Key_Escape);
        else
            d.close();
        EXPECT_FALSE(d.isVisible()) << way;
        EXPECT_EQ(d.result(), QDialog::Rejected) << way;
    }
    EXPECT_TRUE(writes().empty());
    d.show();
    EXPECT_EQ(d.AccEdit->text(), "12.500000");
    d.reject();
}

TEST_F(SetupDialogs, StepperShowsAndWritesItsOwnRecord)
{
    selectAxis(2);
    panel::TStepperDialog& d = *forms.StepperDialog;
    d.show();
    EXPECT_EQ(d.windowTitle(), "Stepper Setup ");
    EXPECT_EQ(d.size(), QSize(242, 244));
    EXPECT_EQ(d.Axis->text(), "  Axis 2 - RV-G Stepper w/Encoder");
    // The stepper has no filter record, so a single read is expected.
    EXPECT_EQ(calls(), std::vector<std::string>{"ZQGetMotionConfig(0, 2, &)"});
    EXPECT_EQ(d.MinEdit->text(), "0.000000");
    EXPECT_EQ(d.MaxEdit->text(), "1000.000000");

    // Enter presses OK; unshown fields go back untouched.
    d.MinEdit->setText("5");
    d.MinEdit->setFocus();
    // Return reaches OK from within the edit box, as the dialog's default button.
    QTest::keyClick(d.MinEdit, Qt::Key_Return);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(writes(), std::vector<std::string>{"ZQSetMotionConfig(0, 2, &)"});
    MotionConfig expected = patternedMotion();
    expected.MinVelocity = 5;
    EXPECT_TRUE(sameBytes(motion->lastMotionConfig(), expected));
    EXPECT_EQ(forms.ServoDialog->Motion.MinVelocity, 0);  // the servo setup keeps its own

    // A failing box writes nothing, reports, and closes.
    motion->clear();
    d.show();
    d.MinEdit->setText("abc");
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    EXPECT_TRUE(writes().empty());
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].text, "'abc' is not a valid floating point value.");
    EXPECT_FALSE(d.isVisible());
}

TEST_F(SetupDialogs, DecimalCommaLocale)
{
    // Set after the forms exist, which shows that the locale is looked up at each conversion and
    // not kept from creation.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    panel::TStepperDialog& d = *forms.StepperDialog;
    d.show();
    EXPECT_EQ(d.AccEdit->text(), "12,500000");
    EXPECT_EQ(d.DecEdit->text(), "-0,250000");
    EXPECT_EQ(d.MaxEdit->text(), "1000,000000");  // no group separator
    // Spaces and a capital E are accepted: -1.5 times 100 gives the -150 expected below.
    d.DecEdit->setText(" -1,5E2 ");
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    EXPECT_EQ(motion->lastMotionConfig().Deceleration, -150);
    EXPECT_TRUE(prompts.empty());

    d.show();
    d.AccEdit->setText("1.5");  // a point is not the separator here
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].text, "'1.5' is not a valid floating point value.");

    // The main form's distance and readouts follow the same locale.
    prompts.clear();
    main().Distance->setText("2,5");
    motion->clear();
    QTest::mouseClick(main().MovePlusButton, Qt::LeftButton);
    // The text 2,5 arrives as the number 2.5; the log writes it with a point whatever the locale.
    EXPECT_EQ(calls(), std::vector<std::string>{"ZQMoveRelative(0, 1, 2.5)"});
    motion->setOut("ZQGetPositionEx", -1234.5);
    main().DisplayTimerTick();
    // -1234.5 is an exact tie and goes away from zero, and no group separator appears.
    EXPECT_EQ(main().ActualPos->text(), "-1235");
}
