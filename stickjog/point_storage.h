// Teaching positions into the controller's point memory and playing them
// back, one point per tick once both axes have completed their moves.
#pragma once

#include <cstdint>
#include <string_view>

namespace stickjog {

class MainDialog;

constexpr double PlaybackSpeed = 500000.0;

// The Index edit's text as an unsigned 32-bit number; anything else is 0.
std::uint32_t ReadIndexText(std::string_view text);

void Learn(MainDialog& dialog);
void Forget(MainDialog& dialog);
void Clear(MainDialog& dialog);
void Rewind(MainDialog& dialog);
void Run(MainDialog& dialog);
void Stop(MainDialog& dialog);
void PlaybackStep(MainDialog& dialog);
void PointButton(MainDialog& dialog, int id);

void UpdatePointButtons(MainDialog& dialog, bool playing, std::uint32_t index, std::uint32_t total);

}  // namespace stickjog
