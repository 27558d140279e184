/*
 * Runs test moves on the panel's current axis, plots them and edits the axis's gains. A button
 * starts either the traced run or the automatic tuner, one timer polls whichever is running, and
 * the samples go into shown_, from which curves and figures are drawn. previous_ holds the run
 * before, or the tuner's prediction while predictionShown_ is set, and is drawn faintly. open()
 * has to come first: it notes the gains of each axis for the revert and sets axis_, which the
 * handlers use. The gain fields show what the controller holds until they are edited.
 */
#include "tune_window.h"

#include "servo_loop.h"

#include <QApplication>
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
const QColor OutputColour(120, 60, 160);
const QColor SaturatedColour(200, 0, 0);

// The HAL pid's units of the gains: the servo law's, as the component scales them.
constexpr double PidProportional = ZQ_PROPORTIONAL_UNIT, PidIntegral = ZQ_INTEGRAL_UNIT, PidVelocity = ZQ_VELOCITY_GAIN_UNIT,
                 PidMaxOutput = ZQ_TORQUE_UNIT;

// The time axis is the upper plot's; build() moves the graphs of the output pane to that pane's
// own axis afterwards. A faint graph is thinner, see-through and left out of the legend.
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

// offset: added to each value (a previous run drawn relative to its start).
void setData(QCPGraph* graph, const std::vector<TraceSample>& s, double TraceSample::*field, double offset = 0)
{
    // Replaces the graph's whole content, so an empty run clears it. field picks the column of the
    // sample to draw against its time.
    QVector<QCPGraphData> data(qsizetype(s.size()));
    for (std::size_t k = 0; k < s.size(); ++k)
        data[qsizetype(k)] = QCPGraphData(s[k].Time, s[k].*field + offset);
    // Already sorted by time.
    graph->data()->set(data, true);
}

// Two decimals below 100 and none from there on: 12.5 gives 12.50 and 1234.6 gives 1235. NaN, a
// figure the leg does not have, gives a dash.
QString figureText(double value)
{
    return std::isnan(value) ? QStringLiteral("-") : QString::number(value, 'f', std::fabs(value) < 100 ? 2 : 0);
}

// As few decimals as the value needs (up to six).
QString gainText(double value)
{
    // Six decimals, then the trailing zeros and the point are taken off: 0.250000 becomes 0.25 and
    // 100.000000 becomes 100. The loop ends once the point is gone, so the zeros of 100 itself
    // stay. A gain finer than six decimals is shown rounded, and Apply writes what is shown.
    QString t = QString::number(value, 'f', 6);
    while (t.contains(u'.') && (t.endsWith(u'0') || t.endsWith(u'.')))
        t.chop(1);
    return t == QStringLiteral("-0") ? QStringLiteral("0") : t;
}

}  // namespace

