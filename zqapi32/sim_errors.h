// The simulated controller's error codes. They are the library's own: the
// programs pass them to ZQErrorText and give them no meaning of their own.
#pragma once

#include <cstdint>

namespace zqsim {

enum Error : std::int16_t {
    Ok = 0,
    ErrControllerNotFound = -1,
    ErrBadOpenMode = -2,
    ErrTooManyHandles = -3,
    ErrBadHandle = -4,
    ErrAxisRange = -5,
    ErrBadSelector = -6,
    ErrBadMode = -7,
    ErrBadDirection = -8,
    ErrPointIndex = -9,
    ErrPointNotStored = -10,
    ErrNullPointer = -11,
    ErrBadArgument = -12,
    ErrAxisOff = -13,
    ErrAxisInError = -14,
    ErrWrongMode = -15,
    ErrAmplifierFault = -16,
    ErrNoSpeed = -17,
    ErrBadRecord = -18,
    ErrConfigMalformed = -19,
    ErrConfigUnreadable = -20,
    ErrManualClockOff = -21,
    ErrInternal = -22,
    ErrHalNotRunning = -23,
    ErrHalNotLoaded = -24,
    ErrHalNoAnswer = -25,
    ErrHalUnavailable = -26,
    ErrSoftLimit = -27,
    ErrMachineOff = -28,
    ErrOnLimitSwitch = -29,
    ErrBadFeedback = -30,
    ErrTraceUnavailable = -31,
    ErrMachineSetting = -32,  // a HAL machine's builder parameter is out of range
    ErrCommandDropped = -33,  // a command arrived after a later one for the same axis had been carried out
    ErrHomingSetup = -34,     // the axis's homing parameters cannot home it
    ErrAxisUnderTest = -35,   // another program runs a test on the axis
    ErrTestWindow = -36,      // a test's guard braked the axis at the edge of its travel window
};

// Fixed text of a code; nullptr for a code the library does not know.
const char* errorText(std::int16_t code);

}  // namespace zqsim
