#include "tune_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <cstring>
#include <qcustomplot.h>

#include "number_text.h"
#include "zq_codes.h"

namespace panel {

namespace {

// Often enough that the back leg starts within 50 ms of its time; a poll
// reads about 100 samples and redraws.
constexpr int PollMs = 50;
constexpr int FaintAlpha = 70;

const QColor CommandColour(30, 90, 200);
const QColor ActualColour(0, 150, 60);
const QColor ErrorColour(220, 90, 0);

QCPGraph* addGraph(QCustomPlot* plot, QCPAxis* valueAxis, const QString& name, QColor colour, bool faint)
{
    QCPGraph* g = plot->addGraph(plot->xAxis, valueAxis);
    g->setName(name);
    if (faint)
        colour.setAlpha(FaintAlpha);
    g->setPen(QPen(colour, faint ? 1.0 : 1.5));
    g->setAdaptiveSampling(true);
    if (faint)
        g->removeFromLegend();
    return g;
}

void setData(QCPGraph* graph, const std::vector<TraceSample>& s, double TraceSample::*field)
{
    QVector<QCPGraphData> data(qsizetype(s.size()));
    for (std::size_t k = 0; k < s.size(); ++k)
        data[qsizetype(k)] = QCPGraphData(s[k].Time, s[k].*field);
    // Already sorted by time.
    graph->data()->set(data, true);
}

QString figureText(double value)
{
    return std::isnan(value) ? QStringLiteral("-") : QString::number(value, 'f', std::fabs(value) < 100 ? 2 : 0);
}

}  // namespace

TTuneWindow::TTuneWindow(PanelState& state)
    : QWidget(nullptr, Qt::Window), state_(state), lib_{&state.api, &state.trace},
      run_(std::make_unique<tune::TraceRun>(lib_, state.ControllerHandle))
{
    setObjectName(QStringLiteral("TuneWindow"));
    // Closing the panel ends the program even while this window is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    build();
    Poll = new QTimer(this);
    Poll->setObjectName(QStringLiteral("Poll"));
    Poll->setInterval(PollMs);
    connect(Poll, &QTimer::timeout, this, [this] { PollTimer(); });
}

TTuneWindow::~TTuneWindow() = default;

void TTuneWindow::build()
{
    Plot = new QCustomPlot(this);
    Plot->setObjectName(QStringLiteral("Plot"));
    Plot->setMinimumSize(560, 420);
    Plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    Plot->axisRect()->setRangeDrag(Qt::Horizontal | Qt::Vertical);
    Plot->axisRect()->setRangeZoom(Qt::Horizontal | Qt::Vertical);
    Plot->axisRect()->setRangeDragAxes({Plot->xAxis}, {Plot->yAxis, Plot->yAxis2});
    Plot->axisRect()->setRangeZoomAxes({Plot->xAxis}, {Plot->yAxis, Plot->yAxis2});
    Plot->xAxis->setLabel(QStringLiteral("time (s)"));
    Plot->yAxis->setLabel(QStringLiteral("position (counts)"));
    Plot->yAxis2->setLabel(QStringLiteral("following error (counts)"));
    Plot->yAxis2->setVisible(true);
    Plot->legend->setVisible(true);
    Plot->legend->setBrush(QColor(255, 255, 255, 200));
    Plot->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignBottom | Qt::AlignRight);
    // The previous run first, so the present one is drawn over it.
    lastCommand_ = addGraph(Plot, Plot->yAxis, QString(), CommandColour, true);
    lastActual_ = addGraph(Plot, Plot->yAxis, QString(), ActualColour, true);
    lastError_ = addGraph(Plot, Plot->yAxis2, QString(), ErrorColour, true);
    actual_ = addGraph(Plot, Plot->yAxis, QStringLiteral("actual"), ActualColour, false);
    command_ = addGraph(Plot, Plot->yAxis, QStringLiteral("command"), CommandColour, false);
    // Dashed over the actual, so that both show where they agree.
    command_->setPen(QPen(CommandColour, 1.5, Qt::DashLine));
    error_ = addGraph(Plot, Plot->yAxis2, QStringLiteral("following error"), ErrorColour, false);
    connect(Plot, &QCustomPlot::mouseDoubleClick, this, [this] {
        Plot->rescaleAxes();
        Plot->replot();
    });

    auto edit = [this](const char* name, const QString& text) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    auto button = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    auto pair = [](QWidget* left, QWidget* right) {
        auto* row = new QHBoxLayout;
        row->addWidget(left);
        row->addWidget(right);
        return row;
    };

