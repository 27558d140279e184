// All axes' settings of one controller in a file in the user's configuration
// directory: whole motion and filter records (every byte, as the controller
// gave them) and the scaling.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

#include "controller_key.h"
#include "scaling.h"

namespace zqdlg {

struct AxisSettings {
    MotionConfig motion{};
    std::optional<FilterConfig> filter;  // servo axes only
    AxisScaling scaling;
};

// Far above any real file (16 axes make about 6 KB); a larger one is refused.
constexpr qint64 MaxSettingsFileBytes = 1024 * 1024;

// <config dir>/zqdlg32/controller-<key>.ini, where <config dir> is the
// generic configuration location ($XDG_CONFIG_HOME or ~/.config here).
QString settingsFilePath(const ControllerView& controller);

QByteArray formatSettings(const ControllerView& controller, const QList<AxisSettings>& axes);

// nullopt with why set when the text is not a settings file for exactly this
// controller: every axis present, every record whole, nothing unknown.
std::optional<QList<AxisSettings>> parseSettings(const QByteArray& text, const ControllerView& controller,
                                                 QString& why);

// ZQDLG_StoreAllAxes and ZQDLG_LoadAllAxes: 0 or a negative result.
std::int16_t storeAllAxes(std::int16_t handle);
std::int16_t loadAllAxes(std::int16_t handle);

}  // namespace zqdlg
