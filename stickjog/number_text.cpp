#include "number_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace stickjog {
namespace {

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view skipSpace(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    return text.substr(i);
}

// Length of the longest prefix that is a decimal number; 0 if none.
std::size_t decimalPrefix(std::string_view s)
{
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < s.size() && isDigit(s[i]))
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        std::size_t j = i + 1;
        std::size_t fraction = 0;
        while (j < s.size() && isDigit(s[j]))
            ++j, ++fraction;
        if (digits + fraction > 0) {
            i = j;
            digits += fraction;
        }
    }
    if (digits == 0)
        return 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            ++j;
        std::size_t expDigits = 0;
        while (j < s.size() && isDigit(s[j]))
            ++j, ++expDigits;
        if (expDigits > 0)
            i = j;
    }
    return i;
}

// Whether the magnitude of a decimal number text (digits, optional point and
// fraction, optional exponent; no sign) is at least 1, decided by its value:
// the place of the first nonzero digit plus the exponent, which may have any
// number of digits (saturated far beyond any place a text can hold).
bool atLeastOne(std::string_view body)
{
    std::size_t e = body.find_first_of("eE");
    std::string_view mantissa = body.substr(0, e);
    std::int64_t exponent = 0;
    if (e != std::string_view::npos) {
        std::size_t i = e + 1;
        bool negative = i < body.size() && body[i] == '-';
        if (i < body.size() && (body[i] == '+' || body[i] == '-'))
            ++i;
        constexpr std::int64_t cap = std::int64_t(1) << 60;
        for (; i < body.size(); ++i)
            exponent = exponent >= cap / 10 ? cap : exponent * 10 + (body[i] - '0');
        if (negative)
            exponent = -exponent;
    }
    // Place of the first nonzero digit: 0 for the units, -1 for tenths, ...
    std::size_t point = mantissa.find('.');
    std::size_t integerDigits = point == std::string_view::npos ? mantissa.size() : point;
    std::int64_t place = 0;
    bool found = false;
    std::int64_t position = 0;  // counts digits, skipping the point
    for (char c : mantissa) {
        if (c == '.')
            continue;
        if (c != '0') {
            place = static_cast<std::int64_t>(integerDigits) - 1 - position;
            found = true;
            break;
        }
        ++position;
    }
    return found && place + exponent >= 0;
}

// to_chars, not printf: the C library's numeric locale may use a comma.
std::string formatLimited(int precision, double value)
{
    if (std::isnan(value))
        return "0";
    if (std::isinf(value))
        return value < 0 ? "-1e999" : "1e999";  // reads back as infinity
    char buffer[400];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    std::string text(buffer, r.ptr);
    if (text.size() <= MaxValueText)
        return text;
    r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
    return std::string(buffer, r.ptr);
}

}  // namespace

double ParseDecimal(std::string_view text)
{
    std::string_view s = skipSpace(text);
    std::size_t n = decimalPrefix(s);
    if (n == 0)
        return 0.0;
    std::string prefix(s.substr(0, n));
    bool negative = prefix[0] == '-';
    std::string_view body = prefix;
    if (body[0] == '+' || body[0] == '-')
        body.remove_prefix(1);
    double value = 0.0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Overflow gives infinity, underflow zero, as the C library does.
        value = atLeastOne(body) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc()) {
        value = 0.0;
    }
    (void)end;
    return negative ? -value : value;
}

std::int32_t ParseLongInteger(std::string_view text)
{
    std::string_view s = skipSpace(text);
    bool negative = false;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    std::int64_t value = 0;
    constexpr std::int64_t limit = std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1;
    for (; i < s.size() && isDigit(s[i]); ++i) {
        value = value * 10 + (s[i] - '0');
        if (value > limit)
            value = limit;
    }
    if (negative)
        return static_cast<std::int32_t>(std::max(-value, std::int64_t(std::numeric_limits<std::int32_t>::min())));
    return static_cast<std::int32_t>(std::min(value, std::int64_t(std::numeric_limits<std::int32_t>::max())));
}

std::int32_t ParseInteger(std::string_view text) { return ParseLongInteger(text); }

std::uint32_t ParseUnsignedInteger(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    std::uint64_t value = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
        if (value > std::numeric_limits<std::uint32_t>::max())
            return 0;
    }
    return static_cast<std::uint32_t>(value);
}

std::string FormatFixed6(double value) { return formatLimited(6, value); }
std::string FormatWhole(double value) { return formatLimited(0, value); }

}  // namespace stickjog
