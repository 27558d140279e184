// What the dialog library's operations return. Negative values are errors;
// the picker returns a controller ID instead of DlgAccepted.
#pragma once

#include <cstdint>

namespace zqdlg {

constexpr std::int16_t DlgAccepted = 1;            // dialog closed with OK, its values taken
constexpr std::int16_t DlgDone = 0;                // closed, nothing to write (or Cancel)
constexpr std::int16_t DlgCancelled = -1;          // picker closed without a choice
constexpr std::int16_t DlgNoApplication = -2;      // no QApplication in the process
constexpr std::int16_t DlgNoMotionLibrary = -3;    // ZQAPI32 could not be loaded or bound
constexpr std::int16_t DlgControllerError = -4;    // a ZQAPI32 call on the handle failed
constexpr std::int16_t DlgBadAxis = -5;            // axis outside 1..AxisCount
constexpr std::int16_t DlgNoSettingsFile = -6;     // load: no saved settings for this controller
constexpr std::int16_t DlgMalformedSettings = -7;  // load: the file does not parse or does not fit
constexpr std::int16_t DlgWriteFailed = -8;        // store: the file could not be written

}  // namespace zqdlg
