/*
 * Runs the library's modal dialogs against a motion library that records its calls. A dialog call
 * does not return until its window is closed, so a ModalScript is set up first, and its steps
 * answer the windows in the order in which they open. Afterwards the tests look at the return
 * value, the recorded calls and the last records written. OK in an editing dialog gives 1, Cancel
 * gives 0, and an axis the controller lacks gives a negative code.
 */
#include <QLabel>
#include <QMessageBox>
#include <QTableWidget>
#include <algorithm>
#include <cstring>

#include "dlg_fixture.h"
#include "modal_script.h"

namespace {

// The record writes, in order.
std::vector<std::string> writes() { return rec::callsStartingWith(motion().calls(), "ZQSet"); }

// Byte offsets at which two records differ.
template <typename R>
std::vector<int> differingBytes(const R& a, const R& b)
{
    // Compares raw bytes instead of fields, so a change in a part of the record that the dialog
    // does not show is found as well.
    std::vector<int> out;
    auto* x = reinterpret_cast<const unsigned char*>(&a);
    auto* y = reinterpret_cast<const unsigned char*>(&b);
    for (std::size_t i = 0; i < sizeof(R); ++i)
        if (x[i] != y[i])
            out.push_back(int(i));
    return out;
}

QString noticeText(QWidget* w)
{
    auto* box = qobject_cast<QMessageBox*>(w);
    // Gives an empty text if some other window came up, so the test fails on its expectation and
    // not on a null pointer.
    return box ? box->text() : QString();
}

}  // namespace

TEST_F(DlgTest, ConfigureAxisOkWritesWholeRecordsWithOnlyTheEditedFieldChanged)
{
    ModalScript script({[](QWidget* d) {
        typeInto(d, "maxVelocity", "2500");
        press(d, "okButton");
    }});
    EXPECT_EQ(dlg().ZQDLG_ConfigureAxis(nullptr, 1, 1, 0x801, ""), 1);
    EXPECT_EQ(writes(), (std::vector<std::string>{"ZQSetMotionConfig(1, 1, &)", "ZQSetFilterConfig(1, 1, &)"}));

    const MotionConfig written = motion().lastMotionConfig();
    EXPECT_EQ(written.MaxVelocity, 2500.0);
    // The eight bytes of the one edited double. A byte of the new value may happen to equal the
    // pattern, so the changed offsets need only lie within these, and at least one must be there.
    std::vector<int> maxVelocityBytes{16, 17, 18, 19, 20, 21, 22, 23};
    auto changed = differingBytes(written, patternedMotion());
    EXPECT_TRUE(std::includes(maxVelocityBytes.begin(), maxVelocityBytes.end(), changed.begin(), changed.end()));
    EXPECT_FALSE(changed.empty());
    // The filter record is written too although nothing in it was edited, and it must go back
    // exactly as it was read.
    EXPECT_TRUE(differingBytes(motion().lastFilterConfig(), patternedFilter()).empty());
}

TEST_F(DlgTest, ConfigureAxisCancelWritesNothing)
{
    ModalScript script({[](QWidget* d) {
        typeInto(d, "acceleration", "1");
        press(d, "cancelButton");
    }});
    EXPECT_EQ(dlg().ZQDLG_ConfigureAxis(nullptr, 1, 1, 0, nullptr), 0);
    EXPECT_TRUE(writes().empty());
}

TEST_F(DlgTest, ConfigureAxisRefusesTextThatIsNotANumber)
{
    QString notice;
    // Three windows in turn: the dialog with the bad text, the notice that quotes it, and the same
    // dialog again, still open, which is then cancelled.
    ModalScript script({[](QWidget* d) {
                            typeInto(d, "acceleration", "12abc");
                            press(d, "okButton");
                        },
                        [&](QWidget* box) {
                            notice = noticeText(box);
                            qobject_cast<QDialog*>(box)->accept();
                        },
                        [](QWidget* d) {
                            EXPECT_EQ(d->objectName(), "configureAxisDialog");
                            press(d, "cancelButton");
                        }});
    EXPECT_EQ(dlg().ZQDLG_ConfigureAxis(nullptr, 1, 1, 0, nullptr), 0);
    EXPECT_EQ(script.answered(), 3u);
    EXPECT_TRUE(notice.contains("12abc")) << notice.toStdString();
    EXPECT_TRUE(writes().empty());
}

