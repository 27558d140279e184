/*
 * Builds a small modal dialog that names the calling program, waits until it is closed and returns
 * the same result whichever way that happened.
 */
#include "about_box.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "dlg_results.h"
#include "notice.h"

namespace zqdlg {

std::int16_t showAbout(void* owner, const char* shortName)
{
    // A null or empty name falls back to a neutral phrase; otherwise the bytes are read in the
    // system's local encoding.
    const QString program = shortName && *shortName ? QString::fromLocal8Bit(shortName) : QObject::tr("this program");
    QDialog dialog(ownerWidget(owner));
    dialog.setObjectName("aboutDialog");
    dialog.setWindowTitle(QObject::tr("About ZQDLG32"));
    auto* top = new QVBoxLayout(&dialog);
    // The name is escaped because the label shows rich text, where a name containing an angle
    // bracket would be taken for a tag.
    auto* text = new QLabel(QObject::tr("<b>ZQDLG32</b> motion dialog library, version 1.0<br><br>"
                                        "Axis configuration, controller information, scaling and "
                                        "controller selection dialogs, readout and lamp controls.<br><br>"
                                        "In use by %1.")
                                .arg(program.toHtmlEscaped()));
    text->setObjectName("aboutText");
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    text->setMinimumWidth(320);
    // The layout gives the label to the dialog, which deletes it when it goes out of scope.
    top->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    buttons->setObjectName("buttons");
    buttons->button(QDialogButtonBox::Ok)->setObjectName("okButton");
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    top->addWidget(buttons);
    dialog.exec();
    return DlgDone;
}

}  // namespace zqdlg
