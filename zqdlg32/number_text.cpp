/*
 * Converts doubles to edit box text and back, using the default locale in both directions.
 */
#include "number_text.h"

#include <QLocale>
#include <cmath>

namespace zqdlg {

QString numberText(double value)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // Plain digits for the magnitudes people type; exponents only beyond.
    const double magnitude = std::fabs(value);
    // Zero is tested by itself because it lies below 1e-6 and would otherwise take the exponent
    // form.
    const bool plain = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e15);
    return locale.toString(value, plain ? 'f' : 'g', QLocale::FloatingPointShortest);
}

std::optional<double> parseNumber(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // Keeps out words such as "inf" and "nan" and the x of hex, while "1e5" passes.
    for (QChar c : t)
        if (c.isLetter() && c.toLower() != QLatin1Char('e'))
            return std::nullopt;
    // Group separators would turn "1,5" into 15 in some locales.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    bool ok = false;
    double v = locale.toDouble(t, &ok);
    // With a decimal comma, "1.5" fails in the user's locale and is read here as 1.5.
    if (!ok)
        v = c.toDouble(t, &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

}  // namespace zqdlg
