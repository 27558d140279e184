// zqjoy.ini: the two axis records, the window settings and the "Calibrated"
// flag, with each key's default, read rule and format; and where the file is.
#pragma once

#include <QPoint>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "axis_settings.h"
#include "ini_store.h"
#include "zqdlg32.h"

namespace stickjog {

inline constexpr const char* XAxisSection = "X Axis";
inline constexpr const char* YAxisSection = "Y Axis";
inline constexpr const char* SettingsSection = "Settings";
inline constexpr const char* GeneralSection = "General";

// Where zqjoy.ini is read and written. While no file exists at path, the
// file at defaults (when named) is read instead, and the first save starts
// from its bytes.
struct SettingsPath {
    SettingsPath() = default;
    SettingsPath(std::string path, std::string defaults = {}) : path(std::move(path)), defaults(std::move(defaults)) {}
    std::string path;
    std::string defaults;
};

// The folder of the user's file inside the user's configuration folder,
// named after the package.
extern const char* const UserSettingsFolder;

// Beside the program when this user may create files in its folder (a build
// tree, a copied folder); otherwise (an installed program) in the user's
// configuration folder, with the file beside the program as the defaults.
SettingsPath SettingsFilePath();
SettingsPath SettingsFilePathFor(const std::string& programFolder, const std::string& userConfigFolder);
// directory joined with "zqjoy.ini".
std::string SettingsFilePathIn(const std::string& directory);

// An integer key: missing or empty gives the default, otherwise the value's
// leading integer (0 when it does not begin with one).
std::int32_t ReadSettingsInteger(const SettingsPath& file, const char* section, const char* key, std::int32_t def);

// A text key, cut to 39 characters; the default text when missing.
std::string ReadSettingsText(const SettingsPath& file, const char* section, const char* key, const char* def);

// Failures are not reported: the file is either written or left as it was.
// A save creates the file's folder when it is missing.
void WriteSettingsText(const SettingsPath& file, const char* section, const char* key, const std::string& value);

// axisIndex is 1 for X and 2 for Y; an Axis above axisCount falls back to it.
void ReadAxisSettings(const SettingsPath& file, const char* section, AxisSettings& record, int axisIndex,
                      int axisCount);
void WriteAxisSettings(const SettingsPath& file, const char* section, const AxisSettings& record);

// The keys of one action, saved together as one replacement of the file.
using SettingsWrites = std::vector<IniEntry>;
// WriteAxisSettings's ten keys, in its order, added to writes.
void AddAxisSettings(SettingsWrites& writes, const char* section, const AxisSettings& record);

// The "Settings" section at close. A minimised dialog keeps the stored
// position. The keys go into the file in one replacement together with the
// earlier writes of the same action (the close's axis sections). With
// auto-initialise on, the dialog library then stores all axes' settings.
struct WindowSettings {
    bool minimised = false;
    QPoint topLeft;
    std::int16_t controllerId = 0;
    bool autoInit = false;
};
void SaveWindowSettings(const SettingsPath& file, const WindowSettings& settings, const ZqDlgApi& dlg,
                        std::int16_t handle, SettingsWrites earlier = {});

}  // namespace stickjog
