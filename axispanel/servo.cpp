/*
 * Builds the servo setup form and carries values between its edit fields and the controller. A
 * showing reads the selected axis's motion and filter records into Motion and Filter and formats
 * them into the fields; OK parses the fields back into the same two records and writes them out.
 * The base class decides when this happens, running FormShow before the dialog becomes visible and
 * OKBtnClick from its own click handling, so OK relies on a showing having filled the records
 * first.
 */
#include "servo.h"

#include <QGroupBox>
#include <QLineEdit>

#include "number_text.h"
#include "zq_codes.h"

namespace panel {

TServoDialog::TServoDialog(PanelState& state)
    : SetupDialog(state, {"Servo Setup", QSize(506, 294), QRect(12, 8, 477, 33), QPoint(124, 256), QPoint(308, 256)})
{
    setObjectName(QStringLiteral("ServoDialog"));

    QGroupBox* motion = addGroup("GroupBox1", QStringLiteral("Motion"), QRect(12, 52, 229, 193));
    const char* motionLabels[] = {"Acceleration", "Deceleration", "Max. Velocity", "Max. Torque", "Proportional Gain"};
    // Addresses of the member pointers, so that the loop can store each new edit in its member.
    // Labels, edits and names are matched by index and must keep the same order.
    QLineEdit** motionEdits[] = {&AccEdit, &DecEdit, &MaxEdit, &TorqueEdit, &GainEdit};
    const char* motionNames[] = {"AccEdit", "DecEdit", "MaxEdit", "TorqueEdit", "GainEdit"};
    for (int i = 0; i < 5; ++i) {
        addLabel(motion, QByteArray("Label" + QByteArray::number(i + 1)).constData(), QString::fromLatin1(motionLabels[i]),
                 QRect(8, 24 + 28 * i, 100, 13));
        *motionEdits[i] = addEdit(motion, motionNames[i], 112, 20 + 28 * i);
    }

    QGroupBox* filter = addGroup("GroupBox2", QStringLiteral("PID Filter"), QRect(256, 52, 233, 193));
    const char* filterLabels[] = {"Integral Gain", "Integration Limit", "Derivative Gain", "Deriv. Sampling", "Following Error",
                                  "Velocity Gain"};
    QLineEdit** filterEdits[] = {&IntGainEdit, &LimitEdit, &DerivEdit, &SampleEdit, &FollowEdit, &VelGainEdit};
    const char* filterNames[] = {"IntGainEdit", "LimitEdit", "DerivEdit", "SampleEdit", "FollowEdit", "VelGainEdit"};
    for (int i = 0; i < 6; ++i) {
        // Numbering continues from the motion group's Label1 to Label5: i = 0 gives Label6, i = 5
        // gives Label11. That last row's edit starts at 20 + 28 * 5 = 160 and ends at 181, inside
        // the group's height of 193.
        addLabel(filter, QByteArray("Label" + QByteArray::number(i + 6)).constData(), QString::fromLatin1(filterLabels[i]),
                 QRect(12, 24 + 28 * i, 100, 13));
        *filterEdits[i] = addEdit(filter, filterNames[i], 116, 20 + 28 * i);
    }
}

void TServoDialog::FormShow()
{
    setAxisCaption(zq::servoModuleText(state_.selectedModuleType()));

    state_.api.ZQGetMotionConfig(state_.ControllerHandle, state_.axis(), &Motion);
    AccEdit->setText(formatSetup(Motion.Acceleration));
    DecEdit->setText(formatSetup(Motion.Deceleration));
    MaxEdit->setText(formatSetup(Motion.MaxVelocity));
    TorqueEdit->setText(formatSetup(Motion.MaxTorque));
    GainEdit->setText(formatSetup(Motion.ProportionalGain));

    state_.api.ZQGetFilterConfig(state_.ControllerHandle, state_.axis(), &Filter);
    IntGainEdit->setText(formatSetup(Filter.IntegralGain));
    LimitEdit->setText(formatSetup(Filter.IntegrationLimit));
    DerivEdit->setText(formatSetup(Filter.DerivativeGain));
    SampleEdit->setText(formatSetup(Filter.DerivSampling));
    FollowEdit->setText(formatSetup(Filter.FollowingError));
    VelGainEdit->setText(formatSetup(Filter.VelocityGain));
}

void TServoDialog::OKBtnClick()
{
    setModalResult(QDialog::Accepted);

    // Fields without an edit here, such as MinVelocity, go back as FormShow's read left them.
    Motion.Acceleration = textToFloat(AccEdit->text());
    Motion.Deceleration = textToFloat(DecEdit->text());
    Motion.MaxVelocity = textToFloat(MaxEdit->text());
    Motion.MaxTorque = textToFloat(TorqueEdit->text());
    Motion.ProportionalGain = textToFloat(GainEdit->text());
    state_.api.ZQSetMotionConfig(state_.ControllerHandle, state_.axis(), &Motion);

    // The motion record has already been sent at this point, so a filter text that fails to
    // convert holds back the filter record alone.
    Filter.IntegralGain = textToFloat(IntGainEdit->text());
    Filter.IntegrationLimit = textToFloat(LimitEdit->text());
    Filter.DerivativeGain = textToFloat(DerivEdit->text());
    Filter.DerivSampling = textToFloat(SampleEdit->text());
    Filter.FollowingError = textToFloat(FollowEdit->text());
    Filter.VelocityGain = textToFloat(VelGainEdit->text());
    state_.api.ZQSetFilterConfig(state_.ControllerHandle, state_.axis(), &Filter);
}

}  // namespace panel