TEST_F(DlgTest, ConfigureAxisRefusedRecordKeepsTheDialogOpenAndWritesAllOrNothing)
{
    // The queued error meets the first filter write, and the second press of OK succeeds. This
    // gives five writes: motion, the refused filter, motion put back, then motion and filter
    // again.
    motion().queueResult("ZQSetFilterConfig", -7);
    QString notice;
    ModalScript script({[](QWidget* d) {
                            typeInto(d, "acceleration", "5");
                            press(d, "okButton");
                        },
                        [&](QWidget* box) {
                            notice = noticeText(box);
                            qobject_cast<QDialog*>(box)->accept();
                        },
                        [](QWidget* d) {
                            EXPECT_EQ(d->findChild<QLineEdit*>("acceleration")->text(), "5");
                            press(d, "okButton");
                        }});
    EXPECT_EQ(dlg().ZQDLG_ConfigureAxis(nullptr, 1, 1, 0, nullptr), 1);
    EXPECT_TRUE(notice.contains("Recorded error -7")) << notice.toStdString();
    // The motion record went back to what it was when the filter was refused.
    EXPECT_EQ(writes(), (std::vector<std::string>{"ZQSetMotionConfig(1, 1, &)", "ZQSetFilterConfig(1, 1, &)",
                                                  "ZQSetMotionConfig(1, 1, &)", "ZQSetMotionConfig(1, 1, &)",
                                                  "ZQSetFilterConfig(1, 1, &)"}));
    // The last motion record is the one from the second OK, with the edit in it, not the one put
    // back in between.
    EXPECT_EQ(motion().lastMotionConfig().Acceleration, 5.0);
}