// lib_ points into the panel's state, which must outlive this window. The run takes the controller
// handle by value here, so the controller has to be open before the window is made.
TTuneWindow::TTuneWindow(PanelState& state)
    : QWidget(nullptr, Qt::Window), state_(state), lib_{&state.api, &state.trace},
      run_(std::make_unique<tune::TraceRun>(lib_, state.ControllerHandle))
{
    setObjectName(QStringLiteral("TuneWindow"));
    // Closing the panel ends the program even while this window is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    build();
    // Not started here: it runs only from a successful start of a run or tuner until that ends or
    // is stopped.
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
    Plot->setMinimumSize(560, 520);
    Plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    QCPAxisRect* top = Plot->axisRect();
    top->setRangeDrag(Qt::Horizontal | Qt::Vertical);
    top->setRangeZoom(Qt::Horizontal | Qt::Vertical);
    top->setRangeDragAxes({Plot->xAxis}, {Plot->yAxis, Plot->yAxis2});
    top->setRangeZoomAxes({Plot->xAxis}, {Plot->yAxis, Plot->yAxis2});
    Plot->yAxis->setLabel(QStringLiteral("position (counts, left)"));
    Plot->yAxis2->setLabel(QStringLiteral("following error (counts, right)"));
    Plot->yAxis2->setVisible(true);
    Plot->legend->setVisible(true);
    Plot->legend->setBrush(QColor(255, 255, 255, 200));
    top->insetLayout()->setInsetAlignment(0, Qt::AlignBottom | Qt::AlignRight);
    // The output on a pane of its own, sharing the time axis.
    OutputRect = new QCPAxisRect(Plot);
    Plot->plotLayout()->addElement(1, 0, OutputRect);
    Plot->plotLayout()->setRowStretchFactor(1, 0.5);
    OutputRect->axis(QCPAxis::atLeft)->setLabel(QStringLiteral("output"));
    OutputRect->axis(QCPAxis::atBottom)->setLabel(QStringLiteral("time (s)"));
    // Only vertical, since the pane's time range is taken from the upper plot by the connection
    // below.
    OutputRect->setRangeDrag(Qt::Vertical);
    OutputRect->setRangeZoom(Qt::Vertical);
    // Gives both panes the same left and right margins, whatever the width of their labels, so
    // that one moment stands at the same place in both.
    auto* group = new QCPMarginGroup(Plot);
    top->setMarginGroup(QCP::msLeft | QCP::msRight, group);
    OutputRect->setMarginGroup(QCP::msLeft | QCP::msRight, group);
    OutputRect->axis(QCPAxis::atRight)->setVisible(true);
    OutputRect->axis(QCPAxis::atRight)->setTickLabels(false);
    // One way only: a drag, zoom or rescale of the upper time axis carries over to the lower one.
    connect(Plot->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), OutputRect->axis(QCPAxis::atBottom),
            qOverload<const QCPRange&>(&QCPAxis::setRange));
    Plot->xAxis->setLabel(QString());

    // The previous run first, so the present one is drawn over it.
    lastCommand_ = addGraph(Plot, Plot->yAxis, QString(), CommandColour, true);
    lastActual_ = addGraph(Plot, Plot->yAxis, QString(), ActualColour, true);
    lastError_ = addGraph(Plot, Plot->yAxis2, QString(), ErrorColour, true);
    actual_ = addGraph(Plot, Plot->yAxis, QStringLiteral("actual"), ActualColour, false);
    command_ = addGraph(Plot, Plot->yAxis, QStringLiteral("command"), CommandColour, false);
    // Dashed over the actual, so that both show where they agree.
    command_->setPen(QPen(CommandColour, 1.5, Qt::DashLine));
    error_ = addGraph(Plot, Plot->yAxis2, QStringLiteral("following error (right axis)"), ErrorColour, false);
    // An endless line through (0, 0) and (1, 0) on the following error's own axis, so it marks
    // zero error and not zero position.
    auto* zero = new QCPItemStraightLine(Plot);
    zero->setObjectName(QStringLiteral("ErrorZero"));
    zero->point1->setAxes(Plot->xAxis, Plot->yAxis2);
    zero->point2->setAxes(Plot->xAxis, Plot->yAxis2);
    zero->point1->setCoords(0, 0);
    zero->point2->setCoords(1, 0);
    zero->setPen(QPen(ErrorColour, 1, Qt::DotLine));
    lastOutput_ = addGraph(Plot, OutputRect->axis(QCPAxis::atLeft), QString(), OutputColour, true);
    // addGraph tied it to the upper time axis; without this the output would be plotted against an
    // axis of the other pane.
    lastOutput_->setKeyAxis(OutputRect->axis(QCPAxis::atBottom));
    output_ = addGraph(Plot, OutputRect->axis(QCPAxis::atLeft), QStringLiteral("output"), OutputColour, false);
    output_->setKeyAxis(OutputRect->axis(QCPAxis::atBottom));
    // The samples at the limit, marked on the output.
    saturated_ = addGraph(Plot, OutputRect->axis(QCPAxis::atLeft), QStringLiteral("saturated"), SaturatedColour, false);
    saturated_->setKeyAxis(OutputRect->axis(QCPAxis::atBottom));
    // Dots alone: a line would join saturated stretches across the samples between them that were
    // within the limit.
    saturated_->setLineStyle(QCPGraph::lsNone);
    saturated_->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, SaturatedColour, 3));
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
    BandEdit->setToolTip(QStringLiteral("A profiled move's settling band; a step settles within 2 % of its distance."));
    // Set by hand, the window stays; else it follows the axis at each Run.
    for (QLineEdit* e : {TravelMinEdit, TravelMaxEdit})
        connect(e, &QLineEdit::textEdited, this, [this] { travelSet_ = true; });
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
    // Columns 0 and 1 are the present run's legs, 2 and 3 those of the previous run; showFigures
    // counts on this order.
    const char* columns[] = {"<b>out</b>", "<b>back</b>", "<i>before: out</i>", "<i>back</i>"};
    QLabel* heads[4];
    for (int c = 0; c < 4; ++c) {
        heads[c] = new QLabel(QString::fromLatin1(columns[c]), this);
        grid->addWidget(heads[c], 0, c + 1, Qt::AlignRight);
    }
    PreviousHead = heads[2];
    PreviousBackHead = heads[3];
    int row = 1;
    // Figures gets one entry for each entry of FigureRows in the same order, since showFigures
    // uses one index for both.
    for (const tune::FigureRow& f : tune::FigureRows) {
        auto* label = new QLabel(QString::fromLatin1(f.label), this);
        label->setToolTip(QString::fromLatin1(f.definition));
        grid->addWidget(label, row, 0);
        std::vector<QLabel*> legs;
        for (int column = 0; column < 4; ++column) {
            auto* value = new QLabel(QStringLiteral("-"), this);
            value->setObjectName(column < 2 ? QStringLiteral("Figure_%1_%2").arg(row - 1).arg(column + 1)
                                            : QStringLiteral("Previous_%1_%2").arg(row - 1).arg(column - 1));
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            value->setMinimumWidth(column < 2 ? 64 : 56);
            value->setToolTip(QString::fromLatin1(f.definition));
            if (column >= 2)
                value->setStyleSheet(QStringLiteral("color: #707070;"));
            grid->addWidget(value, row, column + 1);
            legs.push_back(value);
        }
        Figures.push_back(legs);
        ++row;
    }

    // The servo setup's gains: the same record fields, the same labels; then
    // the loop's gains beyond the records.
    auto* gains = new QGroupBox(QStringLiteral("Gains"), this);
    auto* gainForm = new QFormLayout(gains);
    GainEdit = edit("GainEdit", QString());
    IntGainEdit = edit("IntGainEdit", QString());
    LimitEdit = edit("LimitEdit", QString());
    DerivEdit = edit("DerivEdit", QString());
    VelGainEdit = edit("VelGainEdit", QString());
    AccFeedEdit = edit("AccFeedEdit", QString());
    BiasEdit = edit("BiasEdit", QString());
    auto* first = new QLabel(QStringLiteral("Proportional &Gain"), this);
    first->setBuddy(GainEdit);
    gainForm->addRow(first, GainEdit);
    gainForm->addRow(QStringLiteral("Integral Gain"), IntGainEdit);
    gainForm->addRow(QStringLiteral("Integration Limit"), LimitEdit);
    gainForm->addRow(QStringLiteral("Derivative Gain"), DerivEdit);
    gainForm->addRow(QStringLiteral("Velocity Gain"), VelGainEdit);
    gainForm->addRow(QStringLiteral("Acceleration Feedforward"), AccFeedEdit);
    gainForm->addRow(QStringLiteral("Bias"), BiasEdit);
    AccFeedEdit->setToolTip(QStringLiteral("Output per commanded acceleration (1 = the inertia of the default motor)."));
    BiasEdit->setToolTip(QStringLiteral("Constant output, counts/s^2."));
    PidUnits = new QLabel(this);
    PidUnits->setObjectName(QStringLiteral("PidUnits"));
    PidUnits->setWordWrap(true);
    // Room for the two lines it wraps to, which the form would squeeze.
    PidUnits->setMinimumHeight(2 * PidUnits->fontMetrics().lineSpacing() + 2);
    PidUnits->setToolTip(QStringLiteral("The same gains in the units of LinuxCNC's pid on a HAL machine."));
    gainForm->addRow(PidUnits);
    ApplyButton = button("ApplyButton", QStringLiteral("&Apply and Run"));
    ApplyButton->setToolTip(QStringLiteral("Writes the gains and runs the test with them."));
    RevertButton = button("RevertButton", QStringLiteral("Re&vert Gains"));
    RevertButton->setToolTip(QStringLiteral("Brings back the gains (only) as they were when this window opened."));
    gainForm->addRow(pair(ApplyButton, RevertButton));
    // textChanged also fires when fillGains sets a field, so the pid line follows both typing and
    // reading back. It is connected after the fields are made, so their first empty texts do not
    // reach showPidUnits.
    for (QLineEdit* e : {GainEdit, IntGainEdit, LimitEdit, DerivEdit, VelGainEdit, AccFeedEdit, BiasEdit})
        connect(e, &QLineEdit::textChanged, this, [this] { showPidUnits(); });

    auto* automatic = new QGroupBox(QStringLiteral("Automatic tuning"), this);
    auto* automaticRow = new QHBoxLayout(automatic);
    AutoTuneButton = button("AutoTuneButton", QStringLiteral("Auto T&une"));
    AutoTuneButton->setToolTip(QStringLiteral("Identifies the axis from a few test moves in the travel window, gentle first, "
                                              "and proposes gains with their predicted response to the test move. "
                                              "Nothing is written."));
    ApplyProposalButton = button("ApplyProposalButton", QStringLiteral("A&pply Proposal"));
    ApplyProposalButton->setToolTip(QStringLiteral("Writes the proposed gains and verifies them with one test move; "
                                                   "the gains from before come back when it fails."));
    RevertTuneButton = button("RevertTuneButton", QStringLiteral("Revert Tu&ne"));
    RevertTuneButton->setToolTip(QStringLiteral("Brings back exactly the gains the tuner found."));
    automaticRow->addWidget(AutoTuneButton);
    automaticRow->addWidget(ApplyProposalButton);
    automaticRow->addWidget(RevertTuneButton);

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
    side->addWidget(automatic);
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
    connect(AutoTuneButton, &QPushButton::clicked, this, [this] { AutoTuneClick(); });
    connect(ApplyProposalButton, &QPushButton::clicked, this, [this] { ApplyProposalClick(); });
    connect(RevertTuneButton, &QPushButton::clicked, this, [this] { RevertTuneClick(); });
}

