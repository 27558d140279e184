// Record values in edit boxes: shown exactly (shortest text that reads back
// to the same double) and read back strictly.
#pragma once

#include <QString>
#include <optional>

namespace zqdlg {

QString numberText(double value);

// The whole text (blanks around it aside) must be a finite decimal number,
// in the user's locale or with a point; no hex, inf or nan.
std::optional<double> parseNumber(const QString& text);

}  // namespace zqdlg
