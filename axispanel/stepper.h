// TStepperDialog: the stepper axis's motion parameters.
#pragma once

#include "setup_dialog.h"
#include "zq_records.h"

namespace panel {

class TStepperDialog : public SetupDialog {
public:
    explicit TStepperDialog(PanelState& state);

    void FormShow() override;
    void OKBtnClick() override;

    QLineEdit *AccEdit, *DecEdit, *MaxEdit, *MinEdit;

    // Its own record, separate from the servo setup's.
    MotionConfig Motion{};
};

}  // namespace panel
