#pragma once

#include <cstdint>

namespace zqdlg {

// ZQDLG_ShowAbout: the library's about box, naming the calling program.
std::int16_t showAbout(void* owner, const char* shortName);

}  // namespace zqdlg
