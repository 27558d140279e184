/*
 * Pins the byte layout of two records and what is derived from module type codes. The layout tests
 * fill one field, copy the record to raw bytes and look at fixed offsets, so a change of packing
 * or field order fails here.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "zq_codes.h"
#include "zq_records.h"

TEST(Records, LastModuleTypeIsTheRecordsLastTwoBytes)
{
    ConfigurationRecord rec{};
    rec.ModuleType[15] = 0x0102;
    unsigned char bytes[sizeof rec];
    std::memcpy(bytes, &rec, sizeof rec);
    EXPECT_EQ(bytes[42], 0x02);
    EXPECT_EQ(bytes[43], 0x01);
    // The module number counts from 1, so 16 reads ModuleType[15].
    EXPECT_EQ(moduleTypeOf(rec, 16), 0x0102);
}

TEST(Records, UnalignedFieldsAreLittleEndianAtTheirOffsets)
{
    MotionConfig m{};
    m.ProportionalGain = 1.5;
    double read;
    unsigned char bytes[sizeof m];
    std::memcpy(bytes, &m, sizeof m);
    // Offset 36 is no multiple of 8, so the double is copied out instead of being read through a
    // pointer.
    std::memcpy(&read, bytes + 36, sizeof read);
    EXPECT_EQ(read, 1.5);
}

TEST(ModuleTypes, TextsAndSetupChoice)
{
    struct Case {
        std::int16_t code;
        const char* servoText;
        const char* stepperText;
        bool servoSetup;
        bool stepperSetup;
    };
    const char* none = zq::ModuleNotSupportedText;
    // Code 18 selects the servo setup yet has no text, so neither can be derived from the other.
    const Case cases[] = {
        {0, "RV-C Advanced DC Servo (analog output)", none, true, false},
        {1, none, "RV-H Advanced Stepper", false, true},
        {16, "RV-D Advanced DC Servo (PWM output)", none, true, false},
        {18, none, none, true, false},
        {254, "RV-K Servo", none, true, false},
        {255, none, "RV-K Stepper", false, true},
        {-1, none, none, false, false},
        {8, none, none, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(zq::servoModuleText(c.code), c.servoText);
        EXPECT_STREQ(zq::stepperModuleText(c.code), c.stepperText);
        EXPECT_EQ(zq::isServoSetupModule(c.code), c.servoSetup);
        EXPECT_EQ(zq::isStepperSetupModule(c.code), c.stepperSetup);
    }
}
