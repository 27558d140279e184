// Per-axis scaling, kept by the library for the run and saved with the other
// axis settings.
#pragma once

#include <QString>

namespace zqdlg {

struct AxisScaling {
    double countsPerUnit = 1.0;
    QString unit = QStringLiteral("counts");
    bool operator==(const AxisScaling&) const = default;
};

// Longest unit name the dialog and the settings file accept.
constexpr int MaxUnitLength = 16;

bool isValidScaling(const AxisScaling& s);

// controllerKey as ControllerView::key().
AxisScaling scalingOf(const QString& controllerKey, int axis);
void setScaling(const QString& controllerKey, int axis, const AxisScaling& scaling);

}  // namespace zqdlg
