// Text to number and the two number formats, with a point and a comma locale.
#include <QLocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

#include "number_text.h"

using panel::formatFixed;
using panel::textToFloat;

namespace {
// Sets the default locale for one block. The destructor goes back to the C locale, not to the one
// set before, so an inner scope would also end an outer one.
struct LocaleScope {
    explicit LocaleScope(const QLocale& l) { QLocale::setDefault(l); }
    ~LocaleScope() { QLocale::setDefault(QLocale::c()); }
};
// Writes a comma before the decimals and a point between groups, the reverse of what the C locale
// tests use.
const QLocale German(QLocale::German, QLocale::Germany);
}  // namespace

TEST(axispanel_number, AcceptsDecimalNumbersOnly)
{
    // Surrounding spaces are skipped, a digit is needed on only one side of the point, and 1e-400,
    // too small for a double, reads as 0 instead of failing.
    const struct {
        const char* text;
        double value;
    } good[] = {{"0", 0},       {"12", 12},         {"  -12.5 ", -12.5}, {"+3", 3},        {".5", 0.5},
                {"5.", 5},      {"1e3", 1000},      {"1E+3", 1000},      {"-2.5e-1", -0.25}, {"007", 7},
                {"1e-400", 0},  {"123456789012345678901234567890", 1.2345678901234568e29}};
    for (const auto& c : good)
        EXPECT_DOUBLE_EQ(textToFloat(c.text), c.value) << c.text;

    // Special values, hexadecimal, group separators, a leading tab and values beyond the double
    // range are all refused, even where other parsers take them.
    for (const char* bad : {"", "   ", "abc", "12abc", "1e", "1e+", "0x10", "inf", "-inf", "nan", "NAN", "1,5", "1 000",
                            "1.2.3", "--1", "+-1", ".", "-", "e5", "1e5.5", "1e999", "-1e999", "\t1", "1_0"}) {
        try {
            textToFloat(bad);
            ADD_FAILURE() << "accepted '" << bad << "'";
        } catch (const panel::ConversionError& e) {
            // The message quotes the text as it was given, so the blank case keeps its three
            // spaces.
            EXPECT_EQ(e.message(), QStringLiteral("'%1' is not a valid floating point value").arg(bad));
        }
    }
}

// Beyond the double range a text is refused when its value is too large and
// reads as 0 when too small, however long its digits or its exponent.
TEST(axispanel_number, LongTextsAreJudgedByTheirValue)
{
    // A 1 followed by 309 zeros is 1e309, just above the largest double of about 1.8e308. With 400
    // zeros after the point, the final 1 is worth 1e-401, so an exponent of 700 brings it back to
    // 1e299.
    const std::string z309(309, '0'), z400(400, '0');
    const struct {
        std::string text;
        bool accepted;
        double value;
    } cases[] = {
        {"1" + z309 + "e-0000000000", false, 0},
        {"-1" + z309 + "e-0000000000", false, 0},
        {"0." + z400 + "1e+00000000001", true, 0},
        {"0." + z400 + "1e+700", true, 1e299},
        {"1" + z400 + "e-500", true, 1e-100},
        {"1e-99999999999999999999999999", true, 0},
        {"1e+99999999999999999999999999", false, 0},
        {"0e+99999999999999999999999999", true, 0},
        {"1" + z309 + "e-00000000000000000000000010", true, 1e299},
    };
    // The value column counts only for accepted texts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.accepted)
            EXPECT_DOUBLE_EQ(textToFloat(QString::fromStdString(c.text)), c.value);
        else
            EXPECT_THROW(textToFloat(QString::fromStdString(c.text)), panel::ConversionError);
    }
}

TEST(axispanel_number, UsesTheLocaleDecimalSeparator)
{
    LocaleScope german(German);
    EXPECT_DOUBLE_EQ(textToFloat(" 2,5 "), 2.5);
    EXPECT_DOUBLE_EQ(textToFloat("-1,5e2"), -150);
    EXPECT_THROW(textToFloat("2.5"), panel::ConversionError);
    // The group separator is refused even where the locale would place it.
    EXPECT_THROW(textToFloat("1.000,5"), panel::ConversionError);
    EXPECT_EQ(formatFixed(12.5, 6), "12,500000");
    EXPECT_EQ(formatFixed(1234567.25, 6), "1234567,250000");
    EXPECT_EQ(formatFixed(2.5, 0), "3");
}

TEST(axispanel_number, FormatsRoundHalfAwayFromZero)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Rounding goes by the stored binary value: 0.125 is an exact tie and moves away from zero to
    // 0.13. A result of zero carries no minus sign, a carry may add a digit (-999.9999996 gives
    // -1000.000000), and the special values ignore the number of decimals.
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {2.5, 0, "3"},          {-2.5, 0, "-3"},          {0.5, 0, "1"},           {1.5, 0, "2"},
        {-2.4, 0, "-2"},        {7.6, 0, "8"},            {-0.4, 0, "0"},          {-0.0, 0, "0"},
        {1e20, 0, "100000000000000000000"},
        {12.5, 6, "12.500000"}, {-0.25, 6, "-0.250000"},  {0, 6, "0.000000"},      {0.0000004, 6, "0.000000"},
        {-0.0000004, 6, "0.000000"}, {0.0000005, 6, "0.000000"},  // 5e-7 is stored a hair below the tie
        {0.0000006, 6, "0.000001"}, {-999.9999995, 6, "-999.999999"}, {-999.9999996, 6, "-1000.000000"},
        {0.9999996, 6, "1.000000"},
        {0.125, 2, "0.13"},     {-0.125, 2, "-0.13"},     {2.675, 2, "2.67"},  // 2.675 is stored below the tie
        {std::nan(""), 0, "NAN"}, {inf, 6, "INF"},        {-inf, 0, "-INF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatFixed(c.value, c.decimals), c.text) << c.value << " " << c.decimals;
}
