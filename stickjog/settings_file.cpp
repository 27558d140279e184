#include "settings_file.h"

#include "ini_store.h"
#include "settings_bytes.h"
#include "number_text.h"

namespace stickjog {

std::string SettingsFilePath() { return SettingsFilePathIn(ProgramFolder()); }

std::string SettingsFilePathIn(const std::string& directory)
{
    if (directory.empty())
        return "zqjoy.ini";
    if (directory.back() == '/' || directory.back() == '\\')
        return directory + "zqjoy.ini";
    return directory + "/zqjoy.ini";
}

std::int32_t ReadSettingsInteger(const std::string& path, const char* section, const char* key, std::int32_t def)
{
    std::optional<std::string> value = IniRead(path, section, key);
    if (!value || value->empty())
        return def;
    return ParseInteger(*value);
}

std::string ReadSettingsText(const std::string& path, const char* section, const char* key, const char* def)
{
    std::string text = IniRead(path, section, key).value_or(def);
    if (text.size() > MaxValueText)
        text.resize(MaxValueText);
    return text;
}

void WriteSettingsText(const std::string& path, const char* section, const char* key, const std::string& value)
{
    IniWrite(path, section, key, value);
}

void ReadAxisSettings(const std::string& path, const char* section, AxisSettings& record, int axisIndex,
                      int axisCount)
{
    record.Axis = static_cast<std::int16_t>(ReadSettingsInteger(path, section, "Axis", axisIndex));
    if (record.Axis > axisCount)
        record.Axis = static_cast<std::int16_t>(axisIndex);
    record.Display = static_cast<std::int16_t>(ReadSettingsInteger(path, section, "Display", 0));
    record.FastSpeed = ParseDecimal(ReadSettingsText(path, section, "FastSpeed", "500000.0"));
    record.SlowSpeed = ParseDecimal(ReadSettingsText(path, section, "SlowSpeed", "25000.0"));
    record.MaxTravel = ParseDecimal(ReadSettingsText(path, section, "MaxTravel", "10000"));
    record.MinTravel = ParseDecimal(ReadSettingsText(path, section, "MinTravel", "-10000"));
    record.DeadBand = static_cast<std::int16_t>(ReadSettingsInteger(path, section, "DeadBand", 2048));
    record.Zero = ParseLongInteger(ReadSettingsText(path, section, "Zero", "0"));
    record.Range = ParseLongInteger(ReadSettingsText(path, section, "Range", "32768"));
    record.Flip = ReadSettingsInteger(path, section, "Flip", axisIndex - 1);
}

void AddAxisSettings(SettingsWrites& writes, const char* section, const AxisSettings& record)
{
    auto add = [&](const char* key, std::string value) { writes.push_back({section, key, std::move(value)}); };
    add("Axis", std::to_string(record.Axis));
    add("Display", std::to_string(record.Display));
    add("FastSpeed", FormatFixed6(record.FastSpeed));
    add("SlowSpeed", FormatFixed6(record.SlowSpeed));
    add("MaxTravel", FormatFixed6(record.MaxTravel));
    add("MinTravel", FormatFixed6(record.MinTravel));
    add("DeadBand", std::to_string(record.DeadBand));
    add("Zero", std::to_string(record.Zero));
    add("Range", std::to_string(record.Range));
    add("Flip", std::to_string(record.Flip));
}

void WriteAxisSettings(const std::string& path, const char* section, const AxisSettings& record)
{
    SettingsWrites writes;
    AddAxisSettings(writes, section, record);
    IniWrite(path, writes);
}

void SaveWindowSettings(const std::string& path, const WindowSettings& settings, const ZqDlgApi& dlg,
                        std::int16_t handle, SettingsWrites writes)
{
    if (!settings.minimised) {
        writes.push_back({SettingsSection, "XPos", std::to_string(settings.topLeft.x())});
        writes.push_back({SettingsSection, "YPos", std::to_string(settings.topLeft.y())});
    }
    writes.push_back({SettingsSection, "ControllerID", std::to_string(settings.controllerId)});
    writes.push_back({SettingsSection, "AutoInit", settings.autoInit ? "1" : "0"});
    IniWrite(path, writes);
    if (settings.autoInit)
        dlg.ZQDLG_StoreAllAxes(handle, 0, 0, 0);
}

}  // namespace stickjog