QString TTuneWindow::libraryText(std::int16_t code) const { return QString::fromStdString(tune::libraryText(lib_, code)); }

// The tuner drives its moves itself, not through run_, so both have to be asked.
bool TTuneWindow::busy() const { return run_->running() || (tuner_ && tuner_->running()); }

bool TTuneWindow::servoAxis() const { return !zq::isStepperSetupModule(state_.selectedModuleType()) && refused_.isEmpty(); }

bool TTuneWindow::readExtra(ExtraGains& extra) const
{
    // Cleared first, so that a caller left without the tuning group holds zeros.
    extra = ExtraGains{};
    return state_.trace.tuning() && state_.trace.ZQX_ReadExtraGains(state_.ControllerHandle, axis_, &extra) == 0;
}

void TTuneWindow::open()
{
    // Only on a fresh opening: raising a window already visible keeps the noted gains, so Revert
    // still goes back to when it was opened.
    if (!isVisible()) {
        opened_.clear();
        // All axes are noted, not just the current one, since the window can follow the panel to
        // another axis while it stays open. Axes count from 1.
        for (std::int16_t axis = 1; axis <= state_.Configuration.AxisCount; ++axis) {
            Records r;
            state_.api.ZQGetMotionConfig(state_.ControllerHandle, axis, &r.motion);
            state_.api.ZQGetFilterConfig(state_.ControllerHandle, axis, &r.filter);
            if (state_.trace.tuning())
                state_.trace.ZQX_ReadExtraGains(state_.ControllerHandle, axis, &r.extra);
            opened_[axis] = r;
        }
        // Asked for its answer alone: a negative code means that capture is not to be had on this
        // controller. Its text is kept in refused_, which servoAxis and followAxis test.
        TraceInfo info{};
        const std::int16_t answer = state_.trace.ZQX_TraceInfo(state_.ControllerHandle, &info);
        refused_ = answer < 0 ? libraryText(answer) : QString();
        // Axes start at 1, so 0 makes followAxis see a change and reload everything even when the
        // axis is the one of the last opening.
        axis_ = 0;
        followAxis();
    }
    show();
    raise();
    activateWindow();
}

