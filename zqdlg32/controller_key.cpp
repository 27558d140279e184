/*
 * Reads a controller's configuration record once and answers questions from that copy: servo or
 * stepper, module name, settings key. Changes on the controller show only after another
 * readController.
 */
#include "controller_key.h"

#include <QStringList>

#include "zq_codes.h"

namespace zqdlg {

// Whatever is not a stepper setup module counts as servo, including codes that nobody recognises.
bool ControllerView::isServo(int axis) const { return !zq::isStepperSetupModule(moduleType(axis)); }

QString ControllerView::moduleText(int axis) const
{
    const std::int16_t code = moduleType(axis);
    const char* text = isServo(axis) ? zq::servoModuleText(code) : zq::stepperModuleText(code);
    if (text == zq::ModuleNotSupportedText)
        return QStringLiteral("Unknown module type");
    return QString::fromLatin1(text);
}

QString ControllerView::key() const
{
    QStringList types;
    for (int axis = 1; axis <= axisCount(); ++axis)
        types << QString::number(moduleType(axis));
    return QString::number(axisCount()) + QLatin1Char('-') + types.join(QLatin1Char('.'));
}

std::optional<ControllerView> readController(const ZqApi& api, std::int16_t handle)
{
    ControllerView view;
    if (api.ZQGetConfiguration(handle, &view.record) < 0)
        return std::nullopt;
    // Callers loop from 1 to axisCount(), so this check bounds those loops.
    if (view.axisCount() < 1 || view.axisCount() > 16)
        return std::nullopt;
    return view;
}

}  // namespace zqdlg
