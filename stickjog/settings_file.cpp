/*
 * Settles where the settings live and turns the keys there into numbers and text and back.
 * SettingsFilePath builds the location from the program's folder and the user's configuration
 * folder, and the resulting SettingsPath is handed to the reading and writing calls. Reads go
 * through readFrom, which chooses between the user's file and the defaults anew each time, so
 * nothing is cached here between calls. Writes gather their keys in a SettingsWrites list and end
 * in save, so the keys of one action reach the file together.
 */
#include "settings_file.h"

#include "ini_store.h"
#include "settings_bytes.h"
#include "number_text.h"

namespace stickjog {
namespace {

std::string join(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    // Either separator counts as an ending, so a root folder does not get a second one.
    if (folder.back() == '/' || folder.back() == '\\')
        return folder + name;
    return folder + "/" + name;
}

// The user's own file once it exists; until then the defaults, when named.
const std::string& readFrom(const SettingsPath& file)
{
    std::string bytes;
    // Only Missing leads to the defaults. A file that exists but is Refused is still the one
    // named, so the defaults never stand in for it.
    if (!file.defaults.empty() && ReadSettingsBytes(file.path, bytes) == FileRead::Missing)
        return file.defaults;
    return file.path;
}

void save(const SettingsPath& file, const SettingsWrites& writes)
{
    // The folder has to exist before the file can be written into it. Neither result is passed on,
    // so callers cannot tell a failed save from a good one.
    MakeParentFolders(file.path);
    IniWrite(file.path, writes, file.defaults);
}

}  // namespace

const char* const UserSettingsFolder = ZQ_PACKAGE_NAME;

SettingsPath SettingsFilePath() { return SettingsFilePathFor(ProgramFolder(), UserConfigFolder()); }

SettingsPath SettingsFilePathFor(const std::string& programFolder, const std::string& userConfigFolder)
{
    // This path serves as the settings file itself when the program's folder is writable, and
    // otherwise as the defaults. With /opt/app read-only and a configuration folder of /cfg, path
    // lies in the UserSettingsFolder subfolder of /cfg and defaults is /opt/app/zqjoy.ini.
    std::string beside = SettingsFilePathIn(programFolder);
    // Without a configuration folder the file stays beside the program, and
    // saves there fail as they always did.
    if (userConfigFolder.empty() || FolderWritable(programFolder))
        return SettingsPath(std::move(beside));
    return SettingsPath(SettingsFilePathIn(join(userConfigFolder, UserSettingsFolder)), std::move(beside));
}

std::string SettingsFilePathIn(const std::string& directory) { return join(directory, "zqjoy.ini"); }

std::int32_t ReadSettingsInteger(const SettingsPath& file, const char* section, const char* key, std::int32_t def)
{
    std::optional<std::string> value = IniRead(readFrom(file), section, key);
    // For DeadBand, an empty value gives the default 2048, while text such as abc goes on to
    // ParseInteger and gives 0.
    if (!value || value->empty())
        return def;
    return ParseInteger(*value);
}

std::string ReadSettingsText(const SettingsPath& file, const char* section, const char* key, const char* def)
{
    // Unlike an integer key, a key that is present but empty stays empty here: def replaces only a
    // missing one. The cut below applies to def as well.
    std::string text = IniRead(readFrom(file), section, key).value_or(def);
    if (text.size() > MaxValueText)
        text.resize(MaxValueText);
    return text;
}

void WriteSettingsText(const SettingsPath& file, const char* section, const char* key, const std::string& value)
{
    save(file, {{section, key, value}});
}

void ReadAxisSettings(const SettingsPath& file, const char* section, AxisSettings& record, int axisIndex,
                      int axisCount)
{
    record.Axis = static_cast<std::int16_t>(ReadSettingsInteger(file, section, "Axis", axisIndex));
    // With axisCount 2, a stored 5 read for Y (axisIndex 2) becomes 2.
    if (record.Axis > axisCount)
        record.Axis = static_cast<std::int16_t>(axisIndex);
    record.Display = static_cast<std::int16_t>(ReadSettingsInteger(file, section, "Display", 0));
    record.FastSpeed = ParseDecimal(ReadSettingsText(file, section, "FastSpeed", "500000.0"));
    record.SlowSpeed = ParseDecimal(ReadSettingsText(file, section, "SlowSpeed", "25000.0"));
    record.MaxTravel = ParseDecimal(ReadSettingsText(file, section, "MaxTravel", "10000"));
    record.MinTravel = ParseDecimal(ReadSettingsText(file, section, "MinTravel", "-10000"));
    record.DeadBand = static_cast<std::int16_t>(ReadSettingsInteger(file, section, "DeadBand", 2048));
    record.Zero = ParseLongInteger(ReadSettingsText(file, section, "Zero", "0"));
    record.Range = ParseLongInteger(ReadSettingsText(file, section, "Range", "32768"));
    // The default differs by axis: 0 for X and 1 for Y.
    record.Flip = ReadSettingsInteger(file, section, "Flip", axisIndex - 1);
}

// The key names must match those in ReadAxisSettings; a key renamed on one side alone would read
// back as its default.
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

void WriteAxisSettings(const SettingsPath& file, const char* section, const AxisSettings& record)
{
    SettingsWrites writes;
    AddAxisSettings(writes, section, record);
    save(file, writes);
}

void SaveWindowSettings(const SettingsPath& file, const WindowSettings& settings, const ZqDlgApi& dlg,
                        std::int16_t handle, SettingsWrites writes)
{
    if (!settings.minimised) {
        writes.push_back({SettingsSection, "XPos", std::to_string(settings.topLeft.x())});
        writes.push_back({SettingsSection, "YPos", std::to_string(settings.topLeft.y())});
    }
    writes.push_back({SettingsSection, "ControllerID", std::to_string(settings.controllerId)});
    writes.push_back({SettingsSection, "AutoInit", settings.autoInit ? "1" : "0"});
    // The file is written before the dialog library is called, and that call goes ahead whether or
    // not the save worked.
    save(file, writes);
    if (settings.autoInit)
        dlg.ZQDLG_StoreAllAxes(handle, 0, 0, 0);
}

}  // namespace stickjog