// Sets the window to twice the distance on either side of the present target: target 1000 and
// distance 4000 give -7000 to 9000. The sign of the distance does not matter. setText does not
// emit textEdited, so travelSet_ stays false and the window goes on following the axis.
void TTuneWindow::centreTravel(double distance)
{
    double target = 0;
    state_.api.ZQGetTargetEx(state_.ControllerHandle, axis_, &target);
    const double reach = 2 * std::fabs(distance);
    TravelMinEdit->setText(formatWhole(target - reach));
    TravelMaxEdit->setText(formatWhole(target + reach));
}

void TTuneWindow::followAxis()
{
    if (axis_ == state_.axis())
        return;
    // Done while axis_ still names the old axis, because StopClick reads back gains and reports on
    // that one.
    if (busy())
        StopClick();
    // The proposal and the gains to revert to belong to the old axis.
    tuner_.reset();
    predictionShown_ = false;
    axis_ = state_.axis();
    previous_ = shown_ = tune::RunRecord{};
    travelSet_ = false;
    setWindowTitle(QStringLiteral("Tune Axis %1").arg(axis_));
    centreTravel(4000.0);
    fillGains();
    drawRuns();
    showFigures();
    const std::uint32_t status = state_.api.ZQGetStatus(state_.ControllerHandle, axis_);
    const bool on = state_.api.ZQDecodeStatus(state_.ControllerHandle, status, zq::SelAxisOn) == 1;
    if (!refused_.isEmpty())
        setStatus(refused_, true);
    else if (zq::isStepperSetupModule(state_.selectedModuleType()))
        setStatus(QStringLiteral("Axis %1 carries a stepper: it has no servo loop to tune.").arg(axis_), true);
    else if (on)
        setStatus(QStringLiteral("Set the distance and press Run."));
    else
        setStatus(QStringLiteral("Switch the axis on, set the distance and press Run."));
    updateButtons();
}

// Reads the gains back from the controller, so typed but unapplied values are lost. Where the
// extra gains cannot be read their two fields are left empty, and ApplyClick then skips them.
void TTuneWindow::fillGains()
{
    MotionConfig m{};
    FilterConfig f{};
    ExtraGains x{};
    state_.api.ZQGetMotionConfig(state_.ControllerHandle, axis_, &m);
    state_.api.ZQGetFilterConfig(state_.ControllerHandle, axis_, &f);
    const bool extra = readExtra(x);
    GainEdit->setText(gainText(m.ProportionalGain));
    IntGainEdit->setText(gainText(f.IntegralGain));
    LimitEdit->setText(gainText(f.IntegrationLimit));
    DerivEdit->setText(gainText(f.DerivativeGain));
    VelGainEdit->setText(gainText(f.VelocityGain));
    AccFeedEdit->setText(extra ? gainText(x.AccelerationFeedforward) : QString());
    BiasEdit->setText(extra ? gainText(x.Bias) : QString());
    showPidUnits();
}

void TTuneWindow::showPidUnits()
{
    // Runs at every keystroke, so a half-typed number is normal here and shows as a question mark
    // instead of an error.
    auto value = [](QLineEdit* e, double scale) {
        try {
            return gainText(textToFloat(e->text()) * scale);
        } catch (const ConversionError&) {
            return QStringLiteral("?");
        }
    };
    // maxoutput has no field in this window, so the limit is read from the axis's record each
    // time.
    MotionConfig m{};
    state_.api.ZQGetMotionConfig(state_.ControllerHandle, axis_, &m);
    // The derivative gain has the same unit on both sides, hence the factor 1; the same goes for
    // ff2 and bias below.
    QString text = QStringLiteral("pid: pgain %1, igain %2, dgain %3, ff1 %4")
                       .arg(value(GainEdit, PidProportional), value(IntGainEdit, PidIntegral), value(DerivEdit, 1),
                            value(VelGainEdit, PidVelocity));
    if (state_.trace.tuning())
        text += QStringLiteral(", ff2 %1, bias %2").arg(value(AccFeedEdit, 1), value(BiasEdit, 1));
    text += QStringLiteral(", maxoutput %1").arg(gainText(m.MaxTorque * PidMaxOutput));
    PidUnits->setText(text);
}

