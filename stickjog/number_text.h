// Number reads and writes of the settings file and the configuration dialog:
// always a point as decimal separator, whatever the user's locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace stickjog {

// Texts of values are at most this long (a 40-character buffer).
constexpr std::size_t MaxValueText = 39;

// Leading white space skipped, then the longest prefix that forms a decimal
// number (sign, digits, point and fraction, exponent); 0 without one. No hex,
// inf or nan.
double ParseDecimal(std::string_view text);

// Leading white space skipped, optional sign and base-10 digits; 0 without
// digits; clamped to the 32-bit signed range.
std::int32_t ParseLongInteger(std::string_view text);

// An integer key's value: the leading decimal integer with optional sign
// (white space skipped), 0 when the value does not begin with one, clamped to
// the 32-bit range. Missing or empty values take the default: the caller's
// business, as only it knows whether the key exists.
std::int32_t ParseInteger(std::string_view text);

// The dialog toolkit's unsigned read of an edit: leading blanks skipped, then
// the decimal digits that follow; 0 when none, or when beyond 32 bits.
std::uint32_t ParseUnsignedInteger(std::string_view text);

// printf-style "%f" (six decimals) and "%.0f" with a point. A value whose
// text would pass MaxValueText is written in a shorter form that reads back
// to the same value through ParseDecimal.
std::string FormatFixed6(double value);
std::string FormatWhole(double value);

}  // namespace stickjog
