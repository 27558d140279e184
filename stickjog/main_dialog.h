// "MainDialog": the program's one modal dialog, its dialog-wide state and
// MainDialogProc, the router that the joystick service, the timer, the
// buttons, the menu and the library's error reports all feed.
#pragma once

#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string>

#include "axis_settings.h"
#include "settings_file.h"
#include "zqapi32.h"
#include "zqdlg32.h"

class QAction;
class QUrl;

namespace stickjog {

// Window messages, with their platform numbers.
enum : unsigned {
    WmClose = 0x0010,
    WmInitDialog = 0x0110,
    WmCommand = 0x0111,
    WmTimer = 0x0113,
};

constexpr unsigned Timer1 = 1;
constexpr int TimerPeriodMs = 55;

enum ControlId : int {
    IdXReadout = 101,
    IdXLamp = 102,
    IdYReadout = 103,
    IdYLamp = 104,
    IdXLabel = 105,
    IdYLabel = 106,
    IdXOn = 107,
    IdXOff = 108,
    IdXZero = 109,
    IdYOn = 110,
    IdYOff = 111,
    IdYZero = 112,
    IdIndex = 113,
    IdTotal = 114,
    IdLearn = 115,
    IdForget = 116,
    IdClear = 117,
    IdRewind = 118,
    IdStop = 119,
    IdRun = 120,
    IdPositionGroup = 122,
};

enum MenuId : int {
    MenuXAxis = 1000,
    MenuYAxis = 1001,
    MenuJoystick = 1002,
    MenuCalibrate = 1003,
    MenuAutoInit = 1004,
    MenuSaveAll = 1005,
    MenuControllerInfo = 1006,
    MenuSelectController = 1007,
    MenuReset = 1008,
    MenuExit = 1009,
    MenuHelpTopics = 1100,
    MenuWeb = 1101,
    MenuAbout = 1102,
};

constexpr const char* HelpFile = "zqjoy.hlp";

// On the main dialog: brings the on-screen joystick back once it was closed
// (no menu item, so the menus stay as they are defined).
constexpr const char* ShowPadKey = "Ctrl+J";

// A library error report: its code and the operation that failed.
struct ErrorReport {
    std::int16_t code = 0;
    std::string operation;
    bool operator==(const ErrorReport&) const = default;
};

// The state the whole dialog shares; starts zeroed.
struct DialogState {
    std::int16_t ControllerHandle = 0;
    std::int16_t ControllerId = 0;
    AxisSettings X;
    AxisSettings Y;
    double JogScaleX = 0;
    double JogScaleY = 0;
    std::uint32_t LastStatusX = 0;
    std::uint32_t LastStatusY = 0;
    bool DialogBusy = false;
    bool PlaybackActive = false;
    std::uint32_t PointTotal = 0;
    SettingsPath SettingsFilePath;
    QWidget* PlotWindow = nullptr;
    // The axes, by the number each command went to, that the joystick last
    // commanded to a nonzero speed: the ones to stop when it goes away.
    std::set<std::int16_t> JogRunning;
    // A library error question is on screen, about this report; the reports
    // that arrived meanwhile wait for their turn.
    bool ErrorQuestionOpen = false;
    ErrorReport AskedErrorReport;
    std::deque<ErrorReport> WaitingErrorReports;
};

class MainDialog : public QDialog {
    Q_OBJECT
public:
    MainDialog(const ZqApi& api, const ZqDlgApi& dlg);
    ~MainDialog() override;

    const ZqApi& api;
    const ZqDlgApi& dlg;
    DialogState state;

    // Routes one window message; true when handled.
    bool proc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

    // EndDialog: the modal run ends (or does not begin) and the window's
    // timer and joystick capture go with it.
    void endDialog();
    bool ended() const { return ended_; }

    // Timer 1 (SetTimer / KillTimer).
    bool startTimer1();
    void stopTimer1();
    bool timer1Active() const { return timer1_.isActive(); }

    bool autoInitChecked() const;
    void setAutoInitChecked(bool on);

    QWidget* item(int id) const;
    QString itemText(int id) const;
    void setItemText(int id, const QString& text);
    void setItemNumber(int id, std::int32_t value);  // signed decimal
    void enableItem(int id, bool on);

    // The window handle the libraries are given.
    ZqWindow window() { return static_cast<ZqWindow>(static_cast<QObject*>(this)); }

    // Tests: the settings file to use instead of the one SettingsFilePath finds.
    std::string settingsPathOverride;

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

public slots:
    // Escape and Enter do nothing: the dialog ends only as the router says.
    void reject() override {}
    void accept() override {}

private:
    void build();
    void buildMenu();
    void initialise();
    void menuCommand(std::uintptr_t id);
    void resetController();
    void closeSequence();
    void openWebPage();

    QTimer timer1_;
    QAction* autoInit_ = nullptr;
    bool ended_ = false;
};

// The router, as the platform's dialog procedure.
bool MainDialogProc(QWidget* window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

// Initialises and runs the modal dialog; 0 when it has ended.
int RunMainDialog(const ZqApi& api, const ZqDlgApi& dlg);

// Tests: the next n starts of timer 1 fail; how the web page is opened.
void FailTimerStarts(int n);
void SetUrlOpener(std::function<bool(const QUrl&)> opener);

}  // namespace stickjog
