// The dialog library ZQDLG32: every operation once, with its ordinal and how
// the two programs bind it.
#pragma once

#include <cstdint>

#include "zq_platform.h"

// X(result, name, ordinal, bound by name, bound by ordinal, parameters)
#define ZQDLG32_OPERATIONS(X)                                                                        \
    X(std::int16_t, ZQDLG_Initialize, 6, 1, 1, (void))                                               \
    X(std::int16_t, ZQDLG_ConfigureAxis, 2, 1, 1, (ZqWindow owner, std::int16_t handle, std::int16_t axis, std::int32_t options, const char* text)) \
    X(std::int16_t, ZQDLG_ControllerInfo, 4, 1, 1, (ZqWindow owner, std::int16_t handle, std::int32_t zero, const char* text)) \
    X(std::int16_t, ZQDLG_Scaling, 5, 1, 0, (ZqWindow owner, std::int16_t handle, std::int16_t axis, std::int32_t zero, const char* text)) \
    X(std::int16_t, ZQDLG_ShowAbout, 1, 0, 1, (ZqWindow owner, const char* shortName, std::int32_t zero)) \
    X(std::int16_t, ZQDLG_LoadAllAxes, 9, 0, 1, (std::int16_t handle, std::int32_t a, std::int32_t b, std::int32_t c)) \
    X(std::int16_t, ZQDLG_StoreAllAxes, 11, 0, 1, (std::int16_t handle, std::int32_t a, std::int32_t b, std::int32_t c)) \
    X(std::int16_t, ZQDLG_PickController, 14, 0, 1, (ZqWindow owner, std::int16_t currentId, std::int32_t a, std::int32_t b))

#ifndef ZQ_DECLARE_OPERATION
#define ZQ_DECLARE_OPERATION(result, name, ordinal, byName, byOrdinal, params) ZQ_EXPORT result ZQ_CALL name params;
#endif
extern "C" {
ZQDLG32_OPERATIONS(ZQ_DECLARE_OPERATION)
}

// Window class names that exist once ZQDLG_Initialize has run.
constexpr const char* ReadoutWindowClass = "ZQDLG_ReadoutWindowClass";
constexpr const char* LedWindowClass = "ZQDLG_LEDWindowClass";

struct ZqDlgApi {
#define ZQ_API_SLOT(result, name, ordinal, byName, byOrdinal, params) result(ZQ_CALL* name) params = nullptr;
    ZQDLG32_OPERATIONS(ZQ_API_SLOT)
#undef ZQ_API_SLOT
};
