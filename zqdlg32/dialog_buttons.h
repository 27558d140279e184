// The OK and Cancel row every editing dialog of the library ends with.
#pragma once

class QBoxLayout;
class QDialog;

namespace zqdlg {

// Adds the row to layout, wired to accept and reject; tests find the buttons
// as "okButton" and "cancelButton".
void addOkCancelButtons(QDialog* dialog, QBoxLayout* layout);

}  // namespace zqdlg
