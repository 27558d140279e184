/*
 * Lets an operator edit an axis's motion and filter records and sends them to the controller.
 * configureAxis reads the records into locals and gives the dialog pointers to them; each field
 * remembers where its number lives. The dialog's accept checks the entries and writes them into
 * those locals, and configureAxis then passes the records on. If the controller refuses, the same
 * dialog runs again, until the records are taken or the operator cancels.
 */
#include "axis_config_dialog.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <cstddef>
#include <cstring>

#include "dialog_context.h"
#include "dlg_results.h"
#include "notice.h"
#include "number_text.h"
#include "zq_codes.h"
#include "dialog_buttons.h"

namespace zqdlg {
namespace {

// Stays a byte pointer because the fields are read and written with memcpy, which asks for no
// alignment.
template <typename Record>
unsigned char* byteAt(Record* record, std::size_t offset)
{
    return reinterpret_cast<unsigned char*>(record) + offset;
}

}  // namespace

// A null record leaves its page out. The fields keep pointers into the records, so these must
// outlive the dialog.
AxisConfigDialog::AxisConfigDialog(QWidget* owner, const QString& caption, const QString& heading,
                                   MotionConfig* motion, bool servo, FilterConfig* filter)
    : QDialog(owner)
{
    setObjectName("configureAxisDialog");
    setWindowTitle(caption);

    auto* top = new QVBoxLayout(this);
    auto* title = new QLabel(heading);
    title->setObjectName("heading");
    top->addWidget(title);

    auto* pages = new QHBoxLayout;
    top->addLayout(pages);
    if (motion) {
        auto* box = new QGroupBox(tr("Motion"));
        box->setObjectName("motionPage");
        auto* form = new QFormLayout(box);
        addField(form, tr("&Acceleration"), "acceleration", byteAt(motion, offsetof(MotionConfig, Acceleration)));
        addField(form, tr("&Deceleration"), "deceleration", byteAt(motion, offsetof(MotionConfig, Deceleration)));
        addField(form, tr("Ma&x. Velocity"), "maxVelocity", byteAt(motion, offsetof(MotionConfig, MaxVelocity)));
        addField(form, tr("M&in. Velocity"), "minVelocity", byteAt(motion, offsetof(MotionConfig, MinVelocity)));
        // For a stepper these two are not shown; their values stay in the record and go back as
        // they were read.
        if (servo) {
            addField(form, tr("&Proportional Gain"), "proportionalGain",
                     byteAt(motion, offsetof(MotionConfig, ProportionalGain)));
            addField(form, tr("Max. &Torque"), "maxTorque", byteAt(motion, offsetof(MotionConfig, MaxTorque)));
        }
        pages->addWidget(box);
    }
    if (filter) {
        auto* box = new QGroupBox(tr("PID Filter"));
        box->setObjectName("filterPage");
        auto* form = new QFormLayout(box);
        addField(form, tr("Deri&vative Gain"), "derivativeGain",
                 byteAt(filter, offsetof(FilterConfig, DerivativeGain)));
        addField(form, tr("Deriv. &Sampling"), "derivSampling", byteAt(filter, offsetof(FilterConfig, DerivSampling)));
        addField(form, tr("I&ntegral Gain"), "integralGain", byteAt(filter, offsetof(FilterConfig, IntegralGain)));
        addField(form, tr("Integration &Limit"), "integrationLimit",
                 byteAt(filter, offsetof(FilterConfig, IntegrationLimit)));
        addField(form, tr("V&elocity Gain"), "velocityGain", byteAt(filter, offsetof(FilterConfig, VelocityGain)));
        addField(form, tr("&Following Error"), "followingError",
                 byteAt(filter, offsetof(FilterConfig, FollowingError)));
        pages->addWidget(box);
    }

    addOkCancelButtons(this, top);
}

// The address must be that of a double inside a record that stays alive as long as the dialog.
void AxisConfigDialog::addField(QFormLayout* form, const QString& label, const char* name, unsigned char* where)
{
    double value;
    std::memcpy(&value, where, sizeof value);
    auto* edit = new QLineEdit(numberText(value));
    edit->setObjectName(name);
    auto* caption = new QLabel(label);
    // The buddy makes the letter marked in the label move the focus to this edit.
    caption->setBuddy(edit);
    form->addRow(caption, edit);
    // The text is taken back from the edit, not from numberText, so accept compares like with
    // like.
    fields_.append({edit, edit->text(), value, where});
}

void AxisConfigDialog::accept()
{
    // Check everything first, so a bad entry leaves the records untouched.
    QList<double> values;
    for (const Field& f : fields_) {
        // The shown text and original value are not renewed after a refusal, so typing the first
        // text again brings back the first value.
        if (f.edit->text() == f.shown) {
            values.append(f.original);  // untouched: the record keeps its exact bits
            continue;
        }
        auto v = parseNumber(f.edit->text());
        if (!v) {
            showNotice(this, windowTitle(), tr("\"%1\" is not a number.").arg(f.edit->text().trimmed()));
            f.edit->setFocus();
            f.edit->selectAll();
            // Returning without QDialog::accept keeps the dialog open, with the bad entry
            // selected.
            return;
        }
        values.append(*v);
    }
    // The loop above added one value per field, so both lists share an index.
    for (int i = 0; i < fields_.size(); ++i)
        std::memcpy(fields_[i].where, &values[i], sizeof(double));
    QDialog::accept();
}

std::int16_t configureAxis(void* owner, std::int16_t handle, std::int16_t axis, std::int32_t options,
                           const char* text)
{
    QWidget* parent = ownerWidget(owner);
    const QString caption = captionWith(QObject::tr("Configure Axis %1").arg(axis), text);
    DialogContext context;
    // A non-zero result ends the call here and goes straight to the caller; context is used only
    // after a zero.
    if (std::int16_t refused = prepareDialog(parent, caption, handle, context, axis))
        return refused;
    const ZqApi* api = context.api;
    const ControllerView* controller = &context.controller;

    // With neither page bit set, both pages are wanted. A stepper has no filter page, so asking
    // for that page alone leaves nothing to show, which is handled below.
    const bool pagesChosen = options & (OptionMotionPage | OptionFilterPage);
    const bool servo = controller->isServo(axis);
    const bool showMotion = !pagesChosen || (options & OptionMotionPage);
    const bool showFilter = servo && (!pagesChosen || (options & OptionFilterPage));

    MotionConfig motion;
    FilterConfig filter;
    // A page that is not shown is not read, so its record stays uninitialized; that is why the
    // dialog gets a null pointer for it.
    if ((showMotion && api->ZQGetMotionConfig(handle, axis, &motion) < 0) ||
        (showFilter && api->ZQGetFilterConfig(handle, axis, &filter) < 0)) {
        showNotice(parent, caption, QObject::tr("The settings of axis %1 cannot be read.").arg(axis));
        return DlgControllerError;
    }
    if (!showMotion && !showFilter) {
        showNotice(parent, caption, QObject::tr("Axis %1 (a stepper) has no PID filter to configure.").arg(axis));
        return DlgDone;
    }

    const QString heading = QObject::tr("Axis %1 - %2 (module type %3)")
                                .arg(axis)
                                .arg(controller->moduleText(axis))
                                .arg(controller->moduleType(axis));
    AxisConfigDialog dialog(parent, caption, heading, showMotion ? &motion : nullptr, servo,
                            showFilter ? &filter : nullptr);
    // Taken before the dialog runs, because accepting it overwrites motion.
    const MotionConfig originalMotion = motion;
    // A refused record sends the operator back to the dialog, entries kept.
    while (dialog.exec() == QDialog::Accepted) {
        // Without a motion page the code starts at 0, so the filter is still sent.
        std::int16_t code = showMotion ? api->ZQSetMotionConfig(handle, axis, &motion) : 0;
        if (code >= 0 && showFilter) {
            code = api->ZQSetFilterConfig(handle, axis, &filter);
            if (code < 0 && showMotion) {
                // The motion record was already accepted when the filter was refused, so the old
                // one is sent back. The result of that call is not kept, which leaves code with
                // the filter's error for the message below. motion itself keeps the operator's
                // entries for the next round.
                MotionConfig back = originalMotion;  // all or nothing
                api->ZQSetMotionConfig(handle, axis, &back);
            }
        }
        if (code >= 0)
            return DlgAccepted;
        char reason[zq::ErrorTextSize] = "";
        api->ZQErrorText(code, reason, sizeof reason);
        showNotice(parent, caption,
                   QObject::tr("The controller refused the settings of axis %1:\n\n%2")
                       .arg(axis)
                       .arg(QString::fromLocal8Bit(reason)));
    }
    // Reached when the operator cancels, whether at once or after a refusal.
    return DlgDone;
}

}  // namespace zqdlg
