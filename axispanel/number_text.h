// The panel's one conversion from edit-box text to a number, and its two
// number formats ("0" and "0.000000"). Both use the default QLocale's decimal
// separator.
#pragma once

#include <QString>
#include <stdexcept>

namespace panel {

// Thrown when a text is not a decimal number; abandons the running handler.
class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(const QString& typed);
    const QString& message() const { return message_; }  // "'abc' is not a valid floating point value"

private:
    QString message_;
};

// Blanks around, optional sign, digits with at most one decimal separator,
// optional exponent. Nothing else: no hex, inf, nan or group separators.
double textToFloat(const QString& text);

// Rounded half away from zero to the given number of decimals, no group
// separators, at least one digit before the separator.
QString formatFixed(double value, int decimals);

inline QString formatWhole(double value) { return formatFixed(value, 0); }
inline QString formatSetup(double value) { return formatFixed(value, 6); }

}  // namespace panel
