// The dialog library without a GUI application and without ZQAPI32: clear
// refusals, no crash.
#include <QApplication>
#include <QMessageBox>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

#include "dlg_fixture.h"
#include "modal_script.h"

namespace {

const ZqDlgApi& unlinked()
{
    static ZqDlgApi api = [] {
        // Must come before the first load. The static is built once, so all tests of this program
        // share the missing path.
        setenv("ZQAPI32_LIBRARY", "/nonexistent/libZQAPI32.so", 1);
        ZqDlgApi byName, byOrdinal;
        std::string error;
        EXPECT_TRUE(zq::loadDialogLibrary(byName, zq::Binding::ByName, dialogLibraryFile(), error)) << error;
        EXPECT_TRUE(zq::loadDialogLibrary(byOrdinal, zq::Binding::ByOrdinal, dialogLibraryFile(), error)) << error;
        // These three are called through the ordinal binding, the other entry points through the
        // name binding.
        byName.ZQDLG_PickController = byOrdinal.ZQDLG_PickController;
        byName.ZQDLG_StoreAllAxes = byOrdinal.ZQDLG_StoreAllAxes;
        byName.ZQDLG_LoadAllAxes = byOrdinal.ZQDLG_LoadAllAxes;
        return byName;
    }();
    return api;
}

}  // namespace

// Runs first: no QApplication exists yet.
TEST(ZqDlgUnlinked, WithoutAGuiApplicationEverythingIsRefused)
{
    // The order of the tests matters: the next one creates a QApplication, and these -2 results
    // depend on there being none.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_EQ(unlinked().ZQDLG_Initialize(), -2);
    EXPECT_EQ(unlinked().ZQDLG_ConfigureAxis(nullptr, 1, 1, 0, nullptr), -2);
    EXPECT_EQ(unlinked().ZQDLG_PickController(nullptr, -1, 0, 0), -2);
}

TEST(ZqDlgUnlinked, WithoutTheMotionLibraryDialogsSayWhyAndFail)
{
    int argc = 1;
    char name[] = "zqdlg32_unlinked_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    EXPECT_EQ(unlinked().ZQDLG_Initialize(), 0);

    QStringList notices;
    auto note = [&](QWidget* box) {
        // Only a QMessageBox adds to notices, so another kind of dialog fails the size check
        // below. It is accepted all the same, because the call under test returns only once its
        // dialog closes.
        if (auto* m = qobject_cast<QMessageBox*>(box))
            notices << m->text();
        qobject_cast<QDialog*>(box)->accept();
    };
    // One answer for each of the two calls that show a notice. The store and load calls further
    // down have no answer left, so they must return -3 without opening a modal box.
    ModalScript script({note, note});
    EXPECT_EQ(unlinked().ZQDLG_ConfigureAxis(nullptr, 1, 1, 0x801, ""), -3);
    EXPECT_EQ(unlinked().ZQDLG_PickController(nullptr, -1, 0, 0), -3);
    ASSERT_EQ(notices.size(), 2);
    for (const QString& n : notices) {
        EXPECT_TRUE(n.contains("could not be loaded")) << n.toStdString();
        EXPECT_TRUE(n.contains("/nonexistent/libZQAPI32.so")) << n.toStdString();
    }
    EXPECT_EQ(unlinked().ZQDLG_StoreAllAxes(1, 0, 0, 0), -3);
    EXPECT_EQ(unlinked().ZQDLG_LoadAllAxes(1, 0, 0, 0), -3);
}
