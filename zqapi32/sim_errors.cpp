/*
 * Gives each error code of the simulated controller a fixed English text. ZQErrorText turns to it
 * when no more detailed text is at hand, and words its own message when the answer is nullptr. The
 * texts are string literals, so the pointers stay valid for the whole run and must not be freed.
 */
#include "sim_errors.h"

namespace zqsim {

// A new value in the Error enum needs a case here too; without one, a code of -37 would read
// "Unknown error code -37".
const char* errorText(std::int16_t code)
{
    // The switch runs over a plain 16-bit number, not the enum, so a compiler does not warn about
    // an enumerator left out.
    switch (code) {
    case Ok: return "No error";
    case ErrControllerNotFound: return "Controller not found";
    case ErrBadOpenMode: return "Unsupported open mode (use 2)";
    case ErrTooManyHandles: return "Too many open controller handles";
    case ErrBadHandle: return "Invalid controller handle";
    case ErrAxisRange: return "Axis number out of range";
    case ErrBadSelector: return "Unknown status selector";
    case ErrBadMode: return "Unknown operating mode (use 2 or 4)";
    case ErrBadDirection: return "Unknown jog direction (use 1 or 2)";
    case ErrPointIndex: return "Point index beyond the point memory";
    case ErrPointNotStored: return "No point stored under this index";
    case ErrNullPointer: return "Null pointer argument";
    case ErrBadArgument: return "Invalid argument value";
    case ErrAxisOff: return "Axis is switched off";
    case ErrAxisInError: return "Axis is in error; switch it on again to clear";
    case ErrWrongMode: return "Command not valid in the axis's operating mode";
    case ErrAmplifierFault: return "Amplifier fault";
    case ErrNoSpeed: return "The axis's speed is 0 (or below 0.001)";
    case ErrBadRecord: return "Record holds an invalid value";
    // For this code and the next one, ZQErrorText shows the simulator's recorded text instead if
    // there is one.
    case ErrConfigMalformed: return "Malformed simulator configuration";
    case ErrConfigUnreadable: return "Cannot read the simulator configuration";
    case ErrManualClockOff: return "The manual clock is not in use";
    case ErrInternal: return "The library could not complete the call (out of memory)";
    // This text and the three after it serve only while halErrorText() is empty; the same goes for
    // ErrMachineSetting further down.
    case ErrHalNotRunning: return "HAL is not running";
    case ErrHalNotLoaded: return "The HAL controller's zqmotion instance is not loaded";
    case ErrHalNoAnswer: return "The HAL controller does not answer";
    case ErrHalUnavailable: return "LinuxCNC's HAL is not installed";
    case ErrSoftLimit: return "Target beyond the axis's soft limit";
    case ErrMachineOff: return "The machine is off (its machine-on input is false)";
    case ErrOnLimitSwitch: return "The axis stands on a limit switch: move it away from the switch first";
    case ErrBadFeedback: return "The axis's position feedback is not a number";
    case ErrTraceUnavailable: return "Trace capture is not available on this controller";
    case ErrMachineSetting: return "A parameter of the HAL machine is out of range: the axis stays off until it is valid";
    case ErrCommandDropped: return "A command arrived after a later one for the same axis and was dropped";
    case ErrHomingSetup: return "The axis's homing parameters cannot home it";
    case ErrAxisUnderTest: return "Another program runs a test on this axis";
    case ErrTestWindow: return "The test reached the edge of its travel window: the axis was braked there";
    // Also reached by positive numbers, which stand for no error in this list.
    default: return nullptr;
    }
}

}  // namespace zqsim
