/*
 * Stores taught positions in the controller and replays them. The current index lives only in the
 * dialog's Index item, read from its text whenever needed and written back after a change, while
 * the total is kept in the dialog state and copied to its item for display. Run only prepares the
 * axes and sets PlaybackActive; repeated calls to PlaybackStep then send the points and return the
 * axes to velocity mode at the end. UpdatePointButtons derives which buttons are enabled from the
 * playing flag, index and total.
 */
#include "point_storage.h"

#include <limits>

#include "main_dialog.h"
#include "zq_codes.h"

namespace stickjog {
namespace {

std::uint32_t readIndex(MainDialog& dialog) { return ReadIndexText(dialog.itemText(IdIndex).toStdString()); }

// Shown as signed decimal numbers, as the platform's item numbers are.
void writeIndex(MainDialog& dialog, std::uint32_t i) { dialog.setItemNumber(IdIndex, static_cast<std::int32_t>(i)); }
void writeTotal(MainDialog& dialog, std::uint32_t t) { dialog.setItemNumber(IdTotal, static_cast<std::int32_t>(t)); }

// Position mode is for playback and velocity mode for the time outside it; both axes change
// together.
void selectBoth(MainDialog& dialog, std::int16_t mode)
{
    DialogState& s = dialog.state;
    dialog.api.ZQSelectMode(s.ControllerHandle, s.X.Axis, zq::SelectModeArgument, mode);
    dialog.api.ZQSelectMode(s.ControllerHandle, s.Y.Axis, zq::SelectModeArgument, mode);
}

}  // namespace

// The whole text must be a number once outer blanks are gone: " 12 " gives 12, while "12a", "-1"
// and "4294967296" give 0.
std::uint32_t ReadIndexText(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (text.empty())
        return 0;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after each digit also keeps the 64-bit sum from overflowing, however long the
        // text is.
        if (value > std::numeric_limits<std::uint32_t>::max())
            return 0;
    }
    return static_cast<std::uint32_t>(value);
}

void Learn(MainDialog& dialog)
{
    DialogState& s = dialog.state;
    const std::uint32_t i = readIndex(dialog);
    dialog.api.ZQStorePoint(s.ControllerHandle, zq::AllAxes, i, zq::StorePointLast);
    writeIndex(dialog, i + 1);
    // The total grows only when the index passes it: learning at index 1 of 5 replaces that point
    // and leaves 5, while learning at index 5 makes it 6.
    if (s.PointTotal < i + 1)
        s.PointTotal = i + 1;
    writeTotal(dialog, s.PointTotal);
    UpdatePointButtons(dialog, s.PlaybackActive, i + 1, s.PointTotal);
}

// The total is cut to the new index, so later points go as well: index 3 of 5 becomes index 2 of
// 2. The controller is sent nothing; the total alone limits playback.
void Forget(MainDialog& dialog)
{
    DialogState& s = dialog.state;
    const std::uint32_t i = readIndex(dialog);
    // At index 0 there is no point before it to forget: stay at 0 rather than
    // wrap round to a total of four thousand million points.
    const std::uint32_t j = i == 0 ? 0 : i - 1;
    writeIndex(dialog, j);
    s.PointTotal = j;
    writeTotal(dialog, s.PointTotal);
    UpdatePointButtons(dialog, s.PlaybackActive, j, s.PointTotal);
}

// Resets only the counts; no call goes to the controller, and the next Learn stores at index 0
// again.
void Clear(MainDialog& dialog)
{
    DialogState& s = dialog.state;
    s.PointTotal = 0;
    writeIndex(dialog, 0);
    writeTotal(dialog, 0);
    UpdatePointButtons(dialog, s.PlaybackActive, 0, 0);
}

void Rewind(MainDialog& dialog)
{
    DialogState& s = dialog.state;
    writeIndex(dialog, 0);
    UpdatePointButtons(dialog, s.PlaybackActive, 0, s.PointTotal);
}

// Sends no point itself. Playback starts from whatever index the dialog shows, so Rewind comes
// first when the points are to run from the beginning.
void Run(MainDialog& dialog)
{
    DialogState& s = dialog.state;
    selectBoth(dialog, zq::ModePosition);
    dialog.api.ZQSetSpeed(s.ControllerHandle, s.X.Axis, PlaybackSpeed);
    dialog.api.ZQSetSpeed(s.ControllerHandle, s.Y.Axis, PlaybackSpeed);
    s.PlaybackActive = true;
    // Playback has these axes now.
    s.JogRunning.erase(s.X.Axis);
    s.JogRunning.erase(s.Y.Axis);
    // While playing, only Stop is enabled, whatever the index and total passed here.
    UpdatePointButtons(dialog, true, 0, s.PointTotal);
}

void Stop(MainDialog& dialog)
{
    DialogState& s = dialog.state;
    // The halt goes out before the mode change, so the axes are told to stop their point moves
    // first.
    dialog.api.ZQHaltAll(s.ControllerHandle, zq::AllAxes);
    selectBoth(dialog, zq::ModeVelocity);
    s.PlaybackActive = false;
    UpdatePointButtons(dialog, false, 0, s.PointTotal);
}

void PlaybackStep(MainDialog& dialog)
{
    DialogState& s = dialog.state;
    const ZqApi& api = dialog.api;
    // The decision rests on the status words last saved in the dialog state, so these must be
    // refreshed between steps. Either axis still moving postpones the step.
    if (api.ZQDecodeStatus(s.ControllerHandle, s.LastStatusX, zq::SelTrajectoryComplete) == 0 ||
        api.ZQDecodeStatus(s.ControllerHandle, s.LastStatusY, zq::SelTrajectoryComplete) == 0)
        return;
    const std::uint32_t i = readIndex(dialog);
    // With a total of 3 and index 1, successive steps play points 1 and 2; the next one finds
    // index 3 and ends playback, after the last move has completed.
    if (i < s.PointTotal) {
        api.ZQPlayPoint(s.ControllerHandle, s.X.Axis, i);
        api.ZQPlayPoint(s.ControllerHandle, s.Y.Axis, i);
        writeIndex(dialog, i + 1);
        return;
    }
    s.PlaybackActive = false;
    selectBoth(dialog, zq::ModeVelocity);
    UpdatePointButtons(dialog, false, i, s.PointTotal);
}

void PointButton(MainDialog& dialog, int id)
{
    switch (id) {
    case IdLearn: Learn(dialog); break;
    case IdForget: Forget(dialog); break;
    case IdClear: Clear(dialog); break;
    case IdRewind: Rewind(dialog); break;
    case IdStop: Stop(dialog); break;
    case IdRun: Run(dialog); break;
    default: break;
    }
}

// With playback off, index 5 of 5 leaves Run disabled until a Rewind, while index 0 disables
// Forget and Rewind because nothing lies before it.
void UpdatePointButtons(MainDialog& dialog, bool playing, std::uint32_t index, std::uint32_t total)
{
    dialog.enableItem(IdLearn, !playing);
    dialog.enableItem(IdForget, !playing && index != 0);
    dialog.enableItem(IdClear, !playing && total != 0);
    dialog.enableItem(IdRewind, !playing && index != 0);
    dialog.enableItem(IdStop, playing);
    dialog.enableItem(IdRun, !playing && index < total);
}

}  // namespace stickjog
