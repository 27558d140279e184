// stickjog: jogs two controller axes from joystick 1.
#include <QApplication>
#include <cstdio>

#include "library_loader.h"
#include "main_dialog.h"
#include "program_icon.h"
#include "prompt.h"
#include "virtual_joystick.h"

int main(int argc, char** argv)
{
    // Comes first because the icon and the message box below need a running QApplication.
    QApplication app(argc, argv);
    QApplication::setWindowIcon(stickjog::ProgramIcon());
    ZqApi api;
    ZqDlgApi dlg;
    std::string error;
    // If the motion library fails to load, the dialog library is not tried, so error describes the
    // first failure.
    if (!zq::loadMotionLibrary(api, zq::Binding::ByOrdinal, error) ||
        !zq::loadDialogLibrary(dlg, zq::Binding::ByOrdinal, error)) {
        std::fprintf(stderr, "stickjog: %s\n", error.c_str());
        stickjog::MessageBoxPrompt(nullptr, QString::fromStdString(error), QStringLiteral("Joy"),
                                   stickjog::MbOk | stickjog::MbIconExclamation);
        return 1;
    }
    dlg.ZQDLG_Initialize();
    // Attached before the dialog starts, because its first joystick read prefers the on-screen
    // device.
    stickjog::AttachVirtualJoystickIfRequested();
    return stickjog::RunMainDialog(api, dlg);
}
