/*
 * Provides the stepper version of the setup form, with four motion values and no filter record.
 * FormShow reads the selected axis's record into Motion and fills the edits; OKBtnClick converts
 * them back and writes that same record, so a showing has to come before OK.
 */
#include "stepper.h"

#include <QGroupBox>
#include <QLineEdit>

#include "number_text.h"
#include "zq_codes.h"

namespace panel {

TStepperDialog::TStepperDialog(PanelState& state)
    : SetupDialog(state, {"Stepper Setup ", QSize(242, 244), QRect(12, 12, 221, 33), QPoint(32, 204), QPoint(140, 204)})
{
    setObjectName(QStringLiteral("StepperDialog"));

    QGroupBox* motion = addGroup("GroupBox1", QStringLiteral("Motion"), QRect(12, 56, 221, 137));
    const char* labelNames[] = {"Label11", "Label1", "Label2", "Label3"};
    const char* labels[] = {"Acceleration", "Deceleration", "Max. Velocity", "Min. Velocity"};
    QLineEdit** edits[] = {&AccEdit, &DecEdit, &MaxEdit, &MinEdit};
    const char* editNames[] = {"AccEdit", "DecEdit", "MaxEdit", "MinEdit"};
    // Rows are 28 apart: the last edit, i = 3, starts at 20 + 84 = 104 within a group 137 high.
    for (int i = 0; i < 4; ++i) {
        addLabel(motion, labelNames[i], QString::fromLatin1(labels[i]), QRect(12, 24 + 28 * i, 90, 13));
        *edits[i] = addEdit(motion, editNames[i], 108, 20 + 28 * i);
    }
}

void TStepperDialog::FormShow()
{
    setAxisCaption(zq::stepperModuleText(state_.selectedModuleType()));

    state_.api.ZQGetMotionConfig(state_.ControllerHandle, state_.axis(), &Motion);
    AccEdit->setText(formatSetup(Motion.Acceleration));
    DecEdit->setText(formatSetup(Motion.Deceleration));
    MaxEdit->setText(formatSetup(Motion.MaxVelocity));
    MinEdit->setText(formatSetup(Motion.MinVelocity));
}

void TStepperDialog::OKBtnClick()
{
    setModalResult(QDialog::Accepted);

    Motion.Acceleration = textToFloat(AccEdit->text());
    Motion.Deceleration = textToFloat(DecEdit->text());
    Motion.MaxVelocity = textToFloat(MaxEdit->text());
    Motion.MinVelocity = textToFloat(MinEdit->text());
    // Sent only after all four conversions, so a text that fails leaves the controller's settings
    // untouched although the dialog still closes as accepted.
    state_.api.ZQSetMotionConfig(state_.ControllerHandle, state_.axis(), &Motion);
}

}  // namespace panel
