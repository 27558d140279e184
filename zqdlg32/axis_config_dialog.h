// The axis configuration dialog: a motion page and, for servo axes, a PID
// filter page, over copies of the axis's records.
#pragma once

#include <QDialog>
#include <QList>
#include <cstdint>

#include "zq_records.h"

class QLineEdit;
class QFormLayout;

namespace zqdlg {

// Option bits of ZQDLG_ConfigureAxis. With neither page bit set the dialog
// shows every page the axis has; other bits are ignored.
constexpr std::int32_t OptionMotionPage = 0x001;
constexpr std::int32_t OptionFilterPage = 0x800;

class AxisConfigDialog : public QDialog {
    Q_OBJECT
public:
    // filter is null when the page is not shown; servo adds the gain and
    // torque fields to the motion page.
    AxisConfigDialog(QWidget* owner, const QString& caption, const QString& heading, MotionConfig* motion,
                     bool servo, FilterConfig* filter);

    void accept() override;

private:
    // Fields sit at unaligned offsets in the packed records: reach them by
    // copying bytes, never through a double*.
    struct Field {
        QLineEdit* edit;
        QString shown;
        double original;
        unsigned char* where;
    };
    void addField(QFormLayout* form, const QString& label, const char* name, unsigned char* where);

    QList<Field> fields_;
};

// ZQDLG_ConfigureAxis behind the C interface.
std::int16_t configureAxis(void* owner, std::int16_t handle, std::int16_t axis, std::int32_t options,
                           const char* text);

}  // namespace zqdlg
