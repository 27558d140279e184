// The motion library's operations over the simulator.
#include <cstring>

#include "boundary.h"
#include "on_controller.h"
#include "sim_errors.h"
#include "simulator.h"
#include "window_message.h"
#include "zq_codes.h"
#include "zqapi32.h"
#include "zqsim_control.h"

using namespace zqsim;

namespace {

// Runs f on the numbered axis and returns its code, or ErrAxisRange when the controller has no
// such axis. A controller with a hal object hands out HalAxis objects, any other one Axis objects.
// The callers pass generic lambdas that are compiled once for each class, so a member used in such
// a lambda must exist under the same name in both.
template <typename F>
std::int16_t onAxis(const char* op, std::int16_t handle, std::int16_t axis, F&& f)
{
    return onController(op, handle, true, [&](Controller& c, HandleSlot&) -> std::int16_t {
        if (c.hal) {
            HalAxis* a = c.hal->axis(axis);
            // The cast keeps both branches 16 bits wide; the plain enum value beside a 16-bit
            // result would turn the whole expression into an int.
            return a ? f(*a, c.now()) : std::int16_t(ErrAxisRange);
        }
        Axis* a = c.axis(axis);
        if (!a)
            return ErrAxisRange;
        return f(*a, c.now());
    });
}

// Fetches one value of an axis through get(axis, time) and stores it in *out. The axis is looked
// up first, so a wrong axis number is reported ahead of a null pointer, and *out keeps its old
// content on either failure.
template <typename T, typename G>
std::int16_t readValue(const char* op, std::int16_t handle, std::int16_t axis, T* out, G&& get)
{
    return onAxis(op, handle, axis, [&](auto& a, double t) -> std::int16_t {
        if (!out)
            return ErrNullPointer;
        *out = get(a, t);
        return Ok;
    });
}

// ZQDecodeStatus uses an accepted selector as a shift count, so only the named ones pass. A
// negative count, or one of 32 or more, would make that shift undefined. A new selector has to be
// added here before it can be decoded.
bool validSelector(std::int16_t s)
{
    switch (s) {
    case zq::SelAxisOn:
    case zq::SelTrajectoryComplete:
    case zq::SelNegativeDirection:
    case zq::SelAxisError:
    case zq::SelAmplifier:
    case zq::SelPositiveLimit:
    case zq::SelNegativeLimit:
    case zq::SelIndex:
    case zq::SelHome:
        return true;
    default:
        return false;
    }
}

// Builds the record in a value-initialised local and copies it out in one piece at the end, so
// nothing the caller had in the record before shows through.
void fillConfiguration(const Controller& c, ConfigurationRecord& rec)
{
    ConfigurationRecord r{};
    const std::uint8_t signature[4] = {'Z', 'Q', 0x01, 0x20};  // maker tag, firmware 1.32
    std::memcpy(r.Unused0, signature, sizeof r.Unused0);
    r.AxisCount = std::int16_t(c.setup.axes.size());
    // The controller ID goes out low byte first: ID 300, which is 0x012C, gives 0x2C here and 0x01
    // in the next byte.
    r.Unused1[0] = std::uint8_t(c.setup.id & 0xFF);
    r.Unused1[1] = std::uint8_t((c.setup.id >> 8) & 0xFF);
    r.Unused1[2] = 0x02;  // open mode in use
    // The conversion drops any fraction, and the product has to stay below 256 to fit the byte.
    r.Unused1[3] = std::uint8_t(SampleSeconds * 1e5);  // sample period, 10 us units
    r.Unused1[4] = 0x5A;
    r.Unused1[5] = 0xA5;
    // Slots beyond the last axis get -1 because 0 is itself a module type in use. A card with the
    // types 0 and 1 yields 0, 1 and then fourteen times -1.
    for (int i = 0; i < 16; ++i)
        r.ModuleType[i] = i < r.AxisCount ? c.setup.axes[std::size_t(i)].moduleType : std::int16_t(-1);
    std::memcpy(&rec, &r, sizeof r);
}

}  // namespace

