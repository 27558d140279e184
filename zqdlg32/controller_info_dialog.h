#pragma once

#include <cstdint>

namespace zqdlg {

// ZQDLG_ControllerInfo: what the library can tell of the open controller.
std::int16_t controllerInfo(void* owner, std::int16_t handle, const char* text);

}  // namespace zqdlg
