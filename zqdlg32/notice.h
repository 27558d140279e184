// Every message box the library shows goes through here.
#pragma once

#include <QString>

class QWidget;

namespace zqdlg {

// The QWidget behind a window handle, or nullptr (no owner).
QWidget* ownerWidget(void* window);

// A modal warning with an OK button; objectName "zqdlgNotice".
void showNotice(QWidget* owner, const QString& title, const QString& text);

}  // namespace zqdlg
