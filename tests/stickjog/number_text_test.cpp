#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "number_text.h"

using namespace stickjog;

TEST(NumberText, DecimalTakesTheLongestPrefix)
{
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"1.5e3", 1500},  {" 12abc", 12},  {"fast", 0},     {"", 0},        {"-7x", -7},
        {"1e", 1},        {"1e+", 1},      {".5", 0.5},     {"5.", 5},      {".", 0},
        {"+2.25", 2.25},  {"0x10", 0},     {"inf", 0},      {"nan", 0},     {"\t-3.5E-1z", -0.35},
        {"1,5", 1},       {"500000.000000", 500000},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ParseDecimal(c.text), c.value) << c.text;
    EXPECT_TRUE(std::isinf(ParseDecimal("1e999")));
    EXPECT_EQ(ParseDecimal("1e-999"), 0.0);
}

// Beyond the double range: infinity when the value is large, zero when it is
// small, whatever the exponent's sign says. (ParseDecimal takes any length;
// the settings reader cuts at 39 characters before it.)
TEST(NumberText, OverflowAndUnderflowAreToldByTheValue)
{
    const std::string zeros400(400, '0');
    struct Case {
        std::string text;
        bool infinite;
    } cases[] = {
        {"1e999", true},
        {"-1e999", true},
        {"1e-999", false},
        {"1" + zeros400 + "e-10", true},             // 1e390: negative exponent, huge value
        {"1" + zeros400 + "e-0000000000", true},     // an exponent of many digits that is zero
        {"0." + zeros400 + "1e+10", false},          // 1e-391: positive exponent, tiny value
        {"0." + zeros400 + "1e+00000000001", false},
        {"0.00" + zeros400 + "5e99999999999999999999", true},
        {"123" + zeros400 + "e-99999999999999999999", false},
        {zeros400 + "1e330", true},                  // leading zeros before the point count for nothing
    };
    EXPECT_DOUBLE_EQ(ParseDecimal("0." + zeros400 + "1e+700"), 1e299);  // in range: no guess at all
    for (const Case& c : cases) {
        double v = ParseDecimal(c.text);
        if (c.infinite)
            EXPECT_TRUE(std::isinf(v)) << c.text.substr(0, 60) << " gave " << v;
        else
            EXPECT_EQ(v, 0.0) << c.text.substr(0, 60);
    }
}

TEST(NumberText, IntegersTakeSignAndDigitsAndClamp)
{
    struct Case {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"-7x", -7}, {"", 0}, {"  42", 42}, {"+5", 5}, {"abc", 0}, {"- 5", 0},
        {"99999999999", std::numeric_limits<std::int32_t>::max()},
        {"-99999999999", std::numeric_limits<std::int32_t>::min()},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseLongInteger(c.text), c.value) << c.text;
}

TEST(NumberText, UnsignedReadTakesLeadingDigitsOnly)
{
    EXPECT_EQ(ParseUnsignedInteger("  2048"), 2048u);
    EXPECT_EQ(ParseUnsignedInteger("abc"), 0u);
    EXPECT_EQ(ParseUnsignedInteger("-5"), 0u);
    EXPECT_EQ(ParseUnsignedInteger("70000"), 70000u);
    EXPECT_EQ(ParseUnsignedInteger("12ab"), 12u);
    EXPECT_EQ(ParseUnsignedInteger("99999999999"), 0u);
}

TEST(NumberText, FormatsUseAPointAndStayWithinTheLimit)
{
    EXPECT_EQ(FormatFixed6(500000), "500000.000000");
    EXPECT_EQ(FormatFixed6(-10000), "-10000.000000");
    EXPECT_EQ(FormatWhole(12.6), "13");
    EXPECT_EQ(FormatWhole(2.5), "2");  // printf rounds ties to even
    for (double v : {1e32, -1e33, 1e300, std::numeric_limits<double>::max(), 1.0 / 3 * 1e40}) {
        std::string fixed = FormatFixed6(v), whole = FormatWhole(v);
        EXPECT_LE(fixed.size(), MaxValueText) << fixed;
        EXPECT_LE(whole.size(), MaxValueText) << whole;
        EXPECT_EQ(ParseDecimal(fixed), v) << fixed;
        EXPECT_EQ(ParseDecimal(whole), v) << whole;
    }
    EXPECT_TRUE(std::isinf(ParseDecimal(FormatFixed6(-std::numeric_limits<double>::infinity()))));
}