void TTuneWindow::updateButtons()
{
    const bool running = busy();
    const bool servo = servoAxis();
    ExtraGains x{};
    const bool extra = readExtra(x);
    // Without the extra gains there is no ReachLoop to ask, and the records are taken to reach the
    // loop. Where they do not, Run stays possible while Apply, Revert and Auto Tune are off.
    const bool reach = !extra || x.ReachLoop;
    RunButton->setEnabled(servo && !running);
    StopButton->setEnabled(running);
    ApplyButton->setEnabled(servo && !running && reach);
    ApplyButton->setToolTip(reach ? QStringLiteral("Writes the gains and runs the test with them.")
                                  : QStringLiteral("This axis's loop takes its gains elsewhere (the machine's own "
                                                   "configuration): writing them here would change nothing that runs it."));
    RevertButton->setEnabled(servo && !running && reach);
    AccFeedEdit->setEnabled(extra);
    BiasEdit->setEnabled(extra);
    if (!extra) {
        const QString why = QStringLiteral("The motion library offers no gains beyond the records.");
        AccFeedEdit->setToolTip(why);
        BiasEdit->setToolTip(why);
    }
    ExportButton->setEnabled(!shown_.samples.empty() && !running);
    using State = tune::AutoTuner::State;
    AutoTuneButton->setEnabled(servo && !running && reach && state_.trace.tuning());
    ApplyProposalButton->setEnabled(tuner_ && tuner_->state() == State::Proposed);
    RevertTuneButton->setEnabled(tuner_ && !running && tuner_->applied());
}

void TTuneWindow::setStatus(const QString& text, bool error)
{
    Status->setText(text);
    Status->setStyleSheet(error ? QStringLiteral("color: #b00000;") : QString());
}

// Fills the settings from the fields, or tells what is wrong in the status line and returns false
// with the settings perhaps partly filled. step is left to the caller, as only RunClick has a use
// for it.
bool TTuneWindow::readTest(tune::TestSettings& settings)
{
    try {
        settings.distance = textToFloat(DistanceEdit->text());
        // Has to come before the window is read: it rewrites the two fields from the distance just
        // converted and the axis's present target, and the next lines take those.
        if (!travelSet_)
            centreTravel(settings.distance);
        settings.travelMin = textToFloat(TravelMinEdit->text());
        settings.travelMax = textToFloat(TravelMaxEdit->text());
        settings.band = textToFloat(BandEdit->text());
    } catch (const ConversionError& e) {
        setStatus(e.message(), true);
        return false;
    }
    settings.axis = axis_;
    return true;
}

void TTuneWindow::RunClick()
{
    tune::TestSettings settings;
    if (!readTest(settings))
        return;
    settings.step = StepCheck->isChecked();
    // Told once; Run again with the same settings runs it.
    QStringList warnings;
    for (const std::string& w : tune::testWarnings(lib_, state_.ControllerHandle, settings))
        warnings << QString::fromStdString(w);
    // The key of this warning: its text with the distance, window and step it was given for.
    // Pressing Run again with the same key goes ahead; changing one of them, or an axis that has
    // moved and shifted the window, shows the warning again. The band is not part of it.
    const QString said = warnings.join(u'\n') + QStringLiteral("|%1|%2|%3|%4")
                                                    .arg(settings.distance)
                                                    .arg(settings.travelMin)
                                                    .arg(settings.travelMax)
                                                    .arg(settings.step);
    if (!warnings.isEmpty() && said != warned_) {
        warned_ = said;
        setStatus(warnings.join(u'\n') + QStringLiteral("\nPress Run again to run the test all the same."), true);
        return;
    }
    // The consent holds for one run; the next one is warned about afresh.
    warned_.clear();
    // A test is a command on the axis: a running cycle ends, as with Move.
    state_.CycleSign = 0;
    if (!run_->start(settings)) {
        // The run shown so far stays, and can still be exported.
        setStatus(QString::fromStdString(run_->message()), true);
        updateButtons();
        return;
    }
    if (!shown_.samples.empty())
        previous_ = std::move(shown_);
    predictionShown_ = false;
    // After the move shown_ has no defined content, and drawRuns below needs an empty record.
    shown_ = tune::RunRecord{};
    setStatus(QStringLiteral("Running..."));
    Poll->start();
    drawRuns();
    showFigures();
    updateButtons();
}

// The first line tells how the run went; each warning of a finished leg adds one line. PollTimer
// counts on that layout: a line break means there was a warning.
QString TTuneWindow::runStatus() const
{
    QStringList lines;
    const TraceInfo& info = shown_.info;
    if (shown_.complete)
        lines << QStringLiteral("Done: %1 samples of %2 ms, %3 missed.").arg(info.Captured).arg(info.SamplePeriod * 1000).arg(info.Missed);
    else
        lines << QStringLiteral("Incomplete: %1. Figures only of the legs it finished (%2).")
                     .arg(QString::fromStdString(shown_.ended))
                     .arg(shown_.wholeLegs);
    const std::vector<tune::Figures> figures = tune::recordFigures(shown_);
    for (std::size_t i = 0; i < figures.size(); ++i)
        for (const std::string& w : tune::legWarnings(figures[i]))
            lines << QStringLiteral("%1: %2").arg(i == 0 ? QStringLiteral("Out") : QStringLiteral("Back"), QString::fromStdString(w));
    return lines.join(u'\n');
}

