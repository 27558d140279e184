// Opening a controller and checking that it suits a 55 ms jog loop (two axes
// or more, a fast enough interface), the two selection loops, and the answer
// to the library's error reports.
#pragma once

#include <cstdint>
#include <functional>

namespace stickjog {

class MainDialog;

// Positive: open and prepared. 0: unsuitable, explained and closed again.
// Negative: the library's open error, nothing else done.
std::int16_t OpenController(MainDialog& dialog, std::int16_t id);

// "Unable to open controller..." for a negative open result.
void ShowOpenFailure(MainDialog& dialog, std::int16_t id, std::int16_t code);

// Start-up: true with a controller open, false when the operator cancelled
// the picker and the dialog has ended.
bool StartupSelectionLoop(MainDialog& dialog);

// Menu command "Select Controller".
void MenuSelectionLoop(MainDialog& dialog);

// The library's error report: wParam the code, lParam the operation's name.
void HandleErrorReport(MainDialog& dialog, std::uintptr_t wParam, std::intptr_t lParam);

// The millisecond tick count of the interface test; tests replace it (an
// empty function restores the system's).
void SetTickCountSource(std::function<std::uint32_t()> source);
std::uint32_t TickCount();

}  // namespace stickjog
