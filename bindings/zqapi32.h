// The motion-control library ZQAPI32: every operation once, with its ordinal
// and how the two programs bind it (by name, by ordinal or both).
#pragma once

#include <cstdint>

#include "zq_platform.h"
#include "zq_records.h"

// X(result, name, ordinal, bound by name, bound by ordinal, parameters)
#define ZQAPI32_OPERATIONS(X)                                                                        \
    X(std::int16_t, ZQOpen, 64, 1, 1, (std::int16_t id, std::int16_t mode, const char* name))        \
    X(std::int16_t, ZQErrorText, 114, 0, 1, (std::int16_t code, char* buffer, std::int16_t size))    \
    X(std::int16_t, ZQRouteErrors, 17, 0, 1, (ZqWindow window, std::int16_t handle, std::int16_t flags)) \
    X(std::int16_t, ZQClose, 7, 1, 1, (std::int16_t handle))                                         \
    X(std::int16_t, ZQReset, 67, 1, 1, (std::int16_t handle, std::int16_t zero))                     \
    X(std::int16_t, ZQGetConfiguration, 28, 1, 1, (std::int16_t handle, ConfigurationRecord* record)) \
    X(std::uint32_t, ZQGetStatus, 50, 1, 1, (std::int16_t handle, std::int16_t axis))                \
    X(std::int16_t, ZQDecodeStatus, 10, 1, 1, (std::int16_t handle, std::uint32_t status, std::int16_t selector)) \
    X(std::int16_t, ZQPendingError, 34, 0, 1, (std::int16_t handle))                                 \
    X(std::int16_t, ZQEnableAxis, 12, 1, 1, (std::int16_t handle, std::int16_t axis, std::int16_t on)) \
    X(std::int16_t, ZQSetPosition, 80, 1, 1, (std::int16_t handle, std::int16_t axis, double position)) \
    X(std::int16_t, ZQGetPositionEx, 46, 1, 1, (std::int16_t handle, std::int16_t axis, double* position)) \
    X(std::int16_t, ZQGetFollowingError, 36, 1, 1, (std::int16_t handle, std::int16_t axis, double* error)) \
    X(std::int16_t, ZQGetOptimalEx, 47, 1, 0, (std::int16_t handle, std::int16_t axis, double* position)) \
    X(std::int16_t, ZQGetTargetEx, 48, 1, 0, (std::int16_t handle, std::int16_t axis, double* position)) \
    X(std::int16_t, ZQGetServoOutputPhase, 52, 1, 0, (std::int16_t handle, std::int16_t axis, std::int16_t* phase)) \
    X(std::int16_t, ZQIsStopped, 53, 1, 0, (std::int16_t handle, std::int16_t axis, double zero))    \
    X(std::int16_t, ZQMoveAbsolute, 68, 1, 0, (std::int16_t handle, std::int16_t axis, double position)) \
    X(std::int16_t, ZQMoveRelative, 69, 1, 0, (std::int16_t handle, std::int16_t axis, double distance)) \
    X(std::int16_t, ZQGoHome, 70, 1, 0, (std::int16_t handle, std::int16_t axis))                    \
    X(std::int16_t, ZQStop, 71, 1, 0, (std::int16_t handle, std::int16_t axis))                      \
    X(std::int16_t, ZQAbort, 72, 1, 0, (std::int16_t handle, std::int16_t axis))                     \
    X(std::int16_t, ZQHaltAxis, 2, 0, 1, (std::int16_t handle, std::int16_t axis))                   \
    X(std::int16_t, ZQHaltAll, 88, 0, 1, (std::int16_t handle, std::int16_t allAxes))                \
    X(std::int16_t, ZQSelectMode, 79, 0, 1, (std::int16_t handle, std::int16_t axis, std::int16_t zero, std::int16_t mode)) \
    X(std::int16_t, ZQSetJogDirection, 11, 0, 1, (std::int16_t handle, std::int16_t axis, std::int16_t direction)) \
    X(std::int16_t, ZQSetSpeed, 87, 0, 1, (std::int16_t handle, std::int16_t axis, double speed))    \
    X(std::int16_t, ZQReadSpeed, 55, 0, 1, (std::int16_t handle, std::int16_t axis, double* speed))  \
    X(std::int16_t, ZQStartMotion, 57, 0, 1, (std::int16_t handle, std::int16_t axis))               \
    X(std::int16_t, ZQStorePoint, 59, 0, 1, (std::int16_t handle, std::int16_t allAxes, std::uint32_t index, std::int16_t one)) \
    X(std::int16_t, ZQPlayPoint, 63, 0, 1, (std::int16_t handle, std::int16_t axis, std::uint32_t index)) \
    X(std::int16_t, ZQGetMotionConfig, 90, 1, 0, (std::int16_t handle, std::int16_t axis, MotionConfig* config)) \
    X(std::int16_t, ZQSetMotionConfig, 91, 1, 0, (std::int16_t handle, std::int16_t axis, MotionConfig* config)) \
    X(std::int16_t, ZQGetFilterConfig, 92, 1, 0, (std::int16_t handle, std::int16_t axis, FilterConfig* config)) \
    X(std::int16_t, ZQSetFilterConfig, 93, 1, 0, (std::int16_t handle, std::int16_t axis, FilterConfig* config))

#define ZQ_DECLARE_OPERATION(result, name, ordinal, byName, byOrdinal, params) ZQ_EXPORT result ZQ_CALL name params;
extern "C" {
// C linkage keeps C++ from mangling parameter types into the names. It also rules out overloads:
// two rows with the same name and different parameters would not compile. The macro supplies the
// semicolon after each prototype, so none follows here.
ZQAPI32_OPERATIONS(ZQ_DECLARE_OPERATION)
}

// The operations as bound at run time.
struct ZqApi {
// Makes a function pointer with the same signature as the prototype, so a changed row changes both
// together. ZQ_CALL stands inside the parentheses because the calling convention belongs to the
// pointer's type. The name is removed again below, since zqdlg32.h defines it anew for its own
// table.
#define ZQ_API_SLOT(result, name, ordinal, byName, byOrdinal, params) result(ZQ_CALL* name) params = nullptr;
    // Every row gets a slot whatever its flags say: ZQErrorText (0, 1) and ZQMoveAbsolute (1, 0)
    // both have one. A slot is null until something fills it, and calling through a null slot is
    // undefined, so test those that may be unbound. Slots lie in table order; inserting or moving
    // a row shifts the later ones, and all code sharing this struct must be rebuilt together.
    ZQAPI32_OPERATIONS(ZQ_API_SLOT)
#undef ZQ_API_SLOT
};
