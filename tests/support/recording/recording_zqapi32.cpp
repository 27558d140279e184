// Recording stand-in for ZQAPI32.
#include <QPointer>
#include <cstdio>
#include <cstring>

#include "recorder.h"
#include "window_message.h"
#include "zq_codes.h"
#include "zqapi32.h"
#include "zqtrace.h"

using rec::record;

namespace {

// The first three records are what reads return and are set by the test; the g_last ones keep what
// the program wrote. A write never changes what a later read returns.
ConfigurationRecord g_configuration{};
MotionConfig g_motion{};
FilterConfig g_filter{};
MotionConfig g_lastMotion{};
FilterConfig g_lastFilter{};
// A QPointer turns null when its object is destroyed, so a report is not posted to a window that
// has gone.
QPointer<QObject> g_routedWindow;

// Scripted results are wider than the return type and lose their upper bits here: -256 survives,
// but 70000 comes back as 4464.
std::int16_t r16(const char* name, int axis, std::initializer_list<rec::Arg> args)
{
    return static_cast<std::int16_t>(record(name, axis, args));
}

// The out value is filled in whatever the result, so a scripted failure still changes the caller's
// variable. It is looked up after the call is recorded, which lets the hook set it.
std::int16_t readDouble(const char* name, std::int16_t h, std::int16_t axis, double* out)
{
    std::int16_t result = r16(name, axis, {h, axis, static_cast<const void*>(out)});
    if (out)
        *out = rec::outValue(name, axis);
    return result;
}

}  // namespace