    auto* test = new QGroupBox(QStringLiteral("Test move"), this);
    auto* testForm = new QFormLayout(test);
    DistanceEdit = edit("DistanceEdit", QStringLiteral("4000"));
    TravelMinEdit = edit("TravelMinEdit", QString());
    TravelMaxEdit = edit("TravelMaxEdit", QString());
    BandEdit = edit("BandEdit", QStringLiteral("10"));
    StepCheck = new QCheckBox(QStringLiteral("S&tep instead of a profiled move"), this);
    StepCheck->setObjectName(QStringLiteral("StepCheck"));
    auto* travel = new QHBoxLayout;
    travel->addWidget(TravelMinEdit);
    travel->addWidget(new QLabel(QStringLiteral("to"), this));
    travel->addWidget(TravelMaxEdit);
    testForm->addRow(QStringLiteral("&Distance (counts)"), DistanceEdit);
    auto* travelLabel = new QLabel(QStringLiteral("Travel &window"), this);
    travelLabel->setBuddy(TravelMinEdit);
    testForm->addRow(travelLabel, travel);
    testForm->addRow(QStringLiteral("Settling &band (counts)"), BandEdit);
    testForm->addRow(StepCheck);
    RunButton = button("RunButton", QStringLiteral("&Run"));
    StopButton = button("StopButton", QStringLiteral("&Stop"));
    testForm->addRow(pair(RunButton, StopButton));
    qobject_cast<QLabel*>(testForm->labelForField(DistanceEdit))->setBuddy(DistanceEdit);

    auto* figures = new QGroupBox(QStringLiteral("Figures"), this);
    auto* grid = new QGridLayout(figures);
    grid->addWidget(new QLabel(QStringLiteral("<b>out</b>"), this), 0, 1, Qt::AlignRight);
    grid->addWidget(new QLabel(QStringLiteral("<b>back</b>"), this), 0, 2, Qt::AlignRight);
    int row = 1;
    for (const tune::FigureRow& f : tune::FigureRows) {
        grid->addWidget(new QLabel(QString::fromLatin1(f.label), this), row, 0);
        std::vector<QLabel*> legs;
        for (int leg = 0; leg < 2; ++leg) {
            auto* value = new QLabel(QStringLiteral("-"), this);
            value->setObjectName(QStringLiteral("Figure_%1_%2").arg(row - 1).arg(leg + 1));
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            value->setMinimumWidth(70);
            grid->addWidget(value, row, leg + 1);
            legs.push_back(value);
        }
        Figures.push_back(legs);
        ++row;
    }

    // The servo setup's gains: the same record fields, the same labels.
    // Its mnemonic takes the focus to the first gain.
    auto* gains = new QGroupBox(QStringLiteral("&Gains"), this);
    auto* gainForm = new QFormLayout(gains);
    GainEdit = edit("GainEdit", QString());
    IntGainEdit = edit("IntGainEdit", QString());
    LimitEdit = edit("LimitEdit", QString());
    DerivEdit = edit("DerivEdit", QString());
    VelGainEdit = edit("VelGainEdit", QString());
    gainForm->addRow(QStringLiteral("Proportional Gain"), GainEdit);
    gainForm->addRow(QStringLiteral("Integral Gain"), IntGainEdit);
    gainForm->addRow(QStringLiteral("Integration Limit"), LimitEdit);
    gainForm->addRow(QStringLiteral("Derivative Gain"), DerivEdit);
    gainForm->addRow(QStringLiteral("Velocity Gain"), VelGainEdit);
    ApplyButton = button("ApplyButton", QStringLiteral("&Apply"));
    RevertButton = button("RevertButton", QStringLiteral("Re&vert"));
    gainForm->addRow(pair(ApplyButton, RevertButton));

    ExportButton = button("ExportButton", QStringLiteral("&Export CSV..."));
    Status = new QLabel(this);
    Status->setObjectName(QStringLiteral("Status"));
    Status->setWordWrap(true);
    Status->setTextFormat(Qt::PlainText);
    Status->setMinimumHeight(40);

    auto* side = new QVBoxLayout;
    side->addWidget(test);
    side->addWidget(figures);
    side->addWidget(gains);
    side->addWidget(ExportButton);
    side->addWidget(Status);
    side->addStretch(1);
    auto* main = new QHBoxLayout(this);
    main->addWidget(Plot, 1);
    main->addLayout(side);

    connect(RunButton, &QPushButton::clicked, this, [this] { RunClick(); });
    connect(StopButton, &QPushButton::clicked, this, [this] { StopClick(); });
    connect(ApplyButton, &QPushButton::clicked, this, [this] { ApplyClick(); });
    connect(RevertButton, &QPushButton::clicked, this, [this] { RevertClick(); });
    connect(ExportButton, &QPushButton::clicked, this, [this] { ExportClick(); });
}

QString TTuneWindow::libraryText(std::int16_t code) const { return QString::fromStdString(tune::libraryText(lib_, code)); }

