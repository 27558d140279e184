/*
 * Keeps axis scalings in one in-memory table and checks them for validity. Storing does not
 * validate, so callers run isValidScaling first.
 */
#include "scaling.h"

#include <QHash>
#include <cmath>

namespace zqdlg {
namespace {

QHash<QString, AxisScaling>& table()
{
    static QHash<QString, AxisScaling> t;
    return t;
}

QString slot(const QString& controllerKey, int axis) { return controllerKey + QLatin1Char('/') + QString::number(axis); }

}  // namespace

bool isValidScaling(const AxisScaling& s)
{
    if (!std::isfinite(s.countsPerUnit) || s.countsPerUnit <= 0)
        return false;
    const QString unit = s.unit.trimmed();
    // Surrounding blanks are refused, not removed: " mm" fails, so callers trim beforehand.
    if (unit.isEmpty() || unit != s.unit || unit.size() > MaxUnitLength)
        return false;
    for (QChar c : unit)
        if (!c.isPrint())
            return false;
    return true;
}

// An axis that was never set gets the default AxisScaling, 1.0 and "counts".
AxisScaling scalingOf(const QString& controllerKey, int axis) { return table().value(slot(controllerKey, axis)); }

void setScaling(const QString& controllerKey, int axis, const AxisScaling& scaling)
{
    table().insert(slot(controllerKey, axis), scaling);
}

}  // namespace zqdlg
