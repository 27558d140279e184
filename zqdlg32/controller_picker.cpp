/*
 * Finds the controllers that answer and lets the user pick one by ID. pickController loads the
 * motion library, probes a fixed range of IDs under a wait cursor, then runs a dialog with a list
 * and a number field that follow each other. The number field holds the answer, so an ID that was
 * not found can be chosen as well. Probing closes each handle it opens; the caller receives an ID,
 * not an open handle.
 */
#include "controller_picker.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QSpinBox>
#include <QVBoxLayout>

#include "controller_key.h"
#include "dlg_results.h"
#include "motion_link.h"
#include "notice.h"
#include "zq_codes.h"
#include "dialog_buttons.h"

namespace zqdlg {
namespace {

// Kinds with a count of zero are left out: ID 2 with three servo axes and one stepper reads "ID 2
// - 4 axes (3 servo, 1 stepper)".
QString describe(int id, const ControllerView& c)
{
    int servos = 0;
    for (int axis = 1; axis <= c.axisCount(); ++axis)
        servos += c.isServo(axis) ? 1 : 0;
    const int steppers = c.axisCount() - servos;
    QStringList kinds;
    if (servos)
        kinds << QObject::tr("%1 servo").arg(servos);
    if (steppers)
        kinds << QObject::tr("%1 stepper").arg(steppers);
    const QString axes = c.axisCount() == 1 ? QObject::tr("1 axis") : QObject::tr("%1 axes").arg(c.axisCount());
    return QObject::tr("ID %1 - %2 (%3)").arg(id).arg(axes, kinds.join(QStringLiteral(", ")));
}

class PickerDialog : public QDialog {
public:
    PickerDialog(QWidget* owner, const QList<ProbedController>& found, int currentId) : QDialog(owner)
    {
        setObjectName("pickControllerDialog");
        setWindowTitle(tr("Select Controller"));
        auto* top = new QVBoxLayout(this);

        auto* listLabel = new QLabel(found.isEmpty() ? tr("No controller answered; type an ID to try.")
                                                     : tr("&Controllers found:"));
        top->addWidget(listLabel);
        list_ = new QListWidget;
        list_->setObjectName("controllerList");
        for (const ProbedController& c : found) {
            auto* item = new QListWidgetItem(c.description, list_);
            // The ID travels with the item, because IDs may have gaps and the row number does not
            // tell it.
            item->setData(Qt::UserRole, c.id);
        }
        listLabel->setBuddy(list_);
        top->addWidget(list_);

        auto* idRow = new QHBoxLayout;
        auto* idLabel = new QLabel(tr("Controller &ID:"));
        id_ = new QSpinBox;
        id_->setObjectName("controllerId");
        id_->setRange(0, 32767);
        idLabel->setBuddy(id_);
        idRow->addWidget(idLabel);
        idRow->addWidget(id_);
        idRow->addStretch();
        top->addLayout(idRow);

        addOkCancelButtons(this, top);

        // The item is null when selectRowOf clears the selection for an ID not in the list; the
        // check then keeps the typed number. The two connections do not chase each other, since
        // setting an unchanged value or row emits no signal.
        connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
            if (item)
                id_->setValue(item->data(Qt::UserRole).toInt());
        });
        connect(list_, &QListWidget::itemActivated, this, &QDialog::accept);
        connect(id_, &QSpinBox::valueChanged, this, &PickerDialog::selectRowOf);

        // The current controller first; with none open, the first that answered.
        const int preselect = currentId >= 0 ? currentId : (found.isEmpty() ? 0 : found.first().id);
        id_->setValue(preselect);
        // Needed besides setValue: a new spin box already stands at 0, so preselecting ID 0 emits
        // no valueChanged and would leave the row unselected.
        selectRowOf(preselect);
        if (list_->currentItem())
            list_->setFocus();
        else
            id_->setFocus();
    }

    int chosenId() const { return id_->value(); }

private:
    void selectRowOf(int id)
    {
        for (int row = 0; row < list_->count(); ++row) {
            if (list_->item(row)->data(Qt::UserRole).toInt() == id) {
                list_->setCurrentRow(row);
                return;
            }
        }
        // Row -1 clears the selection, so the list does not point at a controller other than the
        // typed ID.
        list_->setCurrentRow(-1);
    }

    QListWidget* list_;
    QSpinBox* id_;
};

}  // namespace

QList<ProbedController> probeControllers(const ZqApi& api)
{
    QList<ProbedController> found;
    for (int id = 0; id < ProbedIds; ++id) {
        const std::int16_t h = api.ZQOpen(std::int16_t(id), zq::OpenMode, "");
        // Zero counts as a failed open too; only positive handles are used and closed.
        if (h <= 0)
            continue;
        auto controller = readController(api, h);
        // Closed before the result is looked at, so the handle is released even when the
        // configuration could not be read.
        api.ZQClose(h);
        if (controller)
            found.append({id, describe(id, *controller)});
    }
    return found;
}

std::int16_t pickController(void* owner, std::int16_t currentId)
{
    QWidget* parent = ownerWidget(owner);
    QString why;
    const ZqApi* api = motionApi(why);
    if (!api) {
        showNotice(parent, QObject::tr("Select Controller"),
                   QObject::tr("The motion-control library could not be loaded.\n\n%1").arg(why));
        return DlgNoMotionLibrary;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QList<ProbedController> found = probeControllers(*api);
    QApplication::restoreOverrideCursor();

    PickerDialog dialog(parent, found, currentId);
    if (dialog.exec() != QDialog::Accepted)
        return DlgCancelled;
    // The spin box stops at 32767, the largest int16_t, so the cast loses nothing and a choice is
    // never negative like the error results.
    return std::int16_t(dialog.chosenId());
}

}  // namespace zqdlg
