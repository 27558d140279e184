// The panel's text-to-number conversion and its number formats. A text
// converts to a finite number or fails with the conversion error, nothing
// else; in the C locale an accepted text has the value the C library gives
// the same whole text, and a refused one is not a plain decimal number in the
// double range. A formatted value converts back to itself within the
// rounding of its format.
//
// Input: first byte: bit 0 picks the locale (C or German with a decimal
// comma), bit 1 the format test; the rest is the text (UTF-8), and for the
// format test its first 8 bytes are the value.
#include <QLocale>
#include <QString>
#include <cerrno>
#include <cstdlib>

#include "fuzz_check.h"
#include "number_text.h"

namespace {

// Only the characters a plain decimal number is written with, blanks (not
// tabs) around it.
bool plainDecimal(const std::string& s)
{
    return s.find_first_not_of("0123456789+-.eE ") == std::string::npos;
}

void checkText(const std::string& text, bool cLocale)
{
    bool accepted = false;
    double value = 0;
    try {
        value = panel::textToFloat(QString::fromUtf8(text.data(), qsizetype(text.size())));
        accepted = true;
    } catch (const panel::ConversionError&) {
    }
    if (accepted)
        FUZZ_CHECK(std::isfinite(value), "'%s' gave %g", text.c_str(), value);
    if (!cLocale || !plainDecimal(text) || text.find('\0') != std::string::npos)
        return;
    std::size_t first = text.find_first_not_of(' ');
    std::size_t last = text.find_last_not_of(' ');
    if (first == std::string::npos)
        return;
    std::string trimmed = text.substr(first, last - first + 1);
    char* end = nullptr;
    errno = 0;
    double expected = std::strtod(trimmed.c_str(), &end);
    bool whole = end == trimmed.c_str() + trimmed.size();
    bool inRange = std::isfinite(expected);
    if (accepted) {
        FUZZ_CHECK(whole, "'%s' accepted but is no whole number", text.c_str());
        // Below the double range the panel reads 0 where the C library may keep a denormal.
        FUZZ_CHECK(value == expected || (value == 0 && std::fabs(expected) < 2.3e-308), "'%s' gave %.17g, not %.17g",
                   text.c_str(), value, expected);
    } else {
        FUZZ_CHECK(!whole || !inRange, "'%s' refused but reads as %.17g", text.c_str(), expected);
    }
}

void checkFormat(double value)
{
    for (int decimals : {0, 6}) {
        QString text = panel::formatFixed(value, decimals);
        if (!std::isfinite(value)) {
            FUZZ_CHECK(text == "NAN" || text == "INF" || text == "-INF", "%g shown as %s", value, qPrintable(text));
            continue;
        }
        double back = panel::textToFloat(text);
        double rounding = decimals == 0 ? 0.5 : 0.5e-6;
        FUZZ_CHECK(std::fabs(back - value) <= rounding + std::fabs(value) * 0x1p-52, "%.17g shown as %s reads %.17g",
                   value, qPrintable(text), back);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const QLocale German(QLocale::German, QLocale::Germany);
    bool cLocale = (data[0] & 1) == 0;
    QLocale::setDefault(cLocale ? QLocale::c() : German);
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 2) {
        FuzzBytes in(data + 1, size - 1);
        checkFormat(in.rawDouble());
    } else {
        checkText(text, cLocale);
    }
    return 0;
}