bool TTuneWindow::servoAxis() const { return !zq::isStepperSetupModule(state_.selectedModuleType()) && refused_.isEmpty(); }

void TTuneWindow::open()
{
    if (!isVisible()) {
        opened_.clear();
        for (std::int16_t axis = 1; axis <= state_.Configuration.AxisCount; ++axis) {
            Records r;
            state_.api.ZQGetMotionConfig(state_.ControllerHandle, axis, &r.motion);
            state_.api.ZQGetFilterConfig(state_.ControllerHandle, axis, &r.filter);
            opened_[axis] = r;
        }
        TraceInfo info{};
        const std::int16_t answer = state_.trace.ZQX_TraceInfo(state_.ControllerHandle, &info);
        refused_ = answer < 0 ? libraryText(answer) : QString();
        axis_ = 0;
        followAxis();
    }
    show();
    raise();
    activateWindow();
}

void TTuneWindow::followAxis()
{
    if (axis_ == state_.axis())
        return;
    if (run_->running())
        StopClick();
    axis_ = state_.axis();
    previous_ = shown_ = tune::RunRecord{};
    setWindowTitle(QStringLiteral("Tune Axis %1").arg(axis_));
    double target = 0;
    state_.api.ZQGetTargetEx(state_.ControllerHandle, axis_, &target);
    const double reach = 2 * 4000.0;
    TravelMinEdit->setText(formatWhole(target - reach));
    TravelMaxEdit->setText(formatWhole(target + reach));
    fillGains();
    drawRuns();
    showFigures();
    if (!refused_.isEmpty())
        setStatus(refused_, true);
    else if (zq::isStepperSetupModule(state_.selectedModuleType()))
        setStatus(QStringLiteral("Axis %1 carries a stepper: it has no servo loop to tune.").arg(axis_), true);
    else
        setStatus(QStringLiteral("Switch the axis on, set the distance and press Run."));
    updateButtons();
}

void TTuneWindow::fillGains()
{
    MotionConfig m{};
    FilterConfig f{};
    state_.api.ZQGetMotionConfig(state_.ControllerHandle, axis_, &m);
    state_.api.ZQGetFilterConfig(state_.ControllerHandle, axis_, &f);
    GainEdit->setText(formatSetup(m.ProportionalGain));
    IntGainEdit->setText(formatSetup(f.IntegralGain));
    LimitEdit->setText(formatSetup(f.IntegrationLimit));
    DerivEdit->setText(formatSetup(f.DerivativeGain));
    VelGainEdit->setText(formatSetup(f.VelocityGain));
}

void TTuneWindow::updateButtons()
{
    const bool running = run_->running();
    const bool servo = servoAxis();
    RunButton->setEnabled(servo && !running);
    StopButton->setEnabled(running);
    ApplyButton->setEnabled(servo && !running);
    RevertButton->setEnabled(servo && !running);
    ExportButton->setEnabled(!shown_.samples.empty() && !running);
}

void TTuneWindow::setStatus(const QString& text, bool error)
{
    Status->setText(text);
    Status->setStyleSheet(error ? QStringLiteral("color: #b00000;") : QString());
}

void TTuneWindow::RunClick()
{
    tune::TestSettings settings;
    try {
        settings.distance = textToFloat(DistanceEdit->text());
        settings.travelMin = textToFloat(TravelMinEdit->text());
        settings.travelMax = textToFloat(TravelMaxEdit->text());
        settings.band = textToFloat(BandEdit->text());
    } catch (const ConversionError& e) {
        setStatus(e.message(), true);
        return;
    }
    settings.axis = axis_;
    settings.step = StepCheck->isChecked();
    // A test is a command on the axis: a running cycle ends, as with Move.
    state_.CycleSign = 0;
    if (!shown_.samples.empty())
        previous_ = std::move(shown_);
    shown_ = tune::RunRecord{};
    if (!run_->start(settings)) {
        setStatus(QString::fromStdString(run_->message()), true);
        drawRuns();
        updateButtons();
        return;
    }
    setStatus(QStringLiteral("Running..."));
    Poll->start();
    updateButtons();
}

void TTuneWindow::PollTimer()
{
    const bool going = run_->poll();
    shown_ = run_->record();
    drawRuns();
    if (going)
        return;
    Poll->stop();
    showFigures();
    const TraceInfo& info = shown_.info;
    if (run_->state() == tune::TraceRun::State::Finished)
        setStatus(QStringLiteral("Done: %1 samples of %2 ms, %3 missed.")
                      .arg(info.Captured)
                      .arg(info.SamplePeriod * 1000)
                      .arg(info.Missed),
                  info.Missed > 0);
    else
        setStatus(QString::fromStdString(run_->message()), true);
    updateButtons();
}

