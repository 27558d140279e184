#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "recording_control.h"
#include "settings_file.h"

using namespace stickjog;

class SettingsFileTest : public testing::Test {
protected:
    QTemporaryDir dir;
    std::string path() const { return SettingsFilePathIn(dir.path().toStdString()); }
    void put(const std::string& text) const
    {
        QFile f(QString::fromStdString(path()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), static_cast<qint64>(text.size()));
    }
    std::string contents() const
    {
        QFile f(QString::fromStdString(path()));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
    }
};

TEST_F(SettingsFileTest, PathIsBesideTheProgram)
{
    EXPECT_EQ(SettingsFilePathIn("/opt/app"), "/opt/app/zqjoy.ini");
    EXPECT_EQ(SettingsFilePathIn("/opt/app/"), "/opt/app/zqjoy.ini");
}

TEST_F(SettingsFileTest, DefaultsWithoutAFile)
{
    AxisSettings x, y;
    x.LastPosition = 7;
    x.SavedSpeed = 8;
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
    EXPECT_EQ(x.DeadBand, static_cast<std::int16_t>(70000 & 0xFFFF));
    EXPECT_EQ(x.Zero, -7);
    EXPECT_EQ(x.Range, 0);
    EXPECT_EQ(x.Flip, 0);  // empty: the default
    EXPECT_EQ(y.Axis, 0);
    EXPECT_EQ(y.Display, 0);
    EXPECT_EQ(y.FastSpeed, 123456789012345678901234567890123456789.0);  // cut at 39 characters
    EXPECT_EQ(y.DeadBand, 0);
    EXPECT_EQ(y.Zero, 2147483647);
    EXPECT_EQ(y.Range, -2147483647 - 1);
    EXPECT_EQ(y.Flip, 1);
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
    EXPECT_EQ(back.MaxTravel, -1e300);
    EXPECT_EQ(back.SlowSpeed, 12.6);
}

TEST_F(SettingsFileTest, WindowSettings)
{
    ZqDlgApi dlg;
    std::string error;
    ASSERT_TRUE(zq::loadDialogLibrary(dlg, zq::Binding::ByOrdinal, rec::dialogStandInPath(), error)) << error;
    rec::Recording dlgRec(rec::dialogStandInPath());
    dlgRec.reset();

    put("[Settings]\nXPos=1\nYPos=2\n");
    SaveWindowSettings(path(), {true, QPoint(50, 60), 3, false}, dlg, 5);
    EXPECT_EQ(contents(), "[Settings]\nXPos=1\nYPos=2\nControllerID=3\nAutoInit=0\n");
    EXPECT_TRUE(dlgRec.calls().empty());

    SaveWindowSettings(path(), {false, QPoint(50, -60), -1, true}, dlg, 5);
    EXPECT_EQ(contents(), "[Settings]\nXPos=50\nYPos=-60\nControllerID=-1\nAutoInit=1\n");
    EXPECT_EQ(dlgRec.calls(), std::vector<std::string>{"ZQDLG_StoreAllAxes(5, 0, 0, 0)"});
}
