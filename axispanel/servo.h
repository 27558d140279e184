// TServoDialog: the servo axis's motion and PID filter parameters.
#pragma once

#include "setup_dialog.h"
#include "zq_records.h"

namespace panel {

class TServoDialog : public SetupDialog {
public:
    explicit TServoDialog(PanelState& state);

    void FormShow() override;
    void OKBtnClick() override;

    QLineEdit *AccEdit, *DecEdit, *MaxEdit, *TorqueEdit, *GainEdit;
    QLineEdit *IntGainEdit, *LimitEdit, *DerivEdit, *SampleEdit, *FollowEdit, *VelGainEdit;

    // Kept from one showing to the next; read again at every showing.
    MotionConfig Motion{};
    FilterConfig Filter{};
};

}  // namespace panel
