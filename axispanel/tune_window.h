// TTuneWindow: tunes the selected servo axis from a traced test move. Modeless
// beside the panel; it follows the panel's selected axis and polls only while
// a test runs, so the panel's Display tick goes on as before.
#pragma once

#include <QWidget>
#include <map>
#include <memory>
#include <vector>

#include "panel_state.h"
#include "trace_run.h"
#include "tuner.h"

class QCheckBox;
class QCPAxisRect;
class QCPGraph;
class QCPItemStraightLine;
class QCustomPlot;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace panel {

class TTuneWindow : public QWidget {
public:
    explicit TTuneWindow(PanelState& state);
    ~TTuneWindow() override;

    // Shows the window for the panel's selected axis. Opening it (not raising
    // it again) takes the gains that Revert brings back.
    void open();
    // The panel picked another axis.
    void followAxis();

    void RunClick();
    void StopClick();
    void ApplyClick();
    void RevertClick();
    void ExportClick();
    // The automatic tuner: test moves, a proposal drawn beside the last
    // measured run; Apply writes it and verifies it; Revert brings back the
    // gains the tuner found.
    void AutoTuneClick();
    void ApplyProposalClick();
    void RevertTuneClick();
    // One poll of a running test; the timer calls it.
    void PollTimer();

    // Draws the present and the previous run (also what the benchmark times).
    void drawRuns();
    // For tests and the benchmark: show this run as if the window had taken it.
    void showRun(const tune::RunRecord& run);
    const tune::TraceRun& run() const { return *run_; }
    const tune::AutoTuner* tuner() const { return tuner_.get(); }
    // Where Export writes without asking; empty: a file dialog asks.
    QString exportPath;

    QCustomPlot* Plot;
    QLineEdit *DistanceEdit, *TravelMinEdit, *TravelMaxEdit, *BandEdit;
    QCheckBox* StepCheck;
    QPushButton *RunButton, *StopButton, *ApplyButton, *RevertButton, *ExportButton;
    QPushButton *AutoTuneButton, *ApplyProposalButton, *RevertTuneButton;
    QLineEdit *GainEdit, *IntGainEdit, *LimitEdit, *DerivEdit, *VelGainEdit, *AccFeedEdit, *BiasEdit;
    // The gains in the HAL pid's own units.
    QLabel* PidUnits;
    QLabel* Status;
    QTimer* Poll;
    // Figures[row][column]: rows as in FigureRows; columns out and back of
    // this run, then of the previous one.
    std::vector<std::vector<QLabel*>> Figures;
    // The heads of the previous run's columns, or the prediction's.
    QLabel *PreviousHead, *PreviousBackHead;
    // The output's pane below the positions.
    QCPAxisRect* OutputRect;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Records {
        MotionConfig motion{};
        FilterConfig filter{};
        ExtraGains extra{};
    };
    void build();
    void showAxis();
    void fillGains();
    void showFigures();
    void showPidUnits();
    void centreTravel(double distance);
    bool readExtra(ExtraGains& extra) const;
    QString runStatus() const;
    void setStatus(const QString& text, bool error = false);
    void updateButtons();
    bool servoAxis() const;
    bool busy() const;
    // The test's settings from the edits; false, with the status saying why, when one does not convert.
    bool readTest(tune::TestSettings& settings);
    void pollTuner();
    void showPrediction();
    QString libraryText(std::int16_t code) const;

    PanelState& state_;
    tune::TestLibrary lib_;
    std::unique_ptr<tune::TraceRun> run_;
    std::unique_ptr<tune::AutoTuner> tuner_;
    bool predictionShown_ = false;  // previous_ holds the tuner's prediction
    tune::RunRecord previous_;
    tune::RunRecord shown_;
    std::int16_t axis_ = 0;
    std::map<std::int16_t, Records> opened_;  // every axis's gains when the window opened
    QString refused_;                         // why this controller has no capture
    bool travelSet_ = false;                  // the user set the travel window
    QString warned_;                          // the warnings the user saw for the settings in it
    QCPGraph *command_, *actual_, *error_, *lastCommand_, *lastActual_, *lastError_;
    QCPGraph *output_, *saturated_, *lastOutput_;
};

}  // namespace panel
