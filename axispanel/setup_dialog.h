// What the servo and the stepper setup have in common: the title panel, the
// OK and Cancel picture buttons, the modal result that OK sets before its
// steps run, and the show handler that runs before the dialog is visible.
#pragma once

#include <QDialog>

#include "panel_state.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace panel {

class SetupDialog : public QDialog {
public:
    struct Layout {
        const char* caption;
        QSize client;
        QRect axisPanel;
        QPoint okButton;
        QPoint cancelButton;
    };

    SetupDialog(PanelState& state, const Layout& layout);

    virtual void FormShow() = 0;
    virtual void OKBtnClick() = 0;
    void CancelBtnClick();

    void setVisible(bool visible) override;

    QLabel* Axis;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

protected:
    QGroupBox* addGroup(const char* name, const QString& title, const QRect& geometry);
    QLabel* addLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry);
    QLineEdit* addEdit(QWidget* parent, const char* name, int left, int top);

    // "  Axis N - " and the module text.
    void setAxisCaption(const char* moduleText);
    // The result the dialog closes with once the running click handler ends,
    // even when a failed conversion abandoned it.
    void setModalResult(int result) { modalResult_ = result; }

    PanelState& state_;

private:
    void onOkClicked();
    int modalResult_ = 0;
};

}  // namespace panel
