#include "number_text.h"

#include <QLocale>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace panel {

ConversionError::ConversionError(const QString& typed)
    : std::runtime_error("conversion failed"), message_(QStringLiteral("'%1' is not a valid floating point value").arg(typed))
{
}

namespace {

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

constexpr long long ExponentCap = 1000000000000000000LL;

// The decimal exponent of the leading significant digit, to tell an overflow
// from an underflow when the text is out of the double range.
long long leadingExponent(const std::string& mantissa, long long exponent)
{
    std::size_t point = mantissa.find('.');
    if (point == std::string::npos)
        point = mantissa.size();
    std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string::npos)
        return -1;
    if (first < point)
        return exponent + static_cast<long long>(point - first - 1);
    return exponent - static_cast<long long>(first - point);
}

}  // namespace

double textToFloat(const QString& text)
{
    const QString separator = QLocale().decimalPoint();
    qsizetype i = 0, end = text.size();
    while (i < end && text[i] == u' ')
        ++i;
    while (end > i && text[end - 1] == u' ')
        --end;

    std::string plain;  // the number in the form from_chars reads
    bool negative = false;
    if (i < end && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int digits = 0;
    bool seenSeparator = false;
    while (i < end) {
        if (isDigit(text[i])) {
            plain += char(text[i].unicode());
            ++digits;
            ++i;
        } else if (!seenSeparator && !separator.isEmpty() && QStringView(text).mid(i).startsWith(separator)) {
            plain += '.';
            seenSeparator = true;
            i += separator.size();
        } else {
            break;
        }
    }
    if (digits == 0)
        throw ConversionError(text);

    std::string mantissa = plain;
    long long exponent = 0;
    if (i < end && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        std::string exp;
        if (i < end && (text[i] == u'+' || text[i] == u'-'))
            exp += char(text[i++].unicode());
        int expDigits = 0;
        while (i < end && isDigit(text[i])) {
            exp += char(text[i++].unicode());
            ++expDigits;
        }
        if (expDigits == 0)
            throw ConversionError(text);
        plain += 'e' + exp;
        // Saturated far beyond any text's length, so that adding the digits'
        // place still gives the sign of the value's true exponent; leading
        // zeros add nothing.
        for (char c : exp)
            if (isDigit(QChar(c)))
                exponent = exponent >= ExponentCap / 10 ? ExponentCap : exponent * 10 + (c - '0');
        if (exp[0] == '-')
            exponent = -exponent;
    }
    if (i != end)
        throw ConversionError(text);

    double value = 0.0;
    auto [ptr, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (ec == std::errc::result_out_of_range) {
        if (leadingExponent(mantissa, exponent) > 0)
            throw ConversionError(text);  // beyond the double range
        value = 0.0;                      // below it: as good as zero
    } else if (ec != std::errc() || ptr != plain.data() + plain.size()) {
        throw ConversionError(text);
    }
    return negative ? -value : value;
}

QString formatFixed(double value, int decimals)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");

    std::string digits;
    if (decimals == 0) {
        // std::round rounds half away from zero on the exact value.
        char buffer[400];
        std::snprintf(buffer, sizeof buffer, "%.0f", std::round(value));
        digits = buffer;
    } else {
        // The exact decimal expansion of a double ends within 1074 decimals,
        // so this prints it unrounded; round it by hand afterwards.
        static thread_local std::string buffer(1500, '\0');
        int n = std::snprintf(buffer.data(), buffer.size(), "%.1080f", std::fabs(value));
        std::string exact(buffer.data(), static_cast<std::size_t>(n));
        std::size_t point = exact.find('.');
        std::string kept = exact.substr(0, point) + exact.substr(point + 1, static_cast<std::size_t>(decimals));
        if (exact[point + 1 + static_cast<std::size_t>(decimals)] >= '5') {
            int k = static_cast<int>(kept.size()) - 1;
            while (k >= 0 && kept[static_cast<std::size_t>(k)] == '9')
                kept[static_cast<std::size_t>(k--)] = '0';
            if (k < 0)
                kept.insert(kept.begin(), '1');
            else
                ++kept[static_cast<std::size_t>(k)];
        }
        digits = kept.substr(0, kept.size() - static_cast<std::size_t>(decimals)) + '.' +
                 kept.substr(kept.size() - static_cast<std::size_t>(decimals));
        if (value < 0)
            digits.insert(digits.begin(), '-');
    }
    // A value that rounds to zero shows no sign.
    if (digits[0] == '-' && digits.find_first_not_of("-0.") == std::string::npos)
        digits.erase(0, 1);

    QString result = QString::fromLatin1(digits.data(), static_cast<qsizetype>(digits.size()));
    if (decimals > 0)
        result.replace(u'.', QLocale().decimalPoint());
    return result;
}

}  // namespace panel
