// The program's start: the libraries, the four forms in their order, the
// message loop, and the exit status.
#pragma once

#include <memory>

#include "about.h"
#include "panel_state.h"
#include "quorbin.h"
#include "servo.h"
#include "stepper.h"

namespace panel {

inline constexpr const char* ApplicationTitle = "Ostrel ZQAPI 32-bit Sample";

// Destroyed in the reverse order of creation, the main form last.
struct PanelForms {
    std::unique_ptr<TMain> Main;
    std::unique_ptr<TAboutBox> AboutBox;
    std::unique_ptr<TServoDialog> ServoDialog;
    std::unique_ptr<TStepperDialog> StepperDialog;
};

// Sets the application title and creates the forms. When start-up refuses,
// the main form is torn down again (closing the controller), no other form
// is created, and the result is false with the status to end with.
bool createForms(PanelState& state, PanelForms& forms, int& exitStatus);

// Everything after the libraries are loaded; a QApplication must exist.
int runPanel(PanelState& state);

// The status the process ends with. Where the platform keeps only the low 8
// bits of a status, a nonzero status whose low bits are all 0 (an open refused
// with -256, -512, ... -32768) would read as success: it becomes 255.
int processExitStatus(int status);

// The whole program: application object, libraries bound by name, run.
int runProgram(int argc, char** argv);

}  // namespace panel
