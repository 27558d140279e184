// TAboutBox: the program's name, version and a short notice.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace panel {

class TAboutBox : public QDialog {
public:
    TAboutBox();

    void OKButtonClick();

    QLabel *ProgramName, *ProgramVersion, *Notice;
    QPushButton* Button1;
};

}  // namespace panel