extern "C" {

// There is no handle yet, so this cannot go through onController and takes the simulator's mutex
// itself. The mode is checked before sim.open, so a refused mode opens nothing. The string
// argument is ignored.
std::int16_t ZQ_CALL ZQOpen(std::int16_t id, std::int16_t mode, const char*)
{
    return guarded(std::int16_t(ErrInternal), [&]() -> std::int16_t {
        Simulator& sim = Simulator::instance();
        std::lock_guard<std::mutex> lock(sim.mutex);
        if (mode != zq::OpenMode)
            return ErrBadOpenMode;
        return sim.open(id);
    });
}

// Needs no handle, so a caller can ask for the text of a code that ZQOpen returned. Detailed texts
// go before the fixed ones of errorText, and a code without any text is quoted by its number.
std::int16_t ZQ_CALL ZQErrorText(std::int16_t code, char* buffer, std::int16_t size)
{
    if (!buffer)
        return ErrNullPointer;
    if (size < 1)
        return ErrBadArgument;
    // Done before any work that could fail, so the caller holds a terminated string even if
    // building the text does not succeed.
    buffer[0] = '\0';
    return guarded(std::int16_t(ErrInternal), [&]() -> std::int16_t {
        Simulator& sim = Simulator::instance();
        std::lock_guard<std::mutex> lock(sim.mutex);
        std::string text;
        // The recorded configuration text wins over the fixed one only if there is one. The HAL
        // test below it reads downwards because the codes are negative: from -23
        // (ErrHalNotRunning) to -26 (ErrHalUnavailable), with -32 (ErrMachineSetting) standing
        // apart from that range.
        if ((code == ErrConfigMalformed || code == ErrConfigUnreadable) && !sim.configError().empty())
            text = sim.configError();
        else if (((code <= ErrHalNotRunning && code >= ErrHalUnavailable) || code == ErrMachineSetting) && !halErrorText().empty())
            text = halErrorText();
        else if (const char* fixed = errorText(code))
            text = fixed;
        else
            text = "Unknown error code " + std::to_string(code);
        // One byte is kept for the terminator. With size 5, "No error" is cut to the four
        // characters "No e" and the zero goes to buffer[4]; size 1 leaves an empty string.
        std::size_t n = std::min(text.size(), std::size_t(size - 1));
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
        return Ok;
    });
}

std::int16_t ZQ_CALL ZQRouteErrors(ZqWindow window, std::int16_t handle, std::int16_t flags)
{
    return onController(__func__, handle, false, [&](Controller&, HandleSlot& slot) -> std::int16_t {
        // Routing needs both a window and nonzero flags; the value of the flags is not kept.
        // Switching it off also clears the stored window, so no old pointer stays behind in the
        // slot.
        slot.routed = window && flags != 0;
        slot.window = slot.routed ? zq::windowObject(window) : nullptr;
        return Ok;
    });
}

std::int16_t ZQ_CALL ZQClose(std::int16_t handle)
{
    return onController(__func__, handle, false, [&](Controller& c, HandleSlot&) -> std::int16_t {
        // A HAL controller whose servo thread stopped is let go all the same.
        Simulator::instance().talk(c);
        // Comes last because the slot belongs to the handle given up here; nothing after this line
        // uses the controller or the slot.
        Simulator::instance().close(handle);
        return Ok;
    });
}

std::int16_t ZQ_CALL ZQReset(std::int16_t handle, std::int16_t zero)
{
    return onController(__func__, handle, true, [&](Controller& c, HandleSlot&) -> std::int16_t {
        if (zero != zq::ResetArgument)
            return ErrBadArgument;
        if (c.hal)
            return c.hal->reset();
        for (Axis& a : c.axes)
            a.reset(c.now());
        // Emptying both tables forgets the stored points: ZQPlayPoint then answers
        // ErrPointNotStored, and the next ZQStorePoint sets the tables up afresh.
        c.points.clear();
        c.stored.clear();
        return Ok;
    });
}

std::int16_t ZQ_CALL ZQGetConfiguration(std::int16_t handle, ConfigurationRecord* record)
{
    return onController(__func__, handle, true, [&](Controller& c, HandleSlot&) -> std::int16_t {
        if (!record)
            return ErrNullPointer;
        fillConfiguration(c, *record);
        return Ok;
    });
}

// The return value is the status word itself, which leaves no room for an error code. If the
// handle or the axis is refused, the lambda does not run and the caller gets 0.
std::uint32_t ZQ_CALL ZQGetStatus(std::int16_t handle, std::int16_t axis)
{
    std::uint32_t word = 0;
    onAxis(__func__, handle, axis, [&](auto& a, double t) -> std::int16_t {
        word = a.status(t);
        return Ok;
    });
    return word;
}

// Extracts one bit of a word that the caller got earlier from ZQGetStatus; the axis is not asked
// again. For the word 0x14, a selector of value 4 gives 1 and one of value 3 gives 0. Failures are
// negative codes, so they cannot be mistaken for a bit.
std::int16_t ZQ_CALL ZQDecodeStatus(std::int16_t handle, std::uint32_t status, std::int16_t selector)
{
    return onController(__func__, handle, false, [&](Controller&, HandleSlot&) -> std::int16_t {
        if (!validSelector(selector))
            return ErrBadSelector;
        return std::int16_t((status >> selector) & 1u);
    });
}

std::int16_t ZQ_CALL ZQPendingError(std::int16_t handle)
{
    // The answer is a code, not a failure of this call: nothing to report.
    return onHandle(handle, [](Simulator&, HandleSlot& slot) {
        // Reading clears the code, so it is handed out once; a second call returns 0 unless a new
        // code has been put into the slot in between.
        std::int16_t code = slot.pending;
        slot.pending = 0;
        return code;
    });
}

std::int16_t ZQ_CALL ZQEnableAxis(std::int16_t handle, std::int16_t axis, std::int16_t on)
{
    return onAxis(__func__, handle, axis, [&](auto& a, double t) -> std::int16_t {
        // Only 0 and 1 count as a switch position; any other value is refused before the axis is
        // touched.
        if (on != 0 && on != 1)
            return ErrBadArgument;
        return a.enable(t, on == 1);
    });
}

std::int16_t ZQ_CALL ZQSetPosition(std::int16_t handle, std::int16_t axis, double position)
{
    return onAxis(__func__, handle, axis, [&](auto& a, double t) { return a.setPosition(t, position); });
}

std::int16_t ZQ_CALL ZQGetPositionEx(std::int16_t handle, std::int16_t axis, double* position)
{
    return readValue(__func__, handle, axis, position, [](auto& a, double) { return a.actual(); });
}

// Following error, optimal and target position are worked out for the time that onAxis passes in,
// whereas actual() takes no time.
std::int16_t ZQ_CALL ZQGetFollowingError(std::int16_t handle, std::int16_t axis, double* error)
{
    return readValue(__func__, handle, axis, error, [](auto& a, double t) { return a.followingError(t); });
}

std::int16_t ZQ_CALL ZQGetOptimalEx(std::int16_t handle, std::int16_t axis, double* position)
{
    return readValue(__func__, handle, axis, position, [](auto& a, double t) { return a.optimal(t); });
}

std::int16_t ZQ_CALL ZQGetTargetEx(std::int16_t handle, std::int16_t axis, double* position)
{
    return readValue(__func__, handle, axis, position, [](auto& a, double t) { return a.target(t); });
}

std::int16_t ZQ_CALL ZQGetServoOutputPhase(std::int16_t handle, std::int16_t axis, std::int16_t* phase)
{
    return readValue(__func__, handle, axis, phase, [](auto& a, double) { return a.outputPhase(); });
}

// Answers 1 for stopped and 0 for moving, but a negative code on failure, so callers must compare
// with 1 and not just test for nonzero. The last argument is ignored.
std::int16_t ZQ_CALL ZQIsStopped(std::int16_t handle, std::int16_t axis, double)
{
    return onAxis(__func__, handle, axis, [&](auto& a, double t) -> std::int16_t { return a.stopped(t) ? 1 : 0; });
}

std::int16_t ZQ_CALL ZQMoveAbsolute(std::int16_t handle, std::int16_t axis, double position)
{
    return onAxis(__func__, handle, axis, [&](auto& a, double t) { return a.moveTo(t, position); });
}

std::int16_t ZQ_CALL ZQMoveRelative(std::int16_t handle, std::int16_t axis, double distance)
{
    return onAxis(__func__, handle, axis, [&](auto& a, double t) { return a.moveBy(t, distance); });
}

std::int16_t ZQ_CALL ZQGoHome(std::int16_t handle, std::int16_t axis)
{
    return onAxis(__func__, handle, axis, [&](auto& a, double t) { return a.goHome(t); });
}

std::int16_t ZQ_CALL ZQStop(std::int16_t handle, std::int16_t axis)
{
    // Nothing that stop() may report is passed on: Ok says that the handle and the axis were
    // accepted.
    return onAxis(__func__, handle, axis, [&](auto& a, double t) -> std::int16_t {
        a.stop(t);
        return Ok;
    });
}

std::int16_t ZQ_CALL ZQAbort(std::int16_t handle, std::int16_t axis)
{
    return onAxis(__func__, handle, axis, [&](auto& a, double t) -> std::int16_t {
        a.abort(t);
        return Ok;
    });
}

// Takes the same path as ZQStop, ending in the axis's stop(); only ZQAbort uses abort().
std::int16_t ZQ_CALL ZQHaltAxis(std::int16_t handle, std::int16_t axis)
{
    return onAxis(__func__, handle, axis, [&](auto& a, double t) -> std::int16_t {
        a.stop(t);
        return Ok;
    });
}

std::int16_t ZQ_CALL ZQHaltAll(std::int16_t handle, std::int16_t allAxes)
{
    return onController(__func__, handle, true, [&](Controller& c, HandleSlot&) -> std::int16_t {
        // This call accepts nothing but the all-axes value; a single axis is halted through
        // ZQHaltAxis.
        if (allAxes != zq::AllAxes)
            return ErrBadArgument;
        if (c.hal)
            return c.hal->haltAll();
        for (Axis& a : c.axes)
            a.stop(c.now());
        return Ok;
    });
}

std::int16_t ZQ_CALL ZQSelectMode(std::int16_t handle, std::int16_t axis, std::int16_t zero, std::int16_t mode)
{
    return onAxis(__func__, handle, axis, [&](auto& a, double t) -> std::int16_t {
        // The fixed argument is checked here, while judging the mode number is left to the axis's
        // selectMode.
        if (zero != zq::SelectModeArgument)
            return ErrBadArgument;
        return a.selectMode(t, mode);
    });
}

std::int16_t ZQ_CALL ZQSetJogDirection(std::int16_t handle, std::int16_t axis, std::int16_t direction)
{
    return onAxis(__func__, handle, axis, [&](auto& a, double) { return a.setDirection(direction); });
}

std::int16_t ZQ_CALL ZQSetSpeed(std::int16_t handle, std::int16_t axis, double speed)
{
    return onAxis(__func__, handle, axis, [&](auto& a, double) { return a.setSpeed(speed); });
}

std::int16_t ZQ_CALL ZQReadSpeed(std::int16_t handle, std::int16_t axis, double* speed)
{
    return readValue(__func__, handle, axis, speed, [](auto& a, double) { return a.speed(); });
}

std::int16_t ZQ_CALL ZQStartMotion(std::int16_t handle, std::int16_t axis)
{
    return onAxis(__func__, handle, axis, [&](auto& a, double t) { return a.startMotion(t); });
}

// Records where the axes actually stand, not where they were sent, under a point index. The
// arguments are checked before the two kinds of controller part ways, so the same limits hold for
// both.
std::int16_t ZQ_CALL ZQStorePoint(std::int16_t handle, std::int16_t allAxes, std::uint32_t index, std::int16_t one)
{
    return onController(__func__, handle, true, [&](Controller& c, HandleSlot&) -> std::int16_t {
        if (one != zq::StorePointLast)
            return ErrBadArgument;
        if (allAxes != zq::AllAxes && (allAxes < 0 || allAxes > std::int16_t(c.setup.axes.size())))
            return ErrAxisRange;
        if (index >= ZQSIM_POINT_CAPACITY)
            return ErrPointIndex;
        if (c.hal)
            return c.hal->storePoint(allAxes, index);
        std::size_t n = c.axes.size();
        // The tables are created on the first store, with one row per point and one column per
        // axis. On a four-axis card, point 2 of axis 3 lies at 2 * 4 + 2 = 10. The separate stored
        // flags tell a position of 0.0 from a point that was not stored.
        if (c.points.empty()) {
            c.points.assign(ZQSIM_POINT_CAPACITY * n, 0.0);
            c.stored.assign(ZQSIM_POINT_CAPACITY * n, 0);
        }
        for (std::size_t i = 0; i < n; ++i) {
            // Axis numbers start at 1 while i starts at 0.
            if (allAxes != zq::AllAxes && std::size_t(allAxes) != i + 1)
                continue;
            c.points[index * n + i] = c.axes[i].actual();
            c.stored[index * n + i] = 1;
        }
        return Ok;
    });
}

// Works on the controller instead of going through onAxis because it needs the point tables as
// well as the axis.
std::int16_t ZQ_CALL ZQPlayPoint(std::int16_t handle, std::int16_t axis, std::uint32_t index)
{
    return onController(__func__, handle, true, [&](Controller& c, HandleSlot&) -> std::int16_t {
        if (c.hal) {
            if (!c.hal->axis(axis))
                return ErrAxisRange;
            return index >= ZQSIM_POINT_CAPACITY ? std::int16_t(ErrPointIndex) : c.hal->playPoint(axis, index);
        }
        Axis* a = c.axis(axis);
        if (!a)
            return ErrAxisRange;
        if (index >= ZQSIM_POINT_CAPACITY)
            return ErrPointIndex;
        // Must match the layout that ZQStorePoint writes. The axis lookup above has to come first,
        // since axis - 1 is used as a column.
        std::size_t slot = index * c.axes.size() + std::size_t(axis - 1);
        // The flags are an empty vector until the first store, so emptiness has to be tested
        // before indexing.
        if (c.stored.empty() || !c.stored[slot])
            return ErrPointNotStored;
        return a->moveTo(c.now(), c.points[slot]);
    });
}

std::int16_t ZQ_CALL ZQGetMotionConfig(std::int16_t handle, std::int16_t axis, MotionConfig* config)
{
    return readValue(__func__, handle, axis, config, [](auto& a, double) { return a.motion(); });
}

std::int16_t ZQ_CALL ZQSetMotionConfig(std::int16_t handle, std::int16_t axis, MotionConfig* config)
{
    return onAxis(__func__, handle, axis, [&](auto& a, double) -> std::int16_t {
        // A null record is refused only after the axis was found, the same order as in readValue.
        // The contents are left for setMotion to judge.
        return config ? a.setMotion(*config) : std::int16_t(ErrNullPointer);
    });
}

std::int16_t ZQ_CALL ZQGetFilterConfig(std::int16_t handle, std::int16_t axis, FilterConfig* config)
{
    return readValue(__func__, handle, axis, config, [](auto& a, double) { return a.filter(); });
}

std::int16_t ZQ_CALL ZQSetFilterConfig(std::int16_t handle, std::int16_t axis, FilterConfig* config)
{
    return onAxis(__func__, handle, axis, [&](auto& a, double) -> std::int16_t {
        return config ? a.setFilter(*config) : std::int16_t(ErrNullPointer);
    });
}

}  // extern "C"
