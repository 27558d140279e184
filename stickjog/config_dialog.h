// "ConfigDialog": both joystick axes' settings side by side. Nothing changes
// until OK, which writes every field back into the two live records.
#pragma once

#include <QDialog>
#include <cstdint>

#include "axis_settings.h"
#include "zqapi32.h"

namespace stickjog {

class ConfigDialog : public QDialog {
    Q_OBJECT
public:
    // Reads the controller's axis count through api to fill the axis lists.
    ConfigDialog(QWidget* owner, const ZqApi& api, std::int16_t handle, AxisSettings& x, AxisSettings& y);

    // A command from control id (OK, Cancel, the check boxes, Help).
    void command(int id);

private:
    void build();
    void showRecord(const AxisSettings& record, int firstId, int axisCount);
    void takeBack(AxisSettings& record, int firstId);

    AxisSettings& x_;
    AxisSettings& y_;
};

// Runs the dialog modally over owner; 1 for OK, 0 for Cancel.
int RunConfigDialog(QWidget* owner, const ZqApi& api, std::int16_t handle, AxisSettings& x, AxisSettings& y);

}  // namespace stickjog
