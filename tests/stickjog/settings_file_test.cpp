/*
 * Checks where the settings file is placed and how axis and window settings are read from it and
 * written back. A settings path can carry a second file with defaults, which is read until the
 * first exists and then copied by the first save. The fixture tests work in a temporary folder,
 * lay down exact text and compare the whole file afterwards, so key order, number format and
 * untouched lines count as much as the values.
 */
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

#include "recording_control.h"
#include "settings_bytes.h"
#include "settings_file.h"
#include "unprivileged.h"

using namespace stickjog;

class SettingsFileTest : public testing::Test {
protected:
    // A new folder for each test, removed with the fixture, so a test starts with no settings
    // file.
    QTemporaryDir dir;
    std::string path() const { return SettingsFilePathIn(dir.path().toStdString()); }
    void put(const std::string& text) const
    {
        // Opening for writing empties an existing file, and the destructor closes it, so the text
        // is on disk before the next read. A failed ASSERT leaves only this helper, not the test
        // that called it.
        QFile f(QString::fromStdString(path()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), static_cast<qint64>(text.size()));
    }
    std::string contents() const { return contentsOf(path()); }
    static std::string contentsOf(const std::string& file)
    {
        // The marker tells a file that can't be opened from an empty one.
        QFile f(QString::fromStdString(file));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
    }
};

TEST_F(SettingsFileTest, PathIsBesideTheProgram)
{
    EXPECT_EQ(SettingsFilePathIn("/opt/app"), "/opt/app/zqjoy.ini");
    EXPECT_EQ(SettingsFilePathIn("/opt/app/"), "/opt/app/zqjoy.ini");
}

// A folder the user may write keeps the file beside the program (root's
// build tree too); one it may not (an installed program) sends it to the
// user's configuration folder, with the program's file as the defaults.
TEST_F(SettingsFileTest, PathInAFolderTheUserMayNotWriteIsTheUsers)
{
    // Mode bits do not keep root from writing, so the 0555 below has its effect only for an
    // ordinary user.
    if (zq_test::RanAsNobody())
        return;
    const std::string program = dir.path().toStdString();
    const SettingsPath beside = SettingsFilePathFor(program, "/home/u/.config");
    EXPECT_EQ(beside.path, program + "/zqjoy.ini");
    EXPECT_EQ(beside.defaults, "");

    ASSERT_EQ(chmod(program.c_str(), 0555), 0);
    const SettingsPath users = SettingsFilePathFor(program, "/home/u/.config/");
    const SettingsPath nowhere = SettingsFilePathFor(program, "");
    // Made writable again before the checks, so a failed check does not leave the folder locked.
    chmod(program.c_str(), 0755);
    EXPECT_EQ(users.path, "/home/u/.config/zq-motion-demos/zqjoy.ini");
    EXPECT_EQ(users.defaults, program + "/zqjoy.ini");
    EXPECT_EQ(nowhere.path, program + "/zqjoy.ini") << "no configuration folder: beside the program, as before";
}