TEST_F(DlgTest, ConfigureAxisPagesFollowOptionsAndModuleKind)
{
    struct Case {
        std::int32_t options;
        std::int16_t axis;  // 1 servo, 2 stepper
        const char* text;
        bool motionPage, filterPage, servoFields;
        const char* title;
    };
    // Bit 0x001 asks for the motion page and 0x800 for the filter page, while 0 shows what the
    // module has. A stepper has no filter page and no servo fields. The servo fields belong to the
    // motion page, so they are missing when the filter page stands alone.
    const Case cases[] = {
        {0x801, 1, "", true, true, true, "Configure Axis 1"},
        {0, 1, "Joy", true, true, true, "Configure Axis 1 - Joy"},
        {0x001, 1, nullptr, true, false, true, "Configure Axis 1"},
        {0x800, 1, nullptr, false, true, false, "Configure Axis 1"},
        {0, 2, nullptr, true, false, false, "Configure Axis 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "options " << c.options << " axis " << c.axis);
        bool motionPage = false, filterPage = false, servoFields = false;
        QString title;
        ModalScript script({[&](QWidget* d) {
            motionPage = d->findChild<QWidget*>("motionPage");
            filterPage = d->findChild<QWidget*>("filterPage");
            servoFields = d->findChild<QWidget*>("proportionalGain") && d->findChild<QWidget*>("maxTorque");
            title = d->windowTitle();
            press(d, "okButton");
        }});
        EXPECT_EQ(dlg().ZQDLG_ConfigureAxis(nullptr, 1, c.axis, c.options, c.text), 1);
        EXPECT_EQ(motionPage, c.motionPage);
        EXPECT_EQ(filterPage, c.filterPage);
        EXPECT_EQ(servoFields, c.servoFields);
        EXPECT_EQ(title.toStdString(), c.title);
        // The filter record is read only when its page is shown.
        EXPECT_EQ(rec::callsStartingWith(motion().calls(), "ZQGetFilterConfig").size(), c.filterPage ? 1u : 0u);
        // The recorded calls would otherwise carry over into the next case's count.
        motion().clear();
    }
}

TEST_F(DlgTest, DialogsRefuseAnAxisTheControllerLacks)
{
    QString notice;
    // The script has a single step, for the notice: the configuration dialog itself must not open.
    ModalScript script({[&](QWidget* box) {
        notice = noticeText(box);
        qobject_cast<QDialog*>(box)->accept();
    }});
    EXPECT_EQ(dlg().ZQDLG_ConfigureAxis(nullptr, 1, 3, 0, nullptr), -5);
    EXPECT_TRUE(notice.contains("Axis 3 is not installed")) << notice.toStdString();
    EXPECT_TRUE(writes().empty());
}

TEST_F(DlgTest, ControllerInfoListsEveryAxisModule)
{
    int rows = -1;
    QString first, secondKind;
    ModalScript script({[&](QWidget* d) {
        auto* table = d->findChild<QTableWidget*>("axisTable");
        // If the table is missing, rows stays -1 and the test fails, but the button is still
        // pressed, so the modal call returns.
        if (table) {
            rows = table->rowCount();
            first = table->item(0, 2)->text();
            secondKind = table->item(1, 1)->text();
        }
        press(d, "closeButton");
    }});
    EXPECT_EQ(dlg().ZQDLG_ControllerInfo(nullptr, 1, 0, ""), 0);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(first, "RV-C Advanced DC Servo (analog output)");
    EXPECT_EQ(secondKind, "stepper");
}

TEST_F(DlgTest, AboutNamesTheProgram)
{
    QString text;
    ModalScript script({[&](QWidget* d) {
        if (auto* label = d->findChild<QLabel*>("aboutText"))
            text = label->text();
        press(d, "okButton");
    }});
    EXPECT_EQ(dlg().ZQDLG_ShowAbout(nullptr, "Joy", 0), 0);
    EXPECT_TRUE(text.contains("Joy")) << text.toStdString();
}

TEST_F(DlgTest, ScalingIsKeptPerAxisAndCheckedOnOk)
{
    QString notice;
    // A scale of 0 is refused with a notice and the dialog stays open, so the third step can enter
    // usable values in it.
    ModalScript set({[](QWidget* d) {
                         typeInto(d, "countsPerUnit", "0");
                         press(d, "okButton");
                     },
                     [&](QWidget* box) {
                         notice = noticeText(box);
                         qobject_cast<QDialog*>(box)->accept();
                     },
                     [](QWidget* d) {
                         typeInto(d, "countsPerUnit", "2000");
                         typeInto(d, "unit", "mm");
                         press(d, "okButton");
                     }});
    EXPECT_EQ(dlg().ZQDLG_Scaling(nullptr, 1, 2, 0, ""), 1);
    EXPECT_TRUE(notice.contains("above 0")) << notice.toStdString();

    QString counts, unit, otherUnit;
    // Builds a step that copies both fields into the caller's strings and cancels, so reading
    // changes nothing. The step holds references, so the strings must outlive the script.
    auto read = [](QString& c, QString& u) {
        return [&c, &u](QWidget* d) {
            c = d->findChild<QLineEdit*>("countsPerUnit")->text();
            u = d->findChild<QLineEdit*>("unit")->text();
            press(d, "cancelButton");
        };
    };
    QString otherCounts;
    ModalScript check({read(counts, unit), read(otherCounts, otherUnit)});
    EXPECT_EQ(dlg().ZQDLG_Scaling(nullptr, 1, 2, 0, ""), 0);
    // Axis 1 was never set, so it must still show plain counts and not the unit stored for axis 2.
    EXPECT_EQ(dlg().ZQDLG_Scaling(nullptr, 1, 1, 0, ""), 0);
    EXPECT_EQ(counts, "2000");
    EXPECT_EQ(unit, "mm");
    EXPECT_EQ(otherUnit, "counts");
}
