/*
 * Runs the jogging window from start-up to close. Timer ticks, button clicks, menu picks, joystick
 * messages and the window's close button are turned into a message number with two parameters and
 * handled by proc, which hands them to the jog, point and menu code. The shared state holds the
 * controller handle and both axes' settings. Start-up checks the joystick, then selects the
 * controller, starts the timer, reads the axis settings and begins the capture. Once endDialog has
 * set ended_, proc ignores every message, so closing must finish its controller and settings work
 * first.
 */
#include "main_dialog.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QUrl>

#include "calibration.h"
#include "config_dialog.h"
#include "controller_selection.h"
#include "dialog_template.h"
#include "help_viewer.h"
#include "jog_control.h"
#include "joystick_service.h"
#include "plot_window.h"
#include "point_storage.h"
#include "prompt.h"
#include "settings_file.h"
#include "virtual_joystick.h"
#include "window_class.h"
#include "window_message.h"
#include "window_placement.h"
#include "zq_codes.h"

#ifndef ZQ_WEB_PAGE
#define ZQ_WEB_PAGE ""
#endif

namespace stickjog {
namespace {

// Client area in dialog units, without the menu bar. The layout in build must stay inside it: the
// Point Storage group ends at 105 + 100 = 205 across and 50 + 92 = 142 down.
constexpr int DialogWidthUnits = 210;
constexpr int DialogHeightUnits = 150;

// Number of timer starts still to be refused. With 2, startTimer1 fails twice and starts the timer
// on the third call.
int& timerFailures()
{
    static int n = 0;
    return n;
}

// Replacement for the desktop's URL handler. While it is empty, openWebPage uses QDesktopServices.
std::function<bool(const QUrl&)>& urlOpener()
{
    static std::function<bool(const QUrl&)> opener;
    return opener;
}

const QString Joy = QStringLiteral("Joy");
constexpr unsigned Warning = MbIconExclamation;

}  // namespace

void FailTimerStarts(int n) { timerFailures() = n; }
void SetUrlOpener(std::function<bool(const QUrl&)> opener) { urlOpener() = std::move(opener); }

// Creates the widgets and connections but does not talk to the controller or the joystick; that
// waits until WmInitDialog reaches proc.
MainDialog::MainDialog(const ZqApi& api, const ZqDlgApi& dlg) : QDialog(nullptr), api(api), dlg(dlg)
{
    setObjectName(QStringLiteral("MainDialog"));
    setWindowTitle(QStringLiteral("Motion Joystick (32-bit)"));
    setFont(DialogFont());
    timer1_.setInterval(TimerPeriodMs);
    // The tick goes through proc rather than straight to TimerTick, so a tick arriving after the
    // dialog has ended is dropped like any other message.
    connect(&timer1_, &QTimer::timeout, this, [this] { proc(WmTimer, Timer1, 0); });
    build();
    auto* showPad = new QShortcut(QKeySequence(QString::fromLatin1(ShowPadKey)), this);
    connect(showPad, &QShortcut::activated, this, [this] { ShowVirtualJoystickWindow(this); });
}

// Covers a dialog destroyed without endDialog. After endDialog both calls do nothing, since the
// timer is stopped and the capture pointer is already null.
MainDialog::~MainDialog()
{
    timer1_.stop();
    JoyReleaseCapture(0);
}

void MainDialog::build()
{
    const DialogBaseUnits base = BaseUnitsOf(DialogFont());
    auto place = [&](QWidget* w, int x, int y, int cx, int cy) {
        w->setGeometry(DialogUnitsToPixels(QRect(x, y, cx, cy), base));
    };

    auto* menuBar = new QMenuBar(this);
    menuBar->setNativeMenuBar(false);
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    // Must run before the loop below, which finds the menus as direct children of the dialog and
    // adds them in creation order, Setup before Help.
    buildMenu();
    for (QMenu* menu : findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        menuBar->addMenu(menu);

    // An id of 0 leaves the widget without an object name; numbered widgets carry their id as the
    // name.
    auto group = [&](QWidget* parent, const QString& title, int id, int x, int y, int cx, int cy) {
        auto* g = new QGroupBox(title, parent);
        if (id)
            g->setObjectName(QString::number(id));
        place(g, x, y, cx, cy);
        return g;
    };
    auto label = [&](const QString& text, int id, int x, int y, int cx, int cy, bool right = false) {
        auto* l = new QLabel(text, client);
        if (id)
            l->setObjectName(QString::number(id));
        l->setAlignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
        place(l, x, y, cx, cy);
        return l;
    };
    auto button = [&](const QString& text, int id, int x, int y, int cx, int cy) {
        auto* b = new QPushButton(text, client);
        b->setObjectName(QString::number(id));
        // Push buttons in a QDialog are auto-default, so Enter in the Index field would otherwise
        // click one of them.
        b->setAutoDefault(false);
        place(b, x, y, cx, cy);
        // The control parameter is the button's ID: never zero in its low half.
        connect(b, &QPushButton::clicked, this, [this, id] { proc(WmCommand, static_cast<unsigned>(id), id); });
        return b;
    };
    // The fallback widget keeps the id and the position, so a missing window class leaves a blank
    // area in the row but the layout and numbering stay intact.
    auto control = [&](const char* className, int id, unsigned style, int x, int y, int cx, int cy) {
        QWidget* w = zq::createWindow(className, client, id, style);
        if (!w) {  // the dialog library did not register its classes
            w = new QWidget(client);
            w->setObjectName(QString::number(id));
        }
        place(w, x, y, cx, cy);
        w->show();
    };

    struct Row {
        const char* name;
        int top;
        int label, readout, lamp, on;
    };
    // Both rows share one layout, shifted by top: the X readout sits at 2 + 7 = 9 and the Y
    // readout at 22 + 7 = 29. Off and Zero take the ids right after On, so those three ids must
    // stay consecutive for each axis.
    for (const Row& row : {Row{"X", 2, IdXLabel, IdXReadout, IdXLamp, IdXOn}, Row{"Y", 22, IdYLabel, IdYReadout, IdYLamp, IdYOn}}) {
        group(client, QString(), 0, 5, row.top, 200, 23);
        label(QString::fromLatin1(row.name), 0, 14, row.top + 9, 8, 10);
        label(QStringLiteral("Pos"), row.label, 22, row.top + 9, 12, 10);
        control(ReadoutWindowClass, row.readout, 0x0A, 40, row.top + 7, 53, 12);
        control(LedWindowClass, row.lamp, 0x20, 100, row.top + 9, 12, 12);
        button(QStringLiteral("On"), row.on, 120, row.top + 7, 20, 12);
        button(QStringLiteral("Off"), row.on + 1, 145, row.top + 7, 20, 12);
        button(QStringLiteral("Zero"), row.on + 2, 170, row.top + 7, 20, 12);
    }
    group(client, QStringLiteral("Position"), IdPositionGroup, 5, 50, 95, 92);
    group(client, QStringLiteral("Point Storage"), 0, 105, 50, 100, 92);
    label(QStringLiteral("Index"), 0, 118, 67, 24, 8, true);
    auto* index = new QLineEdit(client);
    index->setObjectName(QString::number(IdIndex));
    place(index, 150, 65, 40, 12);
    label(QStringLiteral("Total"), 0, 118, 87, 24, 8, true);
    group(client, QString(), 0, 150, 82, 40, 15);
    label(QStringLiteral("0"), IdTotal, 154, 87, 32, 8);
    button(QStringLiteral("Learn"), IdLearn, 110, 105, 29, 14);
    button(QStringLiteral("Forget"), IdForget, 140, 105, 29, 14);
    button(QStringLiteral("Clear"), IdClear, 170, 105, 29, 14);
    button(QStringLiteral("Rewind"), IdRewind, 110, 120, 29, 14);
    button(QStringLiteral("Stop"), IdStop, 140, 120, 29, 14);
    button(QStringLiteral("Run"), IdRun, 170, 120, 29, 14);

    const QRect clientRect = DialogUnitsToPixels(QRect(0, 0, DialogWidthUnits, DialogHeightUnits), base);
    // The menu bar's height comes from its font and style, not from dialog units, so it is
    // measured and added on top of the client area.
    const int menuHeight = menuBar->sizeHint().height();
    menuBar->setGeometry(0, 0, clientRect.width(), menuHeight);
    client->setGeometry(0, menuHeight, clientRect.width(), clientRect.height());
    setFixedSize(clientRect.width(), clientRect.height() + menuHeight);
}

void MainDialog::buildMenu()
{
    struct Item {
        int id;
        const char* text;
        bool separatorAfter;
    };
    auto add = [this](const QString& title, std::initializer_list<Item> items) {
        auto* menu = new QMenu(title, this);
        for (const Item& item : items) {
            QAction* action = menu->addAction(QString::fromLatin1(item.text));
            action->setObjectName(QString::number(item.id));
            const int id = item.id;
            // This action is remembered because its check mark is also the stored AutoInit value,
            // read at start and saved at close.
            if (id == MenuAutoInit) {
                action->setCheckable(true);
                autoInit_ = action;
            }
            // Qt flips a checkable action before it emits triggered, so the flip is undone here.
            // From unchecked, Qt checks it, this unchecks it, and menuCommand then sees the old
            // state and makes the change itself.
            connect(action, &QAction::triggered, this, [this, action, id] {
                // The check mark is the handler's to set, not the menu's.
                if (action->isCheckable())
                    action->setChecked(!action->isChecked());
                proc(WmCommand, static_cast<unsigned>(id), 0);
            });
            if (item.separatorAfter)
                menu->addSeparator();
        }
    };
    add(QStringLiteral("&Setup"), {{MenuXAxis, "X &Axis...", false},
                                   {MenuYAxis, "&Y Axis...", true},
                                   {MenuJoystick, "&Joystick...", false},
                                   {MenuCalibrate, "&Calibrate...", true},
                                   {MenuAutoInit, "Auto-Initialize All Axes", false},
                                   {MenuSaveAll, "Save All Axes Settings", true},
                                   {MenuControllerInfo, "Controller &Info...", false},
                                   {MenuSelectController, "Se&lect Controller...", false},
                                   {MenuReset, "&Reset Controller", true},
                                   {MenuExit, "E&xit", false}});
    add(QStringLiteral("&Help"), {{MenuHelpTopics, "&Help Topics", false},
                                  {MenuWeb, "Visit Zentrik on the &Web...", true},
                                  {MenuAbout, "A&bout", false}});
}

// A window message counts as consumed even when proc returns false; the sender learns the outcome
// from result, which is 1 or 0.
bool MainDialog::event(QEvent* e)
{
    if (auto* m = zq::WindowMessageEvent::from(e)) {
        m->result = proc(m->message, m->wParam, m->lParam) ? 1 : 0;
        return true;
    }
    return QDialog::event(e);
}

// Qt's own close is refused because the close sequence must restore the axes and save the settings
// first; endDialog then finishes the dialog through done.
void MainDialog::closeEvent(QCloseEvent* e)
{
    e->ignore();
    proc(WmClose, 0, 0);
}

// Plain-function entry to proc. A null window or one that is not a MainDialog gives false.
bool MainDialogProc(QWidget* window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    auto* dialog = qobject_cast<MainDialog*>(window);
    return dialog ? dialog->proc(message, wParam, lParam) : false;
}

// The single router. Handlers may end the dialog themselves, so messages that arrive later must be
// stopped here, before they use a closed controller handle.
bool MainDialog::proc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (ended_)
        return false;
    switch (message) {
    case WmInitDialog:
        initialise();
        return true;
    case WmClose:
        closeSequence();
        return true;
    case WmCommand:
        // A zero low half of lParam marks a menu pick; buttons pass their own id there. Button ids
        // are then sorted by range, so new ids must not fall between IdXOn and IdYZero or between
        // IdLearn and IdRun unless they belong to that group.
        if ((lParam & 0xFFFF) == 0)
            menuCommand(wParam);
        else if (wParam >= IdXOn && wParam <= IdYZero)
            AxisButton(*this, static_cast<int>(wParam));
        else if (wParam >= IdLearn && wParam <= IdRun)
            PointButton(*this, static_cast<int>(wParam));
        return true;
    case WmTimer:
        if (wParam == Timer1)
            TimerTick(*this);
        return true;
    case MmJoy1Move:
        JoystickMove(*this, lParam);
        return true;
    // The change flags decide, not the buttons held. Pressing button 2 alone sends (2 << 8) | 2 =
    // 0x202, which matches 0x200 and selects the slow speed.
    case MmJoy1ButtonDown:
        if (wParam & JoyButton1Changed)
            Learn(*this);
        if (wParam & JoyButton2Changed)
            SetJogScales(*this, JogSpeed::Slow);
        return true;
    // Letting go of button 2 sends 2 << 8 = 0x200 and restores the fast speed. Releasing button 1
    // needs no action, as a point is learned on the press.
    case MmJoy1ButtonUp:
        if (wParam & JoyButton2Changed)
            SetJogScales(*this, JogSpeed::Fast);
        return true;
    case MmJoy1Lost:
        JoystickLost(*this);
        return true;
    // Handled, yet answered with false, so the sender reads a result of 0.
    case zq::ErrorReportMessage:
        HandleErrorReport(*this, wParam, lParam);
        return false;
    default:
        return false;
    }
}

// ended_ is set first so that nothing delivered while the timer, capture and dialog shut down
// reaches a handler. It does not close the controller; closeSequence does that beforehand.
void MainDialog::endDialog()
{
    ended_ = true;
    timer1_.stop();
    JoyReleaseCapture(0);
    done(0);
}

bool MainDialog::startTimer1()
{
    if (timerFailures() > 0) {
        --timerFailures();
        return false;
    }
    timer1_.start(TimerPeriodMs);
    return true;
}

void MainDialog::stopTimer1() { timer1_.stop(); }

bool MainDialog::autoInitChecked() const { return autoInit_ && autoInit_->isChecked(); }
void MainDialog::setAutoInitChecked(bool on)
{
    if (autoInit_)
        autoInit_->setChecked(on);
}

QWidget* MainDialog::item(int id) const { return DialogItem(const_cast<MainDialog*>(this), id); }

// Reads line edits and labels; a missing item or another kind of widget gives an empty string.
QString MainDialog::itemText(int id) const
{
    QWidget* w = item(id);
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    return QString();
}

// Accepts the same two widget kinds as itemText and silently ignores anything else, including an
// id with no widget.
void MainDialog::setItemText(int id, const QString& text)
{
    QWidget* w = item(id);
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(text);
}

void MainDialog::setItemNumber(int id, std::int32_t value) { setItemText(id, QString::number(value)); }

void MainDialog::enableItem(int id, bool on)
{
    if (QWidget* w = item(id))
        w->setEnabled(on);
}

// Each stage relies on the one before it. A failed or cancelled stage returns early, and
// RunMainDialog then checks ended() to decide whether to show the window.
void MainDialog::initialise()
{
    DialogState& s = state;
    s.SettingsFilePath = settingsPathOverride.empty() ? SettingsFilePath() : SettingsPath(settingsPathOverride);
    const SettingsPath& path = s.SettingsFilePath;

    MoveOntoAScreen(this, QPoint(ReadSettingsInteger(path, SettingsSection, "XPos", 100),
                                 ReadSettingsInteger(path, SettingsSection, "YPos", 100)));
    setAutoInitChecked(ReadSettingsInteger(path, SettingsSection, "AutoInit", 0) != 0);
    // The id is kept in 16 bits, so a larger value wraps: 70000 would become 4464.
    s.ControllerId = static_cast<std::int16_t>(ReadSettingsInteger(path, SettingsSection, "ControllerID", 0));

    if (JoyGetNumDevs() == 0) {
        MessageBoxPrompt(this,
                         QStringLiteral("There is no joystick configured for use. You must\ninstall a Windows joystick "
                                        "to use this application.\n\nPress OK to exit this application."),
                         Joy, MbOk | Warning);
        endDialog();
        return;
    }
    // Clears any earlier loss, so the read below may take whatever device is present instead of
    // waiting for one particular joystick.
    JoyChooseJoystick1();
    JoyPosition position;
    // Only the unplugged result repeats the prompt; any other result leaves the loop. Retry
    // chooses the joystick again, so a different device plugged in meanwhile is accepted.
    while (JoyGetPos(0, &position) == JoyErrUnplugged) {
        int answer = MessageBoxPrompt(this,
                                      QStringLiteral("The joystick is unplugged. Check joystick connector and press\n"
                                                     "Retry to check joystick or press Cancel exit this application. "),
                                      Joy, MbRetryCancel | Warning);
        if (answer == IdCancel) {
            endDialog();
            return;
        }
        JoyChooseJoystick1();
    }

    if (!StartupSelectionLoop(*this))
        return;

    setItemNumber(IdIndex, 0);

    // Retry makes another attempt and Cancel ends the program before any axis settings are read.
    while (!startTimer1()) {
        if (MessageBoxPrompt(this, QStringLiteral("Too many clocks or timers!"), Joy, MbRetryCancel | Warning) == IdCancel) {
            endDialog();
            return;
        }
    }

    // Zeroed first, so AxisCount is 0 rather than garbage if the call does not fill it in. The
    // count is passed on with each axis's default number, 1 for X and 2 for Y.
    ConfigurationRecord record{};
    api.ZQGetConfiguration(s.ControllerHandle, &record);
    ReadAxisSettings(path, XAxisSection, s.X, 1, record.AxisCount);
    ReadAxisSettings(path, YAxisSection, s.Y, 2, record.AxisCount);

    SetReadoutLabel(item(IdXLabel), s.X);
    SetReadoutLabel(item(IdYLabel), s.Y);

    // Taken before the capture starts, so that jogging cannot yet have changed the speeds.
    // closeSequence writes these values back.
    api.ZQReadSpeed(s.ControllerHandle, s.X.Axis, &s.X.SavedSpeed);
    api.ZQReadSpeed(s.ControllerHandle, s.Y.Axis, &s.Y.SavedSpeed);

    // Started only now because a move message is handled with the axis settings and controller
    // handle set up above. It polls at the refresh timer's period and sends moves only when the
    // position changes.
    JoySetCapture(this, 0, TimerPeriodMs, true);

    // The flag becomes 1 once the configuration dialog returns nonzero; from then on the values
    // read from the file are kept.
    if (ReadSettingsInteger(path, GeneralSection, "Calibrated", 0) == 0)
        CentreJoystickDefault(s.X, s.Y);

    // Follows the settings and the default centre because a scale is speed / (Range - DeadBand)
    // for each axis.
    SetJogScales(*this, JogSpeed::Fast);

    RegisterPlotWindowClass();
    s.PlotWindow = CreatePlotWindow(item(IdPositionGroup));

    UpdatePointButtons(*this, false, 0, 0);
}

void MainDialog::menuCommand(std::uintptr_t id)
{
    DialogState& s = state;
    switch (id) {
    case MenuXAxis:
    case MenuYAxis:
        // DialogBusy is true just for the length of the library call. Both menu items share this
        // case, and the id picks the axis.
        s.DialogBusy = true;
        dlg.ZQDLG_ConfigureAxis(window(), s.ControllerHandle, id == MenuXAxis ? s.X.Axis : s.Y.Axis, 0, nullptr);
        s.DialogBusy = false;
        break;
    case MenuJoystick:
        // The dialog works on the live settings of both axes, so the labels and scales are
        // refreshed whatever it returns; only a nonzero result marks the joystick as calibrated.
        if (RunConfigDialog(this, api, s.ControllerHandle, s.X, s.Y) != 0)
            WriteSettingsText(s.SettingsFilePath, GeneralSection, "Calibrated", "1");
        SetReadoutLabel(item(IdXLabel), s.X);
        SetReadoutLabel(item(IdYLabel), s.Y);
        SetJogScales(*this, JogSpeed::Fast);
        break;
    case MenuCalibrate:
        CalibrateJoystick(this, s.X, s.Y);
        break;
    case MenuAutoInit:
        // Unchecking only clears the mark. Checking also loads the settings of all axes at once,
        // rather than waiting for the next start. Setting the mark from code does not emit
        // triggered, so this case is not entered again.
        if (autoInitChecked()) {
            setAutoInitChecked(false);
        } else {
            setAutoInitChecked(true);
            s.DialogBusy = true;
            dlg.ZQDLG_LoadAllAxes(s.ControllerHandle, 0, 0, 0);
            s.DialogBusy = false;
        }
        break;
    case MenuSaveAll:
        s.DialogBusy = true;
        dlg.ZQDLG_StoreAllAxes(s.ControllerHandle, 0, 0, 0);
        s.DialogBusy = false;
        break;
    case MenuControllerInfo:
        dlg.ZQDLG_ControllerInfo(window(), s.ControllerHandle, 0, nullptr);
        break;
    case MenuSelectController:
        MenuSelectionLoop(*this);
        break;
    case MenuReset:
        resetController();
        break;
    case MenuExit:
        // Posted, not called, so the menu handler returns before the close sequence tears the
        // dialog down.
        zq::postWindowMessage(this, WmClose, 0, 0);
        break;
    case MenuHelpTopics:
        WinHelp(this, HelpFile, HelpContents, nullptr);
        break;
    case MenuWeb:
        openWebPage();
        break;
    case MenuAbout:
        dlg.ZQDLG_ShowAbout(window(), "Joy", 0);
        break;
    default:
        break;
    }
}

void MainDialog::openWebPage()
{
    const QUrl url(QStringLiteral(ZQ_WEB_PAGE));
    // An invalid or empty address is never handed to an opener; it ends in the same message as a
    // failed open.
    bool opened = url.isValid() && !url.isEmpty() &&
                  (urlOpener() ? urlOpener()(url) : QDesktopServices::openUrl(url));
    if (!opened)
        MessageBoxPrompt(this, QStringLiteral("Error: No Web Browser is configured as the default browser"), Joy,
                         MbOk | Warning);
}

// After the controller reset, the program's own record of playback, stored points and running axes
// no longer holds, so it is cleared along with the numbers on screen.
void MainDialog::resetController()
{
    DialogState& s = state;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    api.ZQReset(s.ControllerHandle, zq::ResetArgument);
    QApplication::restoreOverrideCursor();
    s.PlaybackActive = false;
    s.PointTotal = 0;
    s.JogRunning.clear();
    setItemNumber(IdIndex, 0);
    setItemNumber(IdTotal, 0);
    // Jogging sends velocity commands, so both axes are put back in velocity mode after the reset.
    api.ZQSelectMode(s.ControllerHandle, s.X.Axis, zq::SelectModeArgument, zq::ModeVelocity);
    api.ZQSelectMode(s.ControllerHandle, s.Y.Axis, zq::SelectModeArgument, zq::ModeVelocity);
    UpdatePointButtons(*this, false, 0, 0);
}

// Hands the axes back in position mode with their saved speeds, stores the settings, closes the
// controller and only then ends the dialog.
void MainDialog::closeSequence()
{
    DialogState& s = state;
    // Stopped first so that no refresh tick runs while the axes are being restored.
    stopTimer1();
    // Every key of the close reaches the file in one replacement, made by
    // SaveWindowSettings: a kill mid-close leaves all old or all new values.
    SettingsWrites writes;
    // The pairs hold pointers, so the loop works on the axes in state rather than on copies.
    for (auto [axis, section] : {std::pair{&s.X, XAxisSection}, std::pair{&s.Y, YAxisSection}}) {
        api.ZQSelectMode(s.ControllerHandle, axis->Axis, zq::SelectModeArgument, zq::ModePosition);
        api.ZQSetSpeed(s.ControllerHandle, axis->Axis, axis->SavedSpeed);
        AddAxisSettings(writes, section, *axis);
    }
    WinHelp(this, HelpFile, HelpQuit, nullptr);
    WindowSettings window;
    window.minimised = isMinimized();
    window.topLeft = frameGeometry().topLeft();
    window.controllerId = s.ControllerId;
    window.autoInit = autoInitChecked();
    // Needs the open controller handle, so it must stay ahead of ZQClose. The collected axis
    // values are moved in and written together with the window's own.
    SaveWindowSettings(s.SettingsFilePath, window, dlg, s.ControllerHandle, std::move(writes));
    api.ZQClose(s.ControllerHandle);
    endDialog();
}

int RunMainDialog(const ZqApi& api, const ZqDlgApi& dlg)
{
    MainDialog dialog(api, dlg);
    // Start-up runs directly, before the window is shown, so its prompts can end the program
    // without the main window appearing.
    dialog.proc(WmInitDialog, 0, 0);
    // Calling done before exec would not stop a later exec, so a dialog that ended during start-up
    // must skip it. The result is 0 in both cases: a cancelled start is not reported as a failure.
    if (!dialog.ended()) {
        ShowVirtualJoystickWindow(&dialog);
        dialog.exec();
    }
    return 0;
}

}  // namespace stickjog