extern "C" {

// Operations that belong to no single axis pass 0, so their results can be scripted under the
// plain name.
std::int16_t ZQ_CALL ZQOpen(std::int16_t id, std::int16_t mode, const char* name)
{
    return r16("ZQOpen", 0, {id, mode, name});
}
std::int16_t ZQ_CALL ZQErrorText(std::int16_t code, char* buffer, std::int16_t size)
{
    // The cast makes the log show only that a buffer was given; as a char pointer its possibly
    // uninitialised contents would be read as text. Below, code -256 gives "Recorded error -256",
    // cut to fit and still terminated.
    std::int16_t result = r16("ZQErrorText", 0, {code, static_cast<const void*>(buffer), size});
    if (buffer && size > 0)
        std::snprintf(buffer, static_cast<std::size_t>(size), "Recorded error %d", code);
    return result;
}
std::int16_t ZQ_CALL ZQRouteErrors(ZqWindow window, std::int16_t handle, std::int16_t flags)
{
    // Stored before recording, so a call hook can already post a report to this window. The log
    // holds a fixed word instead of the handle, which would differ between runs.
    g_routedWindow = zq::windowObject(window);
    return r16("ZQRouteErrors", 0, {window ? "window" : "null", handle, flags});
}
std::int16_t ZQ_CALL ZQClose(std::int16_t h) { return r16("ZQClose", 0, {h}); }
std::int16_t ZQ_CALL ZQReset(std::int16_t h, std::int16_t zero) { return r16("ZQReset", 0, {h, zero}); }
std::int16_t ZQ_CALL ZQGetConfiguration(std::int16_t h, ConfigurationRecord* record)
{
    std::int16_t result = r16("ZQGetConfiguration", 0, {h, static_cast<const void*>(record)});
    if (record)
        *record = g_configuration;
    return result;
}
std::uint32_t ZQ_CALL ZQGetStatus(std::int16_t h, std::int16_t axis)
{
    // Calls record() directly because r16 would cut the status word to 16 bits, turning 0x12345
    // into 0x2345.
    return static_cast<std::uint32_t>(record("ZQGetStatus", axis, {h, axis}));
}
std::int16_t ZQ_CALL ZQDecodeStatus(std::int16_t h, std::uint32_t status, std::int16_t selector)
{
    // The scripted result is discarded, so REC_SetResult has no effect on this operation; use
    // REC_SetDecode to change its answer.
    record("ZQDecodeStatus", 0, {h, static_cast<unsigned>(status), selector});
    bool forced = false;
    int value = rec::forcedDecode(selector, &forced);
    if (forced)
        return static_cast<std::int16_t>(value);
    // Status 5 has bits 0 and 2 set, so selectors 0, 1 and 2 answer 1, 0 and 1. The range check
    // matters because shifting a 32-bit value by 32 or more is undefined.
    return selector >= 0 && selector < 32 ? static_cast<std::int16_t>((status >> selector) & 1u) : 0;
}
std::int16_t ZQ_CALL ZQPendingError(std::int16_t h) { return r16("ZQPendingError", 0, {h}); }
std::int16_t ZQ_CALL ZQEnableAxis(std::int16_t h, std::int16_t axis, std::int16_t on)
{
    return r16("ZQEnableAxis", axis, {h, axis, on});
}
std::int16_t ZQ_CALL ZQSetPosition(std::int16_t h, std::int16_t axis, double position)
{
    // Doubles are logged with 17 significant digits: 2.0 appears as 2, but 0.1 as
    // 0.10000000000000001. Expected call texts must allow for that.
    return r16("ZQSetPosition", axis, {h, axis, position});
}
std::int16_t ZQ_CALL ZQGetPositionEx(std::int16_t h, std::int16_t axis, double* v) { return readDouble("ZQGetPositionEx", h, axis, v); }
std::int16_t ZQ_CALL ZQGetFollowingError(std::int16_t h, std::int16_t axis, double* v) { return readDouble("ZQGetFollowingError", h, axis, v); }
std::int16_t ZQ_CALL ZQGetOptimalEx(std::int16_t h, std::int16_t axis, double* v) { return readDouble("ZQGetOptimalEx", h, axis, v); }
std::int16_t ZQ_CALL ZQGetTargetEx(std::int16_t h, std::int16_t axis, double* v) { return readDouble("ZQGetTargetEx", h, axis, v); }
std::int16_t ZQ_CALL ZQGetServoOutputPhase(std::int16_t h, std::int16_t axis, std::int16_t* phase)
{
    std::int16_t result = r16("ZQGetServoOutputPhase", axis, {h, axis, static_cast<const void*>(phase)});
    // The scripted double loses its fraction, so 2.9 becomes 2; it must lie within the 16-bit
    // range.
    if (phase)
        *phase = static_cast<std::int16_t>(rec::outValue("ZQGetServoOutputPhase", axis));
    return result;
}
std::int16_t ZQ_CALL ZQIsStopped(std::int16_t h, std::int16_t axis, double zero) { return r16("ZQIsStopped", axis, {h, axis, zero}); }
std::int16_t ZQ_CALL ZQMoveAbsolute(std::int16_t h, std::int16_t axis, double p) { return r16("ZQMoveAbsolute", axis, {h, axis, p}); }
std::int16_t ZQ_CALL ZQMoveRelative(std::int16_t h, std::int16_t axis, double d) { return r16("ZQMoveRelative", axis, {h, axis, d}); }
std::int16_t ZQ_CALL ZQGoHome(std::int16_t h, std::int16_t axis) { return r16("ZQGoHome", axis, {h, axis}); }
std::int16_t ZQ_CALL ZQStop(std::int16_t h, std::int16_t axis) { return r16("ZQStop", axis, {h, axis}); }
std::int16_t ZQ_CALL ZQAbort(std::int16_t h, std::int16_t axis) { return r16("ZQAbort", axis, {h, axis}); }
std::int16_t ZQ_CALL ZQHaltAxis(std::int16_t h, std::int16_t axis) { return r16("ZQHaltAxis", axis, {h, axis}); }
std::int16_t ZQ_CALL ZQHaltAll(std::int16_t h, std::int16_t all) { return r16("ZQHaltAll", 0, {h, all}); }
std::int16_t ZQ_CALL ZQSelectMode(std::int16_t h, std::int16_t axis, std::int16_t zero, std::int16_t mode)
{
    return r16("ZQSelectMode", axis, {h, axis, zero, mode});
}
std::int16_t ZQ_CALL ZQSetJogDirection(std::int16_t h, std::int16_t axis, std::int16_t direction)
{
    return r16("ZQSetJogDirection", axis, {h, axis, direction});
}
std::int16_t ZQ_CALL ZQSetSpeed(std::int16_t h, std::int16_t axis, double speed) { return r16("ZQSetSpeed", axis, {h, axis, speed}); }
std::int16_t ZQ_CALL ZQReadSpeed(std::int16_t h, std::int16_t axis, double* v) { return readDouble("ZQReadSpeed", h, axis, v); }
std::int16_t ZQ_CALL ZQStartMotion(std::int16_t h, std::int16_t axis) { return r16("ZQStartMotion", axis, {h, axis}); }
std::int16_t ZQ_CALL ZQStorePoint(std::int16_t h, std::int16_t all, std::uint32_t index, std::int16_t one)
{
    // The cast selects one of Arg's constructors outright; where uint32_t is unsigned long the
    // choice would be ambiguous.
    return r16("ZQStorePoint", 0, {h, all, static_cast<unsigned>(index), one});
}
std::int16_t ZQ_CALL ZQPlayPoint(std::int16_t h, std::int16_t axis, std::uint32_t index)
{
    return r16("ZQPlayPoint", axis, {h, axis, static_cast<unsigned>(index)});
}
// One record answers for all axes; the axis affects only the log text and the scripted result.
std::int16_t ZQ_CALL ZQGetMotionConfig(std::int16_t h, std::int16_t axis, MotionConfig* c)
{
    std::int16_t result = r16("ZQGetMotionConfig", axis, {h, axis, static_cast<const void*>(c)});
    if (c)
        *c = g_motion;
    return result;
}
std::int16_t ZQ_CALL ZQSetMotionConfig(std::int16_t h, std::int16_t axis, MotionConfig* c)
{
    // Kept before recording, so the hook can already read it, and kept even when the scripted
    // result is a failure. A write to axis 2 replaces the one from axis 1.
    if (c)
        g_lastMotion = *c;
    return r16("ZQSetMotionConfig", axis, {h, axis, static_cast<const void*>(c)});
}
std::int16_t ZQ_CALL ZQGetFilterConfig(std::int16_t h, std::int16_t axis, FilterConfig* c)
{
    std::int16_t result = r16("ZQGetFilterConfig", axis, {h, axis, static_cast<const void*>(c)});
    if (c)
        *c = g_filter;
    return result;
}
std::int16_t ZQ_CALL ZQSetFilterConfig(std::int16_t h, std::int16_t axis, FilterConfig* c)
{
    if (c)
        g_lastFilter = *c;
    return r16("ZQSetFilterConfig", axis, {h, axis, static_cast<const void*>(c)});
}

// The trace and tuning extension: recorded and answered by script; reads
// fill nothing.
std::int16_t ZQ_CALL ZQX_TraceArm(std::int16_t h, std::int16_t axis, std::int32_t samples)
{
    return r16("ZQX_TraceArm", axis, {h, axis, samples});
}
std::int16_t ZQ_CALL ZQX_TraceInfo(std::int16_t h, TraceInfo* info)
{
    // The caller's structure stays untouched even when the answer is 0, so it should be
    // initialised before the call.
    return r16("ZQX_TraceInfo", 0, {h, static_cast<const void*>(info)});
}
std::int16_t ZQ_CALL ZQX_TraceRead(std::int16_t h, std::int32_t first, std::int32_t count, TraceSample* samples)
{
    return r16("ZQX_TraceRead", 0, {h, first, count, static_cast<const void*>(samples)});
}
std::int16_t ZQ_CALL ZQX_TraceCancel(std::int16_t h) { return r16("ZQX_TraceCancel", 0, {h}); }
std::int16_t ZQ_CALL ZQX_ReadExtraGains(std::int16_t h, std::int16_t axis, ExtraGains* gains)
{
    return r16("ZQX_ReadExtraGains", axis, {h, axis, static_cast<const void*>(gains)});
}
std::int16_t ZQ_CALL ZQX_SetExtraGains(std::int16_t h, std::int16_t axis, const ExtraGains* gains)
{
    // The log shows only whether a pointer was given; unlike the motion and filter records, the
    // gains themselves are not kept.
    return r16("ZQX_SetExtraGains", axis, {h, axis, static_cast<const void*>(gains)});
}
std::int16_t ZQ_CALL ZQX_TestBegin(std::int16_t h, std::int16_t axis, const TestGuard* guard)
{
    return r16("ZQX_TestBegin", axis, {h, axis, static_cast<const void*>(guard)});
}
std::int16_t ZQ_CALL ZQX_TestEnd(std::int16_t h, std::int16_t axis) { return r16("ZQX_TestEnd", axis, {h, axis}); }
std::int16_t ZQ_CALL ZQX_TestCheck(std::int16_t h, std::int16_t axis) { return r16("ZQX_TestCheck", axis, {h, axis}); }

ZQ_EXPORT const ZqOrdinalEntry* ZQ_CALL ZQOrdinalTable(void)
{
    // The function returns a bare pointer without a length, so the row of zero and nulls marks the
    // end for whoever walks the table.
    static const ZqOrdinalEntry table[] = {ZQAPI32_OPERATIONS(ZQ_ORDINAL_TABLE_ROW){0, nullptr, nullptr}};
    return table;
}

// Scripting beyond results.
ZQ_EXPORT void REC_SetConfiguration(const ConfigurationRecord* r) { g_configuration = *r; }
ZQ_EXPORT void REC_SetMotionConfig(const MotionConfig* c) { g_motion = *c; }
ZQ_EXPORT void REC_SetFilterConfig(const FilterConfig* c) { g_filter = *c; }
// Gives an all-zero record until the program has written one since loading or the last reset.
ZQ_EXPORT void REC_LastMotionConfig(MotionConfig* c) { *c = g_lastMotion; }
ZQ_EXPORT void REC_LastFilterConfig(FilterConfig* c) { *c = g_lastFilter; }
// The code is carried as an unsigned 16-bit value, so -256 arrives as 65280 and the receiver must
// convert it back to signed. Without a live routed window nothing is posted.
ZQ_EXPORT void REC_PostErrorReport(int code, const char* operation)
{
    if (g_routedWindow)
        zq::postWindowMessage(g_routedWindow, zq::ErrorReportMessage, static_cast<std::uint16_t>(code),
                              reinterpret_cast<std::intptr_t>(operation));
}
ZQ_EXPORT void REC_ResetLibrary()
{
    g_configuration = {};
    g_motion = {};
    g_filter = {};
    g_lastMotion = {};
    g_lastFilter = {};
    // Forgetting the window keeps a later test's reports from reaching one routed by an earlier
    // test.
    g_routedWindow = nullptr;
}
}
