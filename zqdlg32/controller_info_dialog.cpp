/*
 * Builds and runs a modal, read-only dialog about one open controller: a few facts on top and a
 * table with one row per axis below. prepareDialog fills the context first, and what is shown
 * about the axes comes from that one reading, so the display does not follow later changes.
 */
#include "controller_info_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "dialog_context.h"
#include "dlg_results.h"
#include "library_loader.h"
#include "notice.h"

namespace zqdlg {

std::int16_t controllerInfo(void* owner, std::int16_t handle, const char* text)
{
    QWidget* parent = ownerWidget(owner);
    const QString caption = captionWith(QObject::tr("Controller Information"), text);
    DialogContext context;
    // A nonzero result means prepareDialog has already told the user why, so it is passed on
    // without a second message.
    if (std::int16_t refused = prepareDialog(parent, caption, handle, context))
        return refused;
    const ControllerView* controller = &context.controller;

    QDialog dialog(parent);
    dialog.setObjectName("controllerInfoDialog");
    dialog.setWindowTitle(caption);
    auto* top = new QVBoxLayout(&dialog);

    auto* facts = new QFormLayout;
    // Adds one row to the form; name becomes the label's object name, by which it can be found
    // from outside.
    auto fact = [&](const QString& label, const QString& value, const char* name) {
        auto* v = new QLabel(value);
        v->setObjectName(name);
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        facts->addRow(label, v);
    };
    fact(QObject::tr("Handle:"), QString::number(handle), "handle");
    fact(QObject::tr("Installed axes:"), QString::number(controller->axisCount()), "axisCount");
    fact(QObject::tr("Settings key:"), controller->key(), "settingsKey");
    fact(QObject::tr("Motion library:"), QString::fromStdString(zq::motionLibraryPath()), "motionLibrary");
    top->addLayout(facts);

    // Created without a parent, like the labels: adding them to the dialog's layout makes the
    // dialog their owner. The table in turn owns its items, so all go when the dialog leaves
    // scope.
    auto* table = new QTableWidget(controller->axisCount(), 3);
    table->setObjectName("axisTable");
    table->setHorizontalHeaderLabels({QObject::tr("Code"), QObject::tr("Kind"), QObject::tr("Module")});
    table->verticalHeader()->setVisible(true);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int axis = 1; axis <= controller->axisCount(); ++axis) {
        // Axes count from 1 and table rows from 0, hence axis - 1.
        table->setVerticalHeaderItem(axis - 1, new QTableWidgetItem(QObject::tr("Axis %1").arg(axis)));
        table->setItem(axis - 1, 0, new QTableWidgetItem(QString::number(controller->moduleType(axis))));
        table->setItem(axis - 1, 1,
                       new QTableWidgetItem(controller->isServo(axis) ? QObject::tr("servo") : QObject::tr("stepper")));
        table->setItem(axis - 1, 2, new QTableWidgetItem(controller->moduleText(axis)));
    }
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    table->setMinimumWidth(460);
    top->addWidget(table);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->setObjectName("buttons");
    buttons->button(QDialogButtonBox::Close)->setObjectName("closeButton");
    // A Close button has the reject role, so it arrives as rejected(); without this connection the
    // button would do nothing.
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    top->addWidget(buttons);

    // The result of exec() does not matter, since there is nothing to accept or write.
    dialog.exec();
    return DlgDone;
}

}  // namespace zqdlg