void TTuneWindow::PollTimer()
{
    // The test waits while a setup or library dialog is open: no leg starts
    // and nothing is restored under it.
    if (QApplication::activeModalWidget())
        return;
    // The tuner is asked first: while it runs, run_ is idle and its record would only overwrite
    // the tuner's in shown_.
    if (tuner_ && tuner_->running()) {
        pollTuner();
        return;
    }
    const bool going = run_->poll();
    // Taken also on the tick that ends the run, so the last samples are in the picture.
    shown_ = run_->record();
    drawRuns();
    if (going)
        return;
    Poll->stop();
    showFigures();
    // Red for a run that did not complete, for missed samples, and for a warning, told by a second
    // line in the text.
    const bool trouble = !shown_.complete || shown_.info.Missed > 0 || runStatus().count(u'\n') > 0;
    setStatus(runStatus(), trouble);
    updateButtons();
}

void TTuneWindow::StopClick()
{
    if (tuner_ && tuner_->running()) {
        tuner_->cancel();
        Poll->stop();
        fillGains();
        setStatus(QString::fromStdString(tuner_->message()) + QStringLiteral("; the gains are as they were."), true);
        updateButtons();
        return;
    }
    // stop() ends the run at once, without another poll, so the timer can go and the record is
    // final.
    run_->stop();
    Poll->stop();
    shown_ = run_->record();
    drawRuns();
    showFigures();
    setStatus(runStatus(), true);
    updateButtons();
}

void TTuneWindow::ApplyClick()
{
    double gain, integral, limit, derivative, velocity, acceleration = 0, bias = 0;
    ExtraGains extra{};
    const bool hasExtra = readExtra(extra);
    // All fields are converted before the first write, so a slip in the last one leaves the
    // controller untouched. The two extra fields are read only where the library has such gains;
    // otherwise they are empty.
    try {
        gain = textToFloat(GainEdit->text());
        integral = textToFloat(IntGainEdit->text());
        limit = textToFloat(LimitEdit->text());
        derivative = textToFloat(DerivEdit->text());
        velocity = textToFloat(VelGainEdit->text());
        if (hasExtra) {
            acceleration = textToFloat(AccFeedEdit->text());
            bias = textToFloat(BiasEdit->text());
        }
    } catch (const ConversionError& e) {
        setStatus(e.message() + QStringLiteral(": nothing written."), true);
        return;
    }
    const ZqApi& api = state_.api;
    const std::int16_t h = state_.ControllerHandle;
    MotionConfig motion{};
    FilterConfig filter{};
    // Read fresh, so that the rest of the setup goes back with its present values; the old copies
    // serve to undo a write that succeeded before a later one was refused.
    api.ZQGetMotionConfig(h, axis_, &motion);
    api.ZQGetFilterConfig(h, axis_, &filter);
    const MotionConfig oldMotion = motion;
    const FilterConfig oldFilter = filter;
    motion.ProportionalGain = gain;
    filter.IntegralGain = integral;
    filter.IntegrationLimit = limit;
    filter.DerivativeGain = derivative;
    filter.VelocityGain = velocity;
    // All or nothing.
    std::int16_t e = api.ZQSetMotionConfig(h, axis_, &motion);
    // Motion record, filter record, extra gains, in that order, and undone backwards. If the extra
    // gains are refused, the filter record is put back here and the motion record below; if the
    // filter record is refused, only the motion record needs it.
    if (e >= 0) {
        e = api.ZQSetFilterConfig(h, axis_, &filter);
        if (e >= 0 && hasExtra) {
            ExtraGains wanted = extra;
            wanted.AccelerationFeedforward = acceleration;
            wanted.Bias = bias;
            e = state_.trace.ZQX_SetExtraGains(h, axis_, &wanted);
            if (e < 0) {
                FilterConfig back = oldFilter;
                api.ZQSetFilterConfig(h, axis_, &back);
            }
        }
        if (e < 0) {
            MotionConfig back = oldMotion;
            api.ZQSetMotionConfig(h, axis_, &back);
        }
    }
    if (e < 0) {
        setStatus(libraryText(e) + QStringLiteral(": nothing written."), true);
        return;
    }
    // The gains are written by now, even when RunClick goes no further than a warning or a refused
    // start.
    RunClick();
}

void TTuneWindow::RevertClick()
{
    auto it = opened_.find(axis_);
    if (it == opened_.end())
        return;
    const Records& r = it->second;
    // The gains only: other setup edits made since stay.
    MotionConfig motion{};
    FilterConfig filter{};
    const std::int16_t h = state_.ControllerHandle;
    state_.api.ZQGetMotionConfig(h, axis_, &motion);
    state_.api.ZQGetFilterConfig(h, axis_, &filter);
    motion.ProportionalGain = r.motion.ProportionalGain;
    filter.IntegralGain = r.filter.IntegralGain;
    filter.IntegrationLimit = r.filter.IntegrationLimit;
    filter.DerivativeGain = r.filter.DerivativeGain;
    filter.VelocityGain = r.filter.VelocityGain;
    std::int16_t e = state_.api.ZQSetMotionConfig(h, axis_, &motion);
    // Each write is made only if the one before it was accepted; e ends up with the first refusal,
    // and the fields are refilled either way to show what the controller holds.
    if (e >= 0)
        e = state_.api.ZQSetFilterConfig(h, axis_, &filter);
    ExtraGains extra{};
    if (e >= 0 && readExtra(extra)) {
        extra.AccelerationFeedforward = r.extra.AccelerationFeedforward;
        extra.Bias = r.extra.Bias;
        e = state_.trace.ZQX_SetExtraGains(h, axis_, &extra);
    }
    fillGains();
    if (e < 0)
        setStatus(libraryText(e), true);
    else
        setStatus(QStringLiteral("The gains of axis %1 are back as they were when this window opened; the rest of its setup "
                                 "is as it is.")
                      .arg(axis_));
}