void TTuneWindow::StopClick()
{
    run_->stop();
    Poll->stop();
    shown_ = run_->record();
    drawRuns();
    showFigures();
    setStatus(QString::fromStdString(run_->message()), true);
    updateButtons();
}

void TTuneWindow::ApplyClick()
{
    double gain, integral, limit, derivative, velocity;
    try {
        gain = textToFloat(GainEdit->text());
        integral = textToFloat(IntGainEdit->text());
        limit = textToFloat(LimitEdit->text());
        derivative = textToFloat(DerivEdit->text());
        velocity = textToFloat(VelGainEdit->text());
    } catch (const ConversionError& e) {
        setStatus(e.message() + QStringLiteral(": nothing written."), true);
        return;
    }
    const ZqApi& api = state_.api;
    const std::int16_t h = state_.ControllerHandle;
    MotionConfig motion{};
    FilterConfig filter{};
    api.ZQGetMotionConfig(h, axis_, &motion);
    api.ZQGetFilterConfig(h, axis_, &filter);
    const MotionConfig oldMotion = motion;
    motion.ProportionalGain = gain;
    filter.IntegralGain = integral;
    filter.IntegrationLimit = limit;
    filter.DerivativeGain = derivative;
    filter.VelocityGain = velocity;
    if (std::int16_t e = api.ZQSetMotionConfig(h, axis_, &motion); e < 0) {
        setStatus(libraryText(e) + QStringLiteral(": nothing written."), true);
        return;
    }
    if (std::int16_t e = api.ZQSetFilterConfig(h, axis_, &filter); e < 0) {
        // Both or neither.
        MotionConfig back = oldMotion;
        api.ZQSetMotionConfig(h, axis_, &back);
        setStatus(libraryText(e) + QStringLiteral(": nothing written."), true);
        return;
    }
    RunClick();
}

void TTuneWindow::RevertClick()
{
    auto it = opened_.find(axis_);
    if (it == opened_.end())
        return;
    Records r = it->second;
    const std::int16_t e1 = state_.api.ZQSetMotionConfig(state_.ControllerHandle, axis_, &r.motion);
    const std::int16_t e2 = state_.api.ZQSetFilterConfig(state_.ControllerHandle, axis_, &r.filter);
    fillGains();
    if (e1 < 0 || e2 < 0)
        setStatus(libraryText(e1 < 0 ? e1 : e2), true);
    else
        setStatus(QStringLiteral("The records of axis %1 are back as they were when this window opened.").arg(axis_));
}

void TTuneWindow::ExportClick()
{
    if (shown_.samples.empty())
        return;
    QString path = exportPath;
    if (path.isEmpty())
        path = QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"), QStringLiteral("axis%1-trace.csv").arg(axis_),
                                            QStringLiteral("CSV files (*.csv)"), nullptr, QFileDialog::DontUseNativeDialog);
    if (path.isEmpty())
        return;
    std::string why;
    if (tune::writeCsv(QFile::encodeName(path).toStdString(), shown_, why))
        setStatus(QStringLiteral("Written to %1").arg(path));
    else
        setStatus(QString::fromLocal8Bit(why.c_str()), true);
}

void TTuneWindow::showRun(const tune::RunRecord& run)
{
    if (!shown_.samples.empty())
        previous_ = std::move(shown_);
    shown_ = run;
    drawRuns();
    showFigures();
    updateButtons();
}

void TTuneWindow::drawRuns()
{
    setData(command_, shown_.samples, &TraceSample::Command);
    setData(actual_, shown_.samples, &TraceSample::Actual);
    setData(error_, shown_.samples, &TraceSample::FollowingError);
    setData(lastCommand_, previous_.samples, &TraceSample::Command);
    setData(lastActual_, previous_.samples, &TraceSample::Actual);
    setData(lastError_, previous_.samples, &TraceSample::FollowingError);
    Plot->rescaleAxes();
    // The whole planned run stays in view while it is being taken.
    const double planned = run_->running() ? run_->requested() * shown_.info.SamplePeriod : 0;
    if (Plot->xAxis->range().upper < planned)
        Plot->xAxis->setRangeUpper(planned);
    Plot->replot();
}

void TTuneWindow::showFigures()
{
    const std::vector<tune::Figures> figures = tune::runFigures(shown_.samples, shown_.band);
    for (std::size_t row = 0; row < Figures.size(); ++row) {
        const tune::FigureRow& f = tune::FigureRows[row];
        for (std::size_t leg = 0; leg < Figures[row].size(); ++leg)
            Figures[row][leg]->setText(leg < figures.size() ? figureText(figures[leg].*f.field * f.scale) : QStringLiteral("-"));
    }
}

void TTuneWindow::closeEvent(QCloseEvent* event)
{
    if (run_->running())
        StopClick();
    QWidget::closeEvent(event);
}

}  // namespace panel
