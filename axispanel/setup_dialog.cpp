/*
 * Gives the setup dialogs their shared frame and controls their life cycle. The constructor lays
 * out the title panel and buttons from a Layout, and derived constructors then add groups, labels
 * and edits through the helpers. Showing the dialog calls the derived FormShow first; clicking OK
 * runs the derived OKBtnClick under runHandler and closes with the result it set, while Cancel
 * rejects without calling the derived class.
 */
#include "setup_dialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "form_style.h"
#include "handler_guard.h"
#include "pictures.h"

namespace panel {

SetupDialog::SetupDialog(PanelState& state, const Layout& layout)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      state_(state)
{
    setWindowTitle(QString::fromLatin1(layout.caption));
    setFont(formFont(QStringLiteral("MS Sans Serif"), 11, true));
    setFixedSize(layout.client);

    Axis = new QLabel(QStringLiteral("  Axis 1 -"), this);
    Axis->setObjectName(QStringLiteral("Axis"));
    Axis->setTextFormat(Qt::PlainText);
    Axis->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Axis->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Axis->setGeometry(layout.axisPanel);

    auto makeButton = [this](const char* name, const QString& text, const QIcon& picture, QPoint at) {
        auto* button = new QPushButton(picture, text, this);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(QRect(at, QSize(77, 27)));
        button->setIconSize(QSize(16, 16));
        return button;
    };
    OKBtn = makeButton("OKBtn", QStringLiteral("OK"), checkMarkPicture(), layout.okButton);
    CancelBtn = makeButton("CancelBtn", QStringLiteral("Cancel"), crossPicture(), layout.cancelButton);
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, [this] { onOkClicked(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
}

void SetupDialog::CancelBtnClick() { reject(); }

void SetupDialog::onOkClicked()
{
    // Cleared first because the dialog can be shown again: a result kept from an earlier OK would
    // close it even when this run set none.
    modalResult_ = 0;
    runHandler([this] { OKBtnClick(); });
    // Zero means stay open, so a handler cannot close the dialog with QDialog::Rejected, which is
    // 0; Accepted is 1 and does.
    if (modalResult_ != 0)
        done(modalResult_);
}

void SetupDialog::setVisible(bool visible)
{
    // Only the change from hidden to visible loads the fields; a repeated show of an open dialog
    // would otherwise overwrite what the user has typed.
    if (visible && !isVisible()) {
        FormShow();
        centreOnScreen(this);
        OKBtn->setFocus();
    }
    QDialog::setVisible(visible);
}

QGroupBox* SetupDialog::addGroup(const char* name, const QString& title, const QRect& geometry)
{
    auto* group = new QGroupBox(title, this);
    group->setObjectName(QString::fromLatin1(name));
    group->setGeometry(geometry);
    return group;
}

// The geometry is relative to the parent, so rows inside a group count from the group's corner,
// not the dialog's.
QLabel* SetupDialog::addLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    label->setGeometry(geometry);
    return label;
}

QLineEdit* SetupDialog::addEdit(QWidget* parent, const char* name, int left, int top)
{
    // A placeholder until FormShow fills in the real value.
    auto* edit = new QLineEdit(QStringLiteral("0.00000"), parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(left, top, 105, 21);
    return edit;
}

void SetupDialog::setAxisCaption(const char* moduleText)
{
    Axis->setText(QStringLiteral("  Axis ") + QString::number(state_.SelectedAxis) + QStringLiteral(" - ") +
                  QString::fromLatin1(moduleText));
}

}  // namespace panel
