// The dialogs against the simulated controller, as the programs use them.
#include <QListWidget>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

#include "library_loader.h"
#include "modal_script.h"
#include "zq_codes.h"
#include "zqsim_control.h"

namespace {

// Holds the bound libraries and the private configuration folder that the tests of this program
// share. The folder is declared first, so it exists when the constructor puts its path into the
// environment, which happens before either library is loaded.
struct Libraries {
    QTemporaryDir config;
    ZqApi api;
    ZqDlgApi dlg;
    bool ok = false;

    Libraries()
    {
        unsetenv("ZQSIM_CONFIG");  // the built-in controllers
        unsetenv("ZQAPI32_LIBRARY");  // beside the program, as the library finds it too
        setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
        const std::string bin = std::getenv("ZQ_TEST_BIN") ? std::getenv("ZQ_TEST_BIN") : zq::programDirectory();
        std::string error;
        ZqDlgApi byOrdinal;
        // The chain stops at the first load that fails, so the error text printed below belongs to
        // that one.
        ok = zq::loadMotionLibrary(api, zq::Binding::ByName, error) &&
             zq::loadDialogLibrary(dlg, zq::Binding::ByName, bin + "/libZQDLG32.so", error) &&
             zq::loadDialogLibrary(byOrdinal, zq::Binding::ByOrdinal, bin + "/libZQDLG32.so", error);
        EXPECT_TRUE(ok) << error;
        dlg.ZQDLG_PickController = byOrdinal.ZQDLG_PickController;
        dlg.ZQDLG_StoreAllAxes = byOrdinal.ZQDLG_StoreAllAxes;
        dlg.ZQDLG_LoadAllAxes = byOrdinal.ZQDLG_LoadAllAxes;
        // The manual clock is optional: if the motion library has no such symbol, the tests run on
        // its normal clock.
        if (auto manual = reinterpret_cast<ZQSIM_UseManualClock_t>(
                zq::findSymbol(zq::motionLibraryPath(), "ZQSIM_UseManualClock")))
            manual(1);  // the slow controller then costs no real time
    }
};

// Built at the first call and kept until the process ends, so the environment is set and the
// libraries are loaded only once.
Libraries& libs()
{
    static Libraries l;
    return l;
}

class DlgOnSimulator : public testing::Test {
protected:
    // Each test gets its own handle to controller 0, opened here and closed in TearDown().
    void SetUp() override
    {
        ASSERT_TRUE(libs().ok);
        handle = libs().api.ZQOpen(0, zq::OpenMode, "");
        ASSERT_GT(handle, 0);
    }
    void TearDown() override { libs().api.ZQClose(handle); }
    std::int16_t handle = 0;
};

}  // namespace

TEST_F(DlgOnSimulator, PickerListsTheBuiltInControllersWhileOneIsOpen)
{
    QStringList rows;
    int selected = -1;
    ModalScript script({[&](QWidget* d) {
        auto* list = d->findChild<QListWidget*>("controllerList");
        for (int i = 0; i < list->count(); ++i)
            rows << list->item(i)->text();
        selected = list->currentRow();
        press(d, "okButton");
    }});
    // The second argument and the result are controller IDs, not handles, so 0 here means ID 0,
    // and pressing OK at once returns it.
    EXPECT_EQ(libs().dlg.ZQDLG_PickController(nullptr, 0, 0, 0), 0);
    ASSERT_GE(rows.size(), 4) << rows.join("; ").toStdString();
    EXPECT_TRUE(rows[0].startsWith("ID 0 - 4 axes")) << rows[0].toStdString();
    EXPECT_TRUE(rows[1].startsWith("ID 1 - 1 axis")) << rows[1].toStdString();
    EXPECT_TRUE(rows[3].startsWith("ID 3 - 16 axes")) << rows[3].toStdString();
    EXPECT_EQ(selected, 0);
    // The picker has just probed the controller that this test holds open, so the handle is used
    // once more to show that it still works.
    ConfigurationRecord still{};
    EXPECT_GE(libs().api.ZQGetConfiguration(handle, &still), 0) << "the program's handle survives the probe";
}

TEST_F(DlgOnSimulator, ConfigureAxisChangesOnlyTheEditedBytes)
{
    MotionConfig before, after;
    FilterConfig filterBefore, filterAfter;
    ASSERT_GE(libs().api.ZQGetMotionConfig(handle, 1, &before), 0);
    ASSERT_GE(libs().api.ZQGetFilterConfig(handle, 1, &filterBefore), 0);
    ModalScript script({[&](QWidget* d) {
        // QString::number writes six significant digits, so the doubled value must fit in those
        // for the exact compare below; 10000000, for example, is typed as 1e+07.
        typeInto(d, "deceleration", QString::number(before.Deceleration * 2));
        press(d, "okButton");
    }});
    EXPECT_EQ(libs().dlg.ZQDLG_ConfigureAxis(nullptr, handle, 1, zq::PanelConfigureAxisOptions, ""), 1);
    ASSERT_GE(libs().api.ZQGetMotionConfig(handle, 1, &after), 0);
    ASSERT_GE(libs().api.ZQGetFilterConfig(handle, 1, &filterAfter), 0);
    EXPECT_EQ(after.Deceleration, before.Deceleration * 2);
    // With the one edited field put back, a compare of the whole record shows any other byte that
    // changed, the unused ones included.
    after.Deceleration = before.Deceleration;
    EXPECT_EQ(std::memcmp(&after, &before, sizeof before), 0);
    EXPECT_EQ(std::memcmp(&filterAfter, &filterBefore, sizeof filterBefore), 0);
}

TEST_F(DlgOnSimulator, StoreAndLoadRoundTrip)
{
    MotionConfig saved, changed, restored;
    ASSERT_GE(libs().api.ZQGetMotionConfig(handle, 2, &saved), 0);
    EXPECT_EQ(libs().dlg.ZQDLG_StoreAllAxes(handle, 0, 0, 0), 0);
    changed = saved;
    changed.MaxVelocity = saved.MaxVelocity / 2;
    // Has to succeed, or the record would still equal the saved one and the final compare would
    // prove nothing about the load.
    ASSERT_GE(libs().api.ZQSetMotionConfig(handle, 2, &changed), 0);
    EXPECT_EQ(libs().dlg.ZQDLG_LoadAllAxes(handle, 0, 0, 0), 0);
    ASSERT_GE(libs().api.ZQGetMotionConfig(handle, 2, &restored), 0);
    EXPECT_EQ(std::memcmp(&restored, &saved, sizeof saved), 0);
}
