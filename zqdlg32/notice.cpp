/*
 * Turns window handles into owner widgets and shows modal warnings.
 */
#include "notice.h"

#include <QMessageBox>

namespace zqdlg {

QWidget* ownerWidget(void* window)
{
    // A non-null window must point to a QObject; one that is not a widget yields no owner.
    auto* object = static_cast<QObject*>(window);
    return object && object->isWidgetType() ? static_cast<QWidget*>(object) : nullptr;
}

void showNotice(QWidget* owner, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, owner);
    box.setObjectName("zqdlgNotice");
    box.exec();
}

}  // namespace zqdlg
