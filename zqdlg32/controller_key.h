// What the library knows of an open controller. ZQAPI32 does not tell a
// handle's controller ID, so saved settings are keyed by the controller's
// make-up: its axis count and each axis's module type.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "zqapi32.h"

namespace zqdlg {

struct ControllerView {
    ConfigurationRecord record{};
    int axisCount() const { return record.AxisCount; }
    std::int16_t moduleType(int axis) const { return moduleTypeOf(record, axis); }
    bool hasAxis(int axis) const { return axis >= 1 && axis <= axisCount(); }
    // Stepper modules have no PID filter.
    bool isServo(int axis) const;
    QString moduleText(int axis) const;
    // e.g. "4-0.1.2.7"
    QString key() const;
};

// nullopt when the configuration cannot be read or its axis count is not
// within 1..16.
std::optional<ControllerView> readController(const ZqApi& api, std::int16_t handle);

}  // namespace zqdlg
