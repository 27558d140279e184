/*
 * Lets the user edit one axis's scaling and stores it when accepted. scalingDialog() prepares the
 * context, fills the dialog from the scaling table and writes the result back only after OK.
 * Within the dialog, each edit refreshes the preview, and accept() parses and validates the fields
 * before it lets the dialog close.
 */
#include "scaling_dialog.h"

#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "dialog_context.h"
#include "dlg_results.h"
#include "notice.h"
#include "number_text.h"
#include "scaling.h"
#include "dialog_buttons.h"

namespace zqdlg {
namespace {

class ScalingDialog : public QDialog {
public:
    ScalingDialog(QWidget* owner, const QString& caption, const QString& heading, const AxisScaling& current)
        : QDialog(owner), result_(current)
    {
        setObjectName("scalingDialog");
        setWindowTitle(caption);
        auto* top = new QVBoxLayout(this);
        // Created without a parent; adding it to the layout installed on this dialog makes the
        // dialog its owner, as happens with the other widgets here.
        auto* title = new QLabel(heading);
        title->setObjectName("heading");
        top->addWidget(title);

        auto* form = new QFormLayout;
        counts_ = new QLineEdit(numberText(current.countsPerUnit));
        counts_->setObjectName("countsPerUnit");
        unit_ = new QLineEdit(current.unit);
        unit_->setObjectName("unit");
        unit_->setMaxLength(MaxUnitLength);
        auto* countsLabel = new QLabel(tr("&Counts per unit:"));
        countsLabel->setBuddy(counts_);
        auto* unitLabel = new QLabel(tr("&Unit name:"));
        unitLabel->setBuddy(unit_);
        form->addRow(countsLabel, counts_);
        form->addRow(unitLabel, unit_);
        top->addLayout(form);

        preview_ = new QLabel;
        preview_->setObjectName("preview");
        top->addWidget(preview_);
        connect(counts_, &QLineEdit::textChanged, this, &ScalingDialog::showPreview);
        connect(unit_, &QLineEdit::textChanged, this, &ScalingDialog::showPreview);
        // The fields got their text before the signals were connected, so the first preview has to
        // be asked for.
        showPreview();

        addOkCancelButtons(this, top);
    }

    AxisScaling result() const { return result_; }

    void accept() override
    {
        AxisScaling s;
        auto counts = parseNumber(counts_->text());
        // Text that is no number becomes 0, which isValidScaling refuses, so one test covers both
        // bad input and values not above 0.
        s.countsPerUnit = counts ? *counts : 0.0;
        // Trimmed first because isValidScaling refuses a unit with blanks around it.
        s.unit = unit_->text().trimmed();
        if (!isValidScaling(s)) {
            showNotice(this, windowTitle(),
                       tr("Counts per unit must be a number above 0, and the unit needs a name of 1 to %1 "
                          "characters.")
                           .arg(MaxUnitLength));
            (counts && *counts > 0 ? unit_ : counts_)->setFocus();
            // Returning without QDialog::accept() keeps the dialog open with the user's text, and
            // the focus is on the field to correct.
            return;
        }
        result_ = s;
        QDialog::accept();
    }

private:
    void showPreview()
    {
        auto counts = parseNumber(counts_->text());
        const QString unit = unit_->text().trimmed();
        // With 2000 and "mm" this shows "1 mm = 2000 counts"; it is blank while either field is
        // unusable. Both texts go into one arg() call, so a unit containing "%2" is not itself
        // substituted.
        preview_->setText(counts && *counts > 0 && !unit.isEmpty()
                              ? tr("1 %1 = %2 counts").arg(unit, numberText(*counts))
                              : QString());
    }

    QLineEdit* counts_;
    QLineEdit* unit_;
    QLabel* preview_;
    AxisScaling result_;
};

}  // namespace

std::int16_t scalingDialog(void* owner, std::int16_t handle, std::int16_t axis, const char* text)
{
    QWidget* parent = ownerWidget(owner);
    const QString caption = captionWith(QObject::tr("Scaling - Axis %1").arg(axis), text);
    DialogContext context;
    // A nonzero code from prepareDialog goes straight back to the caller, before the context is
    // used or a dialog is built.
    if (std::int16_t refused = prepareDialog(parent, caption, handle, context, axis))
        return refused;
    const ControllerView* controller = &context.controller;
    const QString key = controller->key();
    ScalingDialog dialog(parent, caption,
                         QObject::tr("Axis %1 - %2").arg(axis).arg(controller->moduleText(axis)),
                         scalingOf(key, axis));
    // Cancelling leaves the table untouched and returns DlgDone, which tells the caller apart from
    // DlgAccepted that nothing was stored.
    if (dialog.exec() != QDialog::Accepted)
        return DlgDone;
    setScaling(key, axis, dialog.result());
    return DlgAccepted;
}

}  // namespace zqdlg
