/*
 * Starts the application: Qt first, then the two libraries, then the forms and the event loop. The
 * one PanelState is made here and outlives the forms that refer to it. A failure at any stage
 * comes back as a status instead of entering the loop.
 */
#include "program_start.h"

#include <QApplication>
#include <cstdio>
#include <string>

#include "form_style.h"
#include "library_loader.h"
#include "pictures.h"
#include "prompt.h"

namespace panel {

bool createForms(PanelState& state, PanelForms& forms, int& exitStatus)
{
    setApplicationTitle(QString::fromLatin1(ApplicationTitle));
    forms.Main = std::make_unique<TMain>(state);
    // A constructor cannot return a status, so TMain records a refusal and it is checked here.
    if (forms.Main->refused()) {
        exitStatus = forms.Main->exitStatus();
        forms.Main.reset();
        return false;
    }
    forms.AboutBox = std::make_unique<TAboutBox>();
    forms.ServoDialog = std::make_unique<TServoDialog>(state);
    forms.StepperDialog = std::make_unique<TStepperDialog>(state);
    // The main form borrows these pointers; its destructor does not use them, so the dialogs may
    // go first.
    forms.Main->setForms(forms.AboutBox.get(), forms.ServoDialog.get(), forms.StepperDialog.get());
    exitStatus = 0;
    return true;
}

int runPanel(PanelState& state)
{
    PanelForms forms;
    int status = 0;
    if (!createForms(state, forms, status))
        return status;
    QApplication::setQuitOnLastWindowClosed(true);
    forms.Main->adjustSize();
    centreOnScreen(forms.Main.get());
    forms.Main->show();
    QApplication::exec();
    return 0;
}

int processExitStatus(int status)
{
#if defined(_WIN32)
    return status;  // the whole 32 bits reach the caller
#else
    // For example, -5 has the low byte 251 and passes unchanged, while -512 has 0 and becomes 255.
    return status != 0 && (status & 0xFF) == 0 ? 255 : status;
#endif
}

int runProgram(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setWindowIcon(programIcon());

    PanelState state;
    std::string error;
    if (!zq::loadMotionLibrary(state.api, zq::Binding::ByName, error) ||
        !zq::loadDialogLibrary(state.dlg, zq::Binding::ByName, error)) {
        std::fprintf(stderr, "axispanel: %s\n", error.c_str());
        showErrorNotice(QString::fromStdString(error));
        return 1;
    }
    // The result is not checked: without the capture functions the panel still runs, with its Tune
    // item disabled.
    zq::loadTraceExtension(state.trace, zq::motionLibraryPath());
    return runPanel(state);
}

}  // namespace panel
