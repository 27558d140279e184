/*
 * Opens a motion controller, turns away one with too few axes or too slow an interface, and keeps
 * the operator choosing until one fits or they give up. Both selection loops call OpenController
 * and go by the sign of its result: zero means the refusal is already explained, negative still
 * needs ShowOpenFailure. They keep the current ID and handle in the dialog's state, from which the
 * jog code takes the handle. HandleErrorReport turns the library's reports into one question at a
 * time and queues, in the same state, those that arrive while a question is open.
 */
#include "controller_selection.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

#include "jog_control.h"
#include "main_dialog.h"
#include "prompt.h"
#include "window_message.h"
#include "zq_codes.h"

namespace stickjog {
namespace {

// Fifty reads in 500 ms allow 10 ms a read on average; exactly 500 ms still passes.
constexpr int InterfaceTestReads = 50;
constexpr std::uint32_t InterfaceTestLimitMs = 500;

// The static is built on first use, so setting a source does not depend on the initialisation
// order of other files. It starts empty, which TickCount takes as the system clock.
std::function<std::uint32_t()>& tickSource()
{
    static std::function<std::uint32_t()> source;
    return source;
}

const QString Joy = QStringLiteral("Joy");

QString errorText(const ZqApi& api, std::int16_t code)
{
    // Zeroed at the start and ended by force below, so the conversion finds a terminator whether
    // the library writes nothing or fills the whole buffer.
    char buffer[zq::ErrorTextSize] = {};
    api.ZQErrorText(code, buffer, zq::ErrorTextSize);
    buffer[zq::ErrorTextSize - 1] = '\0';
    return QString::fromLocal8Bit(buffer);
}

// The controller stays open while the operator reads the message and is closed after it, so a
// caller must not use the handle again.
void refuse(MainDialog& dialog, std::int16_t handle, const char* text, const char* caption)
{
    MessageBoxPrompt(&dialog, QString::fromLatin1(text), QString::fromLatin1(caption), MbOk | MbIconExclamation);
    dialog.api.ZQClose(handle);
}

// The quit-or-go-on question about one report; false when the dialog ended.
bool askErrorQuestion(MainDialog& dialog, const ErrorReport& report)
{
    const QString text = errorText(dialog.api, report.code);
    // The message box runs a nested event loop; ticks dispatched there would make more library
    // calls, and failing ones would raise more reports.
    dialog.stopTimer1();
    QString question = QStringLiteral("ZQAPI Function  '") + QString::fromLatin1(report.operation.c_str()) +
                       QStringLiteral("()'  reported the following error:\n>> ") + text +
                       QStringLiteral(" <<\n\nDo you want to quit JoyStick demo?");
    if (MessageBoxPrompt(nullptr, question, Joy, MbYesNo | MbIconExclamation) == IdYes) {
        // The controller is left open as it is, but not with a jog nobody controls.
        StopJogging(dialog);
        dialog.endDialog();
        return false;
    }
    // Starting the timer can fail, so the operator may retry until it runs or cancel, which ends
    // the dialog. The dialog can also end inside a message box's nested loop, hence the check
    // before each attempt and in the final result.
    while (!dialog.ended() && !dialog.startTimer1()) {
        if (MessageBoxPrompt(&dialog, QStringLiteral("Too many clocks or timers!"), Joy, MbRetryCancel | MbIconExclamation) ==
            IdCancel) {
            dialog.endDialog();
            return false;
        }
    }
    return !dialog.ended();
}

}  // namespace

void SetTickCountSource(std::function<std::uint32_t()> source) { tickSource() = std::move(source); }

// Without a replacement source the count starts at the first call, so only differences between two
// readings mean anything.
std::uint32_t TickCount()
{
    if (tickSource())
        return tickSource()();
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<std::uint32_t>(clock.elapsed());
}

std::int16_t OpenController(MainDialog& dialog, std::int16_t id)
{
    const ZqApi& api = dialog.api;
    std::int16_t handle = api.ZQOpen(id, zq::OpenMode, "");
    if (handle <= 0)
        return handle;

    // Zeroed first: if the call leaves the record untouched, AxisCount is 0 and the controller is
    // refused for too few axes.
    ConfigurationRecord record{};
    api.ZQGetConfiguration(handle, &record);
    if (record.AxisCount < 2) {
        refuse(dialog, handle,
               "This application requires a minimum of two (2) installed motor axes\non your motion controller. "
               "Click OK to select a different controller.",
               "Error - Not Enough Axes");
        return 0;
    }

    const std::uint32_t start = TickCount();
    std::int16_t result = 0;
    double scratch = 0;
    // The positions read are thrown away; only the time and the result count. The first failing
    // read ends the test and is refused just like a slow interface.
    for (int i = 0; i < InterfaceTestReads; ++i) {
        result = api.ZQGetPositionEx(handle, 1, &scratch);
        if (result != 0)
            break;
    }
    // Unsigned subtraction stays right when the 32-bit count wraps: a start of 4294967290 and an
    // end of 4 give 10 ms.
    const std::uint32_t elapsed = TickCount() - start;
    if (result != 0 || elapsed > InterfaceTestLimitMs) {
        refuse(dialog, handle,
               "The communications interface of the selected motion controller is too slow\nto support this "
               "application. Click OK to select a different controller.",
               "Error - Interface Too Slow");
        return 0;
    }

    if (dialog.autoInitChecked())
        dialog.dlg.ZQDLG_LoadAllAxes(handle, 0, 0, 0);
    // Axes are numbered from 1. The mode is selected after the optional load, so velocity mode is
    // the last one requested whatever the load sets.
    for (std::int16_t axis = 1; axis <= record.AxisCount; ++axis)
        api.ZQSelectMode(handle, axis, zq::SelectModeArgument, zq::ModeVelocity);
    api.ZQRouteErrors(dialog.window(), handle, zq::RouteErrorsFlags);
    return handle;
}

void ShowOpenFailure(MainDialog& dialog, std::int16_t id, std::int16_t code)
{
    // Width 2 pads a one-digit ID with a space. The longest 16-bit value, -32768, needs six
    // characters and the terminator.
    char idText[16];
    std::snprintf(idText, sizeof idText, "%2hd", id);
    QString text = QStringLiteral("Unable to open controller for the following reason:\n\nID ") +
                   QString::fromLatin1(idText) + QStringLiteral("  -  ") + errorText(dialog.api, code) +
                   QStringLiteral("\n");
    MessageBoxPrompt(&dialog, text, Joy, MbOk | MbIconExclamation);
}

bool StartupSelectionLoop(MainDialog& dialog)
{
    // The ID already in the state is tried first, so the picker appears only after a failure.
    DialogState& s = dialog.state;
    for (;;) {
        s.ControllerHandle = OpenController(dialog, s.ControllerId);
        if (s.ControllerHandle > 0)
            return true;
        if (s.ControllerHandle < 0)
            ShowOpenFailure(dialog, s.ControllerId, s.ControllerHandle);
        s.ControllerId = dialog.dlg.ZQDLG_PickController(dialog.window(), zq::NoControllerOpen, 0, 0);
        if (s.ControllerId < 0) {
            dialog.endDialog();
            return false;
        }
    }
}

// The choice goes into a local first, so cancelling the first picker leaves the open controller
// and its ID as they were. Once a choice is made the old controller is closed; if the new one
// fails and the operator then cancels, no handle is left and the dialog is told to close.
// DialogBusy keeps TimerTick from using a handle while it is being exchanged.
void MenuSelectionLoop(MainDialog& dialog)
{
    DialogState& s = dialog.state;
    s.DialogBusy = true;
    for (;;) {
        std::int16_t picked = dialog.dlg.ZQDLG_PickController(dialog.window(), s.ControllerId, 0, 0);
        if (picked < 0)
            break;
        s.ControllerId = picked;
        // Nobody would control a jog left running on the controller given up.
        StopJogging(dialog);
        dialog.api.ZQClose(s.ControllerHandle);
        s.ControllerHandle = OpenController(dialog, s.ControllerId);
        if (s.ControllerHandle > 0) {
            s.DialogBusy = false;
            return;
        }
        if (s.ControllerHandle < 0)
            ShowOpenFailure(dialog, s.ControllerId, s.ControllerHandle);
    }
    if (s.ControllerHandle > 0)
        s.DialogBusy = false;
    else
        zq::postWindowMessage(&dialog, WmClose, 0, 0);  // busy stays set: the timer idles until the close
}

void HandleErrorReport(MainDialog& dialog, std::uintptr_t wParam, std::intptr_t lParam)
{
    DialogState& s = dialog.state;
    const char* operation = reinterpret_cast<const char*>(lParam);
    // The low 16 bits carry the code and the cast restores its sign: 0xFFFB becomes -5.
    ErrorReport report{static_cast<std::int16_t>(wParam & 0xFFFF), operation ? operation : ""};
    // One question at a time; its nested loop dispatches the reports that
    // arrive meanwhile. A repeat of one asked or waiting would only ask it
    // again (if the trouble lasts, the next report after No asks anew); any
    // other report is asked once the open question is answered.
    if (s.ErrorQuestionOpen) {
        if (report != s.AskedErrorReport &&
            std::find(s.WaitingErrorReports.begin(), s.WaitingErrorReports.end(), report) == s.WaitingErrorReports.end())
            s.WaitingErrorReports.push_back(std::move(report));
        return;
    }
    s.ErrorQuestionOpen = true;
    for (;;) {
        // Updated each round so that repeats of the question now on screen are dropped. If A is
        // open while A, B and B arrive, only one B waits and is asked next.
        s.AskedErrorReport = report;
        if (!askErrorQuestion(dialog, report) || s.WaitingErrorReports.empty())
            break;
        report = std::move(s.WaitingErrorReports.front());
        s.WaitingErrorReports.pop_front();
    }
    s.ErrorQuestionOpen = false;
    s.WaitingErrorReports.clear();
}

}  // namespace stickjog