TEST(UserConfigFolder, FollowsTheBaseDirectoryRules)
{
    // Copies the value, because a later setenv may invalidate the pointer from getenv, and keeps
    // unset apart from empty.
    auto keep = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    auto put = [](const char* name, const std::optional<std::string>& v) {
        v ? setenv(name, v->c_str(), 1) : unsetenv(name);
    };
    const auto home = keep("HOME"), config = keep("XDG_CONFIG_HOME");
    struct Case {
        std::optional<std::string> config, home;
        std::string expected;
    };
    const Case cases[] = {
        {"/x/conf", "/h", "/x/conf"},
        {"relative/conf", "/h", "/h/.config"},  // a relative one is ignored
        {"", "/h", "/h/.config"},
        {std::nullopt, "/h", "/h/.config"},
        {std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        put("XDG_CONFIG_HOME", c.config);
        put("HOME", c.home);
        EXPECT_EQ(UserConfigFolder(), c.expected) << c.config.value_or("(unset)") << " " << c.home.value_or("(unset)");
    }
    // The environment belongs to the whole process, so later tests need the old values back.
    // EXPECT does not leave the function, so a failed case still gets here.
    put("HOME", home);
    put("XDG_CONFIG_HOME", config);
}

TEST_F(SettingsFileTest, TheProgramsFileGivesTheDefaultsUntilTheUsersOwnExists)
{
    const std::string site = "; site defaults\n[X Axis]\nFastSpeed=1234\nSite=1\n[Settings]\nXPos=7\n";
    put(site);
    // None of the folders below home exist yet, so reads fall back to the program's file.
    const SettingsPath file(dir.filePath("home/.config/zq-motion-demos/zqjoy.ini").toStdString(), path());
    AxisSettings x;
    ReadAxisSettings(file, XAxisSection, x, 1, 4);
    EXPECT_EQ(x.FastSpeed, 1234.0);
    EXPECT_EQ(ReadSettingsInteger(file, SettingsSection, "XPos", 100), 7);

    // The first save makes the user's folders and starts from the program's
    // file, which stays as it was.
    x.SlowSpeed = 99;
    WriteAxisSettings(file, XAxisSection, x);
    // FastSpeed is rewritten in its place and Site is kept, while the missing keys go at the end
    // of their own section, before [Settings].
    EXPECT_EQ(contentsOf(file.path),
              "; site defaults\n[X Axis]\nFastSpeed=1234.000000\nSite=1\nAxis=1\nDisplay=0\nSlowSpeed=99.000000\n"
              "MaxTravel=10000.000000\nMinTravel=-10000.000000\nDeadBand=2048\nZero=0\nRange=32768\nFlip=0\n"
              "[Settings]\nXPos=7\n");
    EXPECT_EQ(contents(), site);
    struct stat st {};
    ASSERT_EQ(stat(dir.filePath("home/.config/zq-motion-demos").toLocal8Bit().constData(), &st), 0);
    // The mask removes the file type bits; the new folder is open to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // From then on the user's own file is the one read and written.
    put("[Settings]\nXPos=8\n");
    WriteSettingsText(file, GeneralSection, "Calibrated", "1");
    // The 7 was copied by the first save; the 8 now in the program's file no longer counts.
    EXPECT_EQ(ReadSettingsInteger(file, SettingsSection, "XPos", 100), 7);
    EXPECT_EQ(ReadSettingsInteger(file, GeneralSection, "Calibrated", 0), 1);
    EXPECT_EQ(contents(), "[Settings]\nXPos=8\n");
}

TEST_F(SettingsFileTest, DefaultsWithoutAFile)
{
    AxisSettings x, y;
    x.LastPosition = 7;
    x.SavedSpeed = 8;
    // The last two arguments are the default axis number and the number of axes.
    ReadAxisSettings(path(), XAxisSection, x, 1, 4);
    ReadAxisSettings(path(), YAxisSection, y, 2, 4);
    EXPECT_EQ(x.Axis, 1);
    EXPECT_EQ(x.Display, 0);
    EXPECT_EQ(x.FastSpeed, 500000.0);
    EXPECT_EQ(x.SlowSpeed, 25000.0);
    EXPECT_EQ(x.MaxTravel, 10000.0);
    EXPECT_EQ(x.MinTravel, -10000.0);
    EXPECT_EQ(x.DeadBand, 2048);
    EXPECT_EQ(x.Zero, 0);
    EXPECT_EQ(x.Range, 32768);
    EXPECT_EQ(x.Flip, 0);
    EXPECT_EQ(x.LastPosition, 7);  // never read from the file
    EXPECT_EQ(x.SavedSpeed, 8);
    EXPECT_EQ(y.Axis, 2);
    EXPECT_EQ(y.Flip, 1);
    EXPECT_EQ(ReadSettingsInteger(path(), SettingsSection, "XPos", 100), 100);
    // Reading must not create the file.
    EXPECT_EQ(contents(), "<missing>");
}

TEST_F(SettingsFileTest, ReadRules)
{
    put("[X Axis]\n"
        "Axis=5\nDisplay=7\nFastSpeed=1.5e3\nSlowSpeed= 12abc\nMaxTravel=fast\nMinTravel=0x10\n"
        "DeadBand=70000\nZero=-7x\nRange=\nFlip=\n"
        "[Y Axis]\nAxis=0\nDisplay=\nFastSpeed=1234567890123456789012345678901234567899\n"
        "DeadBand=abc\nZero=99999999999\nRange=-99999999999\n"
        "[Settings]\nControllerID=65539\nXPos=-20\n");
    AxisSettings x, y;
    ReadAxisSettings(path(), XAxisSection, x, 1, 4);
    ReadAxisSettings(path(), YAxisSection, y, 2, 4);
    EXPECT_EQ(x.Axis, 1);  // 5 is beyond four axes
    EXPECT_EQ(x.Display, 7);
    EXPECT_EQ(x.FastSpeed, 1500.0);
    EXPECT_EQ(x.SlowSpeed, 12.0);
    EXPECT_EQ(x.MaxTravel, 0.0);
    EXPECT_EQ(x.MinTravel, 0.0);  // no hex
    // Only the low 16 bits are kept: 70000 - 65536 = 4464.
    EXPECT_EQ(x.DeadBand, static_cast<std::int16_t>(70000 & 0xFFFF));
    EXPECT_EQ(x.Zero, -7);
    // A key that is present but empty reads as 0 here, not as the default 32768.
    EXPECT_EQ(x.Range, 0);
    EXPECT_EQ(x.Flip, 0);  // empty: the default
    EXPECT_EQ(y.Axis, 0);
    EXPECT_EQ(y.Display, 0);
    // The text has 40 digits. Losing the last one makes the number ten times smaller, so a
    // different limit would show.
    EXPECT_EQ(y.FastSpeed, 123456789012345678901234567890123456789.0);  // cut at 39 characters
    // Text without digits gives 0 too, not the default 2048.
    EXPECT_EQ(y.DeadBand, 0);
    EXPECT_EQ(y.Zero, 2147483647);
    EXPECT_EQ(y.Range, -2147483647 - 1);
    EXPECT_EQ(y.Flip, 1);
    // The cast keeps the low 16 bits: 65539 - 65536 = 3.
    EXPECT_EQ(static_cast<std::int16_t>(ReadSettingsInteger(path(), SettingsSection, "ControllerID", 0)), 3);
    EXPECT_EQ(ReadSettingsInteger(path(), SettingsSection, "XPos", 100), -20);
}

TEST_F(SettingsFileTest, WriteFormatsAndRoundTrip)
{
    put("; kept\n[X Axis]\nUnknown=1\n");
    AxisSettings x;
    ReadAxisSettings(path(), XAxisSection, x, 1, 4);
    x.SlowSpeed = 12.6;
    x.MaxTravel = -1e300;  // too long for "%f" in 39 characters
    WriteAxisSettings(path(), XAxisSection, x);
    EXPECT_EQ(contents(),
              "; kept\n[X Axis]\nUnknown=1\nAxis=1\nDisplay=0\nFastSpeed=500000.000000\nSlowSpeed=12.600000\n"
              "MaxTravel=-1.0000000000000001e+300\nMinTravel=-10000.000000\nDeadBand=2048\nZero=0\nRange=32768\nFlip=0\n");
    AxisSettings back;
    ReadAxisSettings(path(), XAxisSection, back, 1, 4);
    // The exponent form carries 17 significant digits, enough to give back the same double, so
    // exact comparison is right.
    EXPECT_EQ(back.MaxTravel, -1e300);
    EXPECT_EQ(back.SlowSpeed, 12.6);
}

TEST_F(SettingsFileTest, WindowSettings)
{
    ZqDlgApi dlg;
    std::string error;
    ASSERT_TRUE(zq::loadDialogLibrary(dlg, zq::Binding::ByOrdinal, rec::dialogStandInPath(), error)) << error;
    rec::Recording dlgRec(rec::dialogStandInPath());
    // Clears calls recorded earlier, so the lists below hold only what this test causes.
    dlgRec.reset();

    put("[Settings]\nXPos=1\nYPos=2\n");
    // With these values XPos and YPos stay 1 and 2 despite the point (50, 60), and the dialog
    // library is not called.
    SaveWindowSettings(path(), {true, QPoint(50, 60), 3, false}, dlg, 5);
    EXPECT_EQ(contents(), "[Settings]\nXPos=1\nYPos=2\nControllerID=3\nAutoInit=0\n");
    EXPECT_TRUE(dlgRec.calls().empty());

    // Now the position replaces the old one in place, negative y included, and the 5 is passed on
    // as the first argument of a single store call.
    SaveWindowSettings(path(), {false, QPoint(50, -60), -1, true}, dlg, 5);
    EXPECT_EQ(contents(), "[Settings]\nXPos=50\nYPos=-60\nControllerID=-1\nAutoInit=1\n");
    EXPECT_EQ(dlgRec.calls(), std::vector<std::string>{"ZQDLG_StoreAllAxes(5, 0, 0, 0)"});
}
