// Every numeric code that crosses into the two controller libraries.
#pragma once

#include <cstdint>

namespace zq {

// Status selectors for ZQDecodeStatus.
enum Selector : std::int16_t {
    SelAxisOn = 1,
    SelTrajectoryComplete = 3,
    SelNegativeDirection = 4,
    SelAxisError = 7,
    SelAmplifier = 13,
    SelPositiveLimit = 15,
    SelNegativeLimit = 17,
    SelIndex = 22,
    SelHome = 23,
};

// Operating modes for ZQSelectMode.
enum Mode : std::int16_t {
    ModePosition = 2,
    ModeVelocity = 4,
};

// Jog directions for ZQSetJogDirection.
enum JogDirection : std::int16_t {
    DirPositive = 1,  // signed velocity 0 or above
    DirNegative = 2,
};

// States of a ZQDLG_LEDWindowClass lamp.
enum LampState : int {
    LampOff = 0,
    LampOn = 1,
    LampError = 2,
};

// Messages the two control classes answer (values of the standard ones).
constexpr unsigned MsgSetText = 0x000C;  // lParam: NUL-terminated text
constexpr unsigned MsgSetState = 0x00F1; // wParam: lamp state

// Fixed argument values.
constexpr std::int16_t OpenMode = 2;
constexpr std::int16_t ResetArgument = 0;
constexpr double IsStoppedArgument = 0.0;
constexpr std::int16_t SelectModeArgument = 0;
constexpr std::int16_t AllAxes = 0;
constexpr std::int16_t StorePointLast = 1;
constexpr std::int16_t RouteErrorsFlags = -2;
constexpr int ErrorTextSize = 128;
constexpr std::int32_t PanelConfigureAxisOptions = 0x801;
constexpr std::int16_t NoControllerOpen = -1;

// The message number the motion library posts its error reports with:
// wParam = error code, lParam = address of the operation's name.
constexpr unsigned ErrorReportMessage = 0x8000 + 0x2A1;

// Module types. The servo and the stepper setup each know the model texts of
// their own codes; anything else shows the not-supported text.
constexpr const char* ModuleNotSupportedText = "Module type not supported by QUORBIN";

struct ModuleText {
    std::int16_t code;
    const char* text;
};

inline constexpr ModuleText ServoModuleTexts[] = {
    {0, "RV-C Advanced DC Servo (analog output)"},
    {2, "RV-E DSP-Based DC Servo (analog output)"},
    {4, "RV-B DC Servo (motor output)"},
    {5, "RV-A DC Servo (analog output)"},
    {16, "RV-D Advanced DC Servo (PWM output)"},
    {254, "RV-K Servo"},
};

inline constexpr ModuleText StepperModuleTexts[] = {
    {1, "RV-H Advanced Stepper"},
    {3, "RV-J DSP-Based Stepper"},
    {6, "RV-F Stepper Motor"},
    {7, "RV-G Stepper w/Encoder"},
    {255, "RV-K Stepper"},
};

template <std::size_t N>
constexpr const char* moduleText(const ModuleText (&table)[N], std::int16_t code)
{
    for (const ModuleText& entry : table)
        if (entry.code == code)
            return entry.text;
    return ModuleNotSupportedText;
}

constexpr const char* servoModuleText(std::int16_t code) { return moduleText(ServoModuleTexts, code); }
constexpr const char* stepperModuleText(std::int16_t code) { return moduleText(StepperModuleTexts, code); }

// Which setup the panel's "Configure Axis" opens. 16 (the RV-D servo, whose
// text the servo setup knows) is served as well as 18.
constexpr bool isServoSetupModule(std::int16_t code)
{
    return code == 0 || code == 2 || code == 4 || code == 5 || code == 16 || code == 18 || code == 254;
}

constexpr bool isStepperSetupModule(std::int16_t code)
{
    return code == 1 || code == 3 || code == 6 || code == 7 || code == 255;
}

}  // namespace zq
