/*
 * Builds a small fixed-size box with three lines of text and an OK button, all placed by pixel
 * coordinates instead of a layout. A click on OK, or Enter through the default button, reaches
 * accept(), which hides the dialog and ends its exec().
 */
#include "about.h"

#include <QLabel>
#include <QPushButton>

#include "form_style.h"

namespace panel {

// The dialog has no Qt parent, so whoever creates it must also delete it; the labels and the
// button go with it as its children.
TAboutBox::TAboutBox()
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About ZQAPI Ostrel Sample"));
    setFont(formFont(QStringLiteral("System"), 13));
    setFixedSize(276, 127);

    const QFont labelFont = formFont(QStringLiteral("MS Sans Serif"), 11);
    ProgramName = placeLabel(this, "ProgramName", QStringLiteral("Velmora Ostrel Sample Program"), 16, 20, labelFont);
    ProgramVersion = placeLabel(this, "ProgramVersion", QStringLiteral("Version 2.23"), 16, 36, labelFont);
    Notice = placeLabel(this, "Notice", QStringLiteral("Demonstration program for the ZQAPI motion library."), 16, 52,
                        labelFont);

    Button1 = new QPushButton(QStringLiteral("&OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setFont(labelFont);
    Button1->setGeometry(104, 88, 73, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, [this] { OKButtonClick(); });
}

void TAboutBox::OKButtonClick() { accept(); }

}  // namespace panel
