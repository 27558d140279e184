#include <QListWidget>
#include <QSpinBox>

#include "dlg_fixture.h"
#include "modal_script.h"

namespace {

// IDs 0 and 2 open (handles 1 and 2), ID 1 fails, the rest answer 0 (no
// handle).
void scriptControllers()
{
    motion().queueResult("ZQOpen", 1);
    motion().queueResult("ZQOpen", -3);
    motion().queueResult("ZQOpen", 2);
}

// -2 stands for "never read", since -1 is what a list reports when no row is selected.
struct Seen {
    QStringList rows;
    int selectedRow = -2;
    int id = -2;
};

ModalScript::Answer look(Seen& seen, std::function<void(QWidget*)> then)
{
    // Reads the widgets before running the follow-up, which may change them or close the dialog.
    // The Seen object is held by reference and must outlive the dialog.
    return [&seen, then](QWidget* d) {
        auto* list = d->findChild<QListWidget*>("controllerList");
        auto* id = d->findChild<QSpinBox*>("controllerId");
        for (int i = 0; list && i < list->count(); ++i)
            seen.rows << list->item(i)->text();
        seen.selectedRow = list ? list->currentRow() : -2;
        seen.id = id ? id->value() : -2;
        then(d);
    };
}

}  // namespace

TEST_F(DlgTest, PickerListsWhatOpensWithThreeCallsEachAndPreselectsTheCurrent)
{
    scriptControllers();
    Seen seen;
    ModalScript script({look(seen, [](QWidget* d) { press(d, "okButton"); })});
    EXPECT_EQ(dlg().ZQDLG_PickController(nullptr, 2, 0, 0), 2);

    EXPECT_EQ(seen.rows, (QStringList{"ID 0 - 2 axes (1 servo, 1 stepper)", "ID 2 - 2 axes (1 servo, 1 stepper)"}));
    // Rows hold only the controllers that opened, so ID 2 sits in row 1.
    EXPECT_EQ(seen.selectedRow, 1);
    EXPECT_EQ(seen.id, 2);

    const auto calls = motion().calls();
    // One open for each of the IDs 0 to 15, then a configuration read and a close for each of the
    // two that opened: 16 + 2 + 2 = 20, which leaves room for no other call.
    EXPECT_EQ(rec::callsStartingWith(calls, "ZQOpen(").size(), 16u);
    EXPECT_EQ(rec::callsStartingWith(calls, "ZQOpen(15, 2, \"\")").size(), 1u);
    EXPECT_EQ(rec::callsStartingWith(calls, "ZQGetConfiguration").size(), 2u);
    EXPECT_EQ(rec::callsStartingWith(calls, "ZQClose").size(), 2u);
    EXPECT_EQ(calls.size(), 20u);
}

TEST_F(DlgTest, PickerReturnsTheChosenRowOrTypedIdAndNegativeOnCancel)
{
    struct Case {
        std::int16_t current;
        std::function<void(QWidget*)> act;
        std::int16_t expected;
    };
    const Case cases[] = {
        {-1, [](QWidget* d) { press(d, "okButton"); }, 0},  // none open: the first that answered
        {-1,
         [](QWidget* d) {
             d->findChild<QListWidget*>("controllerList")->setCurrentRow(1);
             press(d, "okButton");
         },
         2},
        {0,
         [](QWidget* d) {
             // An ID that did not answer may still be tried.
             auto* id = d->findChild<QSpinBox*>("controllerId");
             // Without the selection the 9 would be typed beside the digit already in the box.
             id->selectAll();
             QTest::keyClicks(id, "9");
             press(d, "okButton");
         },
         9},
        {0, [](QWidget* d) { press(d, "cancelButton"); }, -1},
        {0, [](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); }, -1},
        {0, [](QWidget* d) { d->close(); }, -1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n++);
        motion().reset();
        motion().setConfiguration(configurationOf({0, 1}));
        scriptControllers();
        ModalScript script({c.act});
        EXPECT_EQ(dlg().ZQDLG_PickController(nullptr, c.current, 0, 0), c.expected);
    }
}

TEST_F(DlgTest, PickerWithNothingAnsweringStillTakesATypedId)
{
    Seen seen;
    ModalScript script({look(seen, [](QWidget* d) {
        auto* id = d->findChild<QSpinBox*>("controllerId");
        id->setValue(4);
        press(d, "okButton");
    })});
    EXPECT_EQ(dlg().ZQDLG_PickController(nullptr, -1, 0, 0), 4);
    EXPECT_TRUE(seen.rows.isEmpty());
    // Read before the answer set 4, so this is the ID the box starts with when the current one is
    // -1.
    EXPECT_EQ(seen.id, 0);
}
