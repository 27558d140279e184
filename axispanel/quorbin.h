// TMain: the panel's main form, its live display and its command handlers.
#pragma once

#include <QMainWindow>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "panel_state.h"
#include "readout.h"

class QAction;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QTimer;

namespace panel {

class Lamp;
class TAboutBox;
class TServoDialog;
class TStepperDialog;
class TTuneWindow;

class TMain : public QMainWindow {
public:
    // Runs FormCreate; see refused() for its outcome.
    explicit TMain(PanelState& state);
    // Runs FormDestroy.
    ~TMain() override;

    // Start-up ended the program from within FormCreate: the status to end with.
    bool refused() const { return refused_; }
    int exitStatus() const { return exitStatus_; }

    void setForms(TAboutBox* about, TServoDialog* servo, TStepperDialog* stepper);

    void FormCreate();
    void FormDestroy();
    void AxisListChange();
    void DisplayTimer();

    void OnButtonClick();
    void OffButtonClick();
    void MovePlusButtonClick();
    void MoveMinButtonClick();
    void HomeButtonClick();
    void StopButtonClick();
    void AbortButtonClick();
    void ZeroButtonClick();
    void ConfigClick();
    void TuneClick();
    void ResetControllerClick();
    void ConfigureAxisClick();
    void ControllerInfoClick();
    void ScalingClick();
    void ExitClick();
    void VisitZentrikClick();
    void AboutClick();

    // The Tune window, once opened.
    TTuneWindow* tuneWindow() const { return tuneWindow_.get(); }

    // The Display timer's tick as the event loop runs it: a failed cycle leg
    // is reported from the event loop afterwards, one report at a time, and
    // once for the same Distance text.
    void DisplayTimerTick();

    // Opens the maker's web page; false when no browser took it.
    std::function<bool(const QUrl&)> openUrl;

    QGroupBox *GroupBox1, *GroupBox2, *GroupBox3;
    Readout *ActualPos, *OptimalPos, *TargetPos, *FollowError;
    Lamp *OnLed, *TrajLed, *DirLed, *HomeLed, *IndexLed;
    Lamp *ErrorLed, *PLimLed, *MLimLed, *AmpLed, *PhaseLed;
    QPushButton *OnButton, *OffButton, *MovePlusButton, *MoveMinButton;
    QPushButton *StopButton, *AbortButton, *HomeButton, *ZeroButton;
    QFrame *MovePanel, *AxisPanel;
    QLineEdit* Distance;
    QRadioButton *AbsRadio, *RelRadio, *CycRadio;
    QComboBox* AxisList;
    QTimer* Display;
    QMenu *Setup, *Help;
    QAction *Config, *Tune, *ResetController, *N1, *ConfigureAxis, *ControllerInfo, *Scaling, *N2, *Exit;
    QAction *VisitZentrik, *About;

private:
    void buildForm();
    void buildMenu();
    // Tune is offered for a servo axis when the library has the capture.
    void updateTuneItem();
    template <typename Handler>
    void onClick(QPushButton* button, Handler handler);
    template <typename Handler>
    void onTrigger(QAction* action, Handler handler);

    PanelState& state_;
    TAboutBox* aboutBox_ = nullptr;
    TServoDialog* servoDialog_ = nullptr;
    TStepperDialog* stepperDialog_ = nullptr;
    bool refused_ = false;
    int exitStatus_ = 0;
    bool legReportPending_ = false;
    bool legCommanded_ = false;
    std::optional<QString> reportedLegText_;  // the Distance text of the last failed leg reported
    std::unique_ptr<TTuneWindow> tuneWindow_;
};

}  // namespace panel