void TTuneWindow::ExportClick()
{
    if (shown_.samples.empty())
        return;
    // A path set beforehand skips the dialog; cancelling the dialog gives an empty path and ends
    // the export without a word.
    QString path = exportPath;
    if (path.isEmpty())
        path = QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"), QStringLiteral("axis%1-trace.csv").arg(axis_),
                                            QStringLiteral("CSV files (*.csv)"), nullptr, QFileDialog::DontUseNativeDialog);
    if (path.isEmpty())
        return;
    std::string why;
    // writeCsv takes a plain byte string, so the name is turned into the encoding the file system
    // uses, and back again for display.
    const std::string file = QFile::encodeName(path).toStdString();
    if (tune::writeCsv(file, shown_, why))
        setStatus(QStringLiteral("Written to %1, the figures and gains to %2")
                      .arg(path, QFile::decodeName(QByteArray::fromStdString(tune::sidecarPath(file)))));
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

// Redraws everything from shown_ and previous_; called at every tick of a run, so it has to bear
// an empty record in either.
void TTuneWindow::drawRuns()
{
    setData(command_, shown_.samples, &TraceSample::Command);
    setData(actual_, shown_.samples, &TraceSample::Actual);
    setData(error_, shown_.samples, &TraceSample::FollowingError);
    setData(output_, shown_.samples, &TraceSample::Output);
    QVector<QCPGraphData> marks;
    for (const TraceSample& x : shown_.samples)
        if (x.Saturated)
            marks.push_back(QCPGraphData(x.Time, x.Output));
    saturated_->data()->set(marks, true);
    // The previous run (or the prediction) relative to its start: drawn from where this one starts.
    const double shift = !previous_.samples.empty() && !shown_.samples.empty()
                             ? shown_.samples.front().Command - previous_.samples.front().Command
                             : 0;
    // Only positions are shifted. If this run starts at 5000 and the previous one at 1000, 4000 is
    // added to the latter's command and actual, and the two moves lie on each other. Following
    // error and output are no positions and stay as they are.
    setData(lastCommand_, previous_.samples, &TraceSample::Command, shift);
    setData(lastActual_, previous_.samples, &TraceSample::Actual, shift);
    setData(lastError_, previous_.samples, &TraceSample::FollowingError);
    setData(lastOutput_, previous_.samples, &TraceSample::Output);
    // Fits every axis to its curves, among them the lower time axis, which is why that one is set
    // from the upper again further down.
    Plot->rescaleAxes();
    // The whole planned run stays in view while it is being taken.
    const double planned = run_->running() ? run_->requested() * shown_.info.SamplePeriod : 0;
    // With 4000 samples asked for at 0.5 ms the time axis reaches to 2 s from the first tick on.
    // Outside a run planned is 0 and changes nothing.
    if (Plot->xAxis->range().upper < planned)
        Plot->xAxis->setRangeUpper(planned);
    OutputRect->axis(QCPAxis::atBottom)->setRange(Plot->xAxis->range());
    // The zero of the following error always in view.
    QCPRange fe = Plot->yAxis2->range();
    // A range of 3 to 8 becomes 0 to 8; one that holds zero already stays.
    fe.expand(0.0);
    Plot->yAxis2->setRange(fe);
    OutputRect->axis(QCPAxis::atLeft)->setLabel(shown_.info.OutputKind == TraceCommandedVelocity
                                                    ? QStringLiteral("commanded velocity (counts/s)")
                                                    : QStringLiteral("output (counts/s², red: saturated)"));
    Plot->replot();
}

void TTuneWindow::showFigures()
{
    PreviousHead->setText(predictionShown_ ? QStringLiteral("<i>predicted: out</i>") : QStringLiteral("<i>before: out</i>"));
    const std::vector<tune::Figures> now = tune::recordFigures(shown_), before = tune::recordFigures(previous_);
    for (std::size_t row = 0; row < Figures.size(); ++row) {
        const tune::FigureRow& f = tune::FigureRows[row];
        for (std::size_t column = 0; column < Figures[row].size(); ++column) {
            const std::vector<tune::Figures>& run = column < 2 ? now : before;
            // Column 3, for example, is the second leg of the previous run. A leg the run does not
            // have gives NAN and so a dash.
            const std::size_t leg = column % 2;
            const double value = leg < run.size() ? run[leg].*f.field * f.scale : NAN;
            // A count is whole.
            const bool count = f.field == &tune::Figures::standstillReversals && !std::isnan(value);
            Figures[row][column]->setText(count ? QString::number(value, 'f', 0) : figureText(value));
        }
    }
}

void TTuneWindow::closeEvent(QCloseEvent* event)
{
    // No move goes on behind a closed window, where the Stop button is out of reach.
    if (busy())
        StopClick();
    QWidget::closeEvent(event);
}

