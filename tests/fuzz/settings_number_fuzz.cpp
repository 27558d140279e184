// The settings file's number reads and writes. A decimal read takes the
// longest decimal prefix exactly as the C library does (apart from the hex,
// inf and nan the C library also takes); an integer read is the C library's
// base-10 read clamped to 32 bits; a written number fits its 39 characters and
// reads back to itself within the rounding of its format.
//
// Input: first byte: bit 0 picks the format test, whose value is the next 8
// bytes; otherwise the rest is the text.
#include <cctype>
#include <climits>
#include <cstdlib>
#include <strings.h>

#include "fuzz_check.h"
#include "number_text.h"

namespace {

// Where the C library would read hex, an infinity or a NaN.
bool beyondDecimal(const std::string& s)
{
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
        ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    std::string rest = s.substr(i, 2);
    return strncasecmp(rest.c_str(), "0x", 2) == 0 || (!rest.empty() && (rest[0] == 'i' || rest[0] == 'I' ||
                                                                            rest[0] == 'n' || rest[0] == 'N'));
}

void checkText(const std::string& text)
{
    // The C library reads up to the first NUL; so does a settings value.
    std::string c = text.substr(0, text.find('\0'));
    if (!beyondDecimal(c)) {
        double expected = std::strtod(c.c_str(), nullptr);
        double value = stickjog::ParseDecimal(c);
        FUZZ_CHECK(value == expected || (std::isnan(value) && std::isnan(expected)), "'%s' read %.17g, not %.17g",
                   c.c_str(), value, expected);
    }
    long wide = std::strtol(c.c_str(), nullptr, 10);
    long clamped = wide < INT_MIN ? INT_MIN : wide > INT_MAX ? INT_MAX : wide;
    FUZZ_CHECK(stickjog::ParseLongInteger(c) == clamped, "'%s' read %d, not %ld", c.c_str(),
               stickjog::ParseLongInteger(c), clamped);
}

void checkFormat(double value)
{
    struct Format {
        std::string (*write)(double);
        double rounding;
    };
    for (const Format& f : {Format{stickjog::FormatFixed6, 0.5e-6}, Format{stickjog::FormatWhole, 0.5}}) {
        std::string text = f.write(value);
        FUZZ_CHECK(text.size() <= stickjog::MaxValueText, "%.17g written as %zu characters", value, text.size());
        double back = stickjog::ParseDecimal(text);
        if (std::isnan(value))
            FUZZ_CHECK(back == 0, "NaN written as %s", text.c_str());
        else if (std::isinf(value))
            FUZZ_CHECK(back == value, "%g written as %s", value, text.c_str());
        else
            FUZZ_CHECK(std::fabs(back - value) <= f.rounding + std::fabs(value) * 0x1p-52,
                       "%.17g written as %s reads %.17g", value, text.c_str(), back);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    FuzzBytes in(data + 1, size - 1);
    if (data[0] & 1)
        checkFormat(in.rawDouble());
    else
        checkText(in.rest());
    return 0;
}
