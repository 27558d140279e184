#pragma once

#include <cstdint>

namespace zqdlg {

// ZQDLG_Scaling: counts per user unit and the unit's name for one axis.
std::int16_t scalingDialog(void* owner, std::int16_t handle, std::int16_t axis, const char* text);

}  // namespace zqdlg