void TTuneWindow::AutoTuneClick()
{
    tune::TestSettings test;
    if (!readTest(test))
        return;
    tune::AutoTuneSettings settings;
    settings.axis = test.axis;
    settings.distance = test.distance;
    settings.travelMin = test.travelMin;
    settings.travelMax = test.travelMax;
    settings.band = test.band;
    state_.CycleSign = 0;
    // A prediction belongs to the tuner about to be replaced; left in place, it would pass for an
    // earlier run under the heading "before".
    if (predictionShown_)
        previous_ = tune::RunRecord{};
    predictionShown_ = false;
    // Replaces any earlier tuner, and with it the gains Revert Tune could have brought back.
    tuner_ = std::make_unique<tune::AutoTuner>(lib_, state_.ControllerHandle);
    if (!tuner_->start(settings)) {
        setStatus(QString::fromStdString(tuner_->message()), true);
        updateButtons();
        return;
    }
    setStatus(QStringLiteral("Auto tune: test move 1..."));
    Poll->start();
    updateButtons();
}

void TTuneWindow::pollTuner()
{
    const bool going = tuner_->poll();
    // lastRun() stays the same from tick to tick until another move has ended, so it is compared
    // with shown_ by length and last sample. When shown_ is empty the lengths already differ, and
    // back() is not called on it.
    const tune::RunRecord& last = tuner_->lastRun();
    // Each move's run once it has ended.
    const bool fresh = !last.samples.empty() &&
                       (last.samples.size() != shown_.samples.size() ||
                        std::memcmp(&last.samples.back(), &shown_.samples.back(), sizeof(TraceSample)) != 0);
    if (fresh) {
        // During the verification previous_ holds the prediction and is kept, so that the
        // verifying move is drawn against it.
        if (!predictionShown_ && !shown_.samples.empty())
            previous_ = std::move(shown_);
        shown_ = last;
        drawRuns();
        showFigures();
    }
    if (going) {
        setStatus(tuner_->state() == tune::AutoTuner::State::Verifying
                      ? QStringLiteral("Auto tune: verifying the proposed gains...")
                      : QStringLiteral("Auto tune: test move %1...").arg(tuner_->moves()));
        return;
    }
    Poll->stop();
    // The tuner may have written gains or put old ones back by now.
    fillGains();
    const QString said = QString::fromStdString(tuner_->message());
    switch (tuner_->state()) {
    case tune::AutoTuner::State::Proposed: {
        showPrediction();
        const tune::Identification& id = tuner_->identification();
        const tune::Proposal& p = tuner_->proposal();
        const tune::Gains& g = p.gains;
        // The first arg call fills %1 to %9 with nine texts, the second %10 to %15 with six; a
        // place added to the text needs its value at the same point in this order.
        setStatus(QStringLiteral("%1. Model: inertia %2, viscous %3, Coulomb %4, load %5 (fit R² %6). Proposed: P %7, I %8, "
                                 "limit %9, D %10, velocity %11, acceleration %12, bias %13; phase margin %14°, gain margin "
                                 "%15 dB. Faint: the prediction. Apply Proposal verifies it.")
                      .arg(said, gainText(id.model.inertia), gainText(id.model.viscous), gainText(id.model.coulomb),
                           gainText(id.model.load), QString::number(id.fit, 'f', 4), gainText(g.proportional),
                           gainText(g.integral), gainText(g.integrationLimit))
                      .arg(gainText(g.derivative), gainText(g.velocity), gainText(g.accelerationFeedforward),
                           gainText(g.bias), QString::number(p.worst.phase, 'f', 0), QString::number(p.worst.gain, 'f', 1)));
        break;
    }
    case tune::AutoTuner::State::Verified:
        // Shown again because the band and sample period are now those of the verifying run.
        showPrediction();
        setStatus(said + QStringLiteral(": the verification beside the prediction (faint). Revert Tune brings back the gains "
                                        "from before."));
        break;
    default:
        setStatus(said, true);
        break;
    }
    updateButtons();
}

// The prediction in the previous run's place: drawn faintly, its figures in
// those columns.
void TTuneWindow::showPrediction()
{
    // Only the samples come from the tuner. Band and sample period are those of the run shown, so
    // that recordFigures measures both by the same rule; the count is set to fit the samples.
    previous_ = tune::RunRecord{};
    previous_.samples = tuner_->predicted();
    previous_.band = shown_.band;
    previous_.info.SamplePeriod = shown_.info.SamplePeriod;
    previous_.info.Captured = std::int32_t(previous_.samples.size());
    predictionShown_ = true;
    drawRuns();
    showFigures();
}

void TTuneWindow::ApplyProposalClick()
{
    // apply() writes the gains and begins the verifying move; the timer then carries it on through
    // pollTuner. If it refuses, the fields are read back all the same, since they are to show what
    // the axis has.
    if (!tuner_ || !tuner_->apply()) {
        if (tuner_)
            setStatus(QString::fromStdString(tuner_->message()), true);
        fillGains();
        updateButtons();
        return;
    }
    fillGains();
    setStatus(QStringLiteral("Auto tune: verifying the proposed gains..."));
    Poll->start();
    updateButtons();
}

void TTuneWindow::RevertTuneClick()
{
    if (!tuner_)
        return;
    const bool ok = tuner_->revert();
    fillGains();
    setStatus(QString::fromStdString(tuner_->message()), !ok);
    updateButtons();
}

}  // namespace panel
