/*
 * Builds the main window, polls the selected axis ten times a second, and turns button and menu
 * clicks into motion library calls. The handlers and the display tick meet in the shared
 * PanelState: its selected axis says where a command goes, and its CycleSign says whether the tick
 * must send another leg of a back-and-forth move. Clicks run inside runHandler(), so a distance
 * that is not a number abandons the command and is reported; the tick has its own, quieter
 * reporting. The constructor builds the controls and the menu first, then opens the controller.
 */
#include "quorbin.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "about.h"
#include "form_style.h"
#include "handler_guard.h"
#include "lamp.h"
#include "pictures.h"
#include "readout.h"
#include "servo.h"
#include "stepper.h"
#include "tune_window.h"
#include "window_message.h"
#include "zq_codes.h"

namespace panel {

namespace {

// Leaves the label alone when the text is the same, as the display tick comes here for each
// readout every 100 ms.
void setTextIfChanged(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

void setEnabledIfChanged(QWidget* widget, bool enabled)
{
    if (widget->isEnabled() != enabled)
        widget->setEnabled(enabled);
}

Readout* makeReadout(QWidget* parent, const char* name, int left, int top)
{
    auto* readout = new Readout(QStringLiteral("0"), parent);
    readout->setObjectName(QString::fromLatin1(name));
    readout->setGeometry(left, top, 105, 25);
    readout->setAlignment(Qt::AlignRight | Qt::AlignTop);
    readout->setFont(formFont(QStringLiteral("Arial"), 19));
    // A label does not fill its background by default, so without this the black Window colour set
    // below would not show.
    readout->setAutoFillBackground(true);
    QPalette palette = readout->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, Lime);
    readout->setPalette(palette);
    return readout;
}

QGroupBox* makeGroup(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* group = new QGroupBox(parent);
    group->setObjectName(QString::fromLatin1(name));
    group->setGeometry(geometry);
    return group;
}

QFrame* makeBevel(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* bevel = new QFrame(parent);
    bevel->setObjectName(QString::fromLatin1(name));
    bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    bevel->setGeometry(geometry);
    return bevel;
}

// A lamp at x 51 with its right-aligned caption to its left.
Lamp* makeLamp(QWidget* group, const char* name, const char* labelName, const char* caption, int top)
{
    auto* label = new QLabel(QString::fromLatin1(caption), group);
    label->setObjectName(QString::fromLatin1(labelName));
    label->setFont(formFont(QStringLiteral("Arial"), 13));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The 16-pixel caption starts 3 pixels above the 10-pixel lamp so that their centres meet: for
    // top 24 both lie at y 29.
    label->setGeometry(4, top - 3, 42, 16);
    return new Lamp(group, name, 51, top);
}

QPushButton* makeButton(QWidget* parent, const char* name, const char* caption, int left, int top)
{
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFont(formFont(QStringLiteral("Arial"), 13));
    button->setGeometry(left, top, 73, 25);
    button->setAutoDefault(false);
    return button;
}

QRadioButton* makeRadio(QWidget* parent, const char* name, const char* caption, int left, int top)
{
    auto* radio = new QRadioButton(QString::fromLatin1(caption), parent);
    radio->setObjectName(QString::fromLatin1(name));
    radio->setFont(formFont(QStringLiteral("Arial"), 13));
    radio->adjustSize();
    radio->move(left, top);
    return radio;
}

QLabel* makeRightLabel(QWidget* parent, const char* name, const char* caption, int left, int top, int pixelSize)
{
    QLabel* label = placeLabel(parent, name, QString::fromLatin1(caption), left, top, formFont(QStringLiteral("Arial"), pixelSize));
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    return label;
}

}  // namespace

// The window flags leave out the maximise button because the form has one size. openUrl is held as
// a member, so the browser call can be replaced from outside the click handler.
TMain::TMain(PanelState& state)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      openUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      state_(state)
{
    setObjectName(QStringLiteral("Main"));
    setWindowTitle(QStringLiteral("ZQAPI Ostrel Demo"));
    setWindowIcon(programIcon());
    setFont(formFont(QStringLiteral("System"), 13));
    buildForm();
    buildMenu();
    // Ties the window to its size hint, which comes from the fixed client area and the menu bar,
    // so the user cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    OnButton->setFocus();

    // Comes last because it fills AxisList, starts Display and updates Tune, which the two build
    // methods create. A refusal does not throw: the object is complete, and the caller must ask
    // refused() before showing it.
    FormCreate();
}

TMain::~TMain()
{
    // Its test ends before the controller closes.
    tuneWindow_.reset();
    FormDestroy();
}

// The dialogs stay owned by the caller. Until this runs the pointers may not be used, which is why
// ConfigClick() and AboutClick() test them first.
void TMain::setForms(TAboutBox* about, TServoDialog* servo, TStepperDialog* stepper)
{
    aboutBox_ = about;
    servoDialog_ = servo;
    stepperDialog_ = stepper;
}

// Wraps the member function in runHandler(), so a ConversionError thrown by a handler such as
// MovePlusButtonClick() is caught before it reaches Qt's event loop, which does not support
// exceptions passing through it.
template <typename Handler>
void TMain::onClick(QPushButton* button, Handler handler)
{
    connect(button, &QPushButton::clicked, this, [this, handler] { runHandler([this, handler] { (this->*handler)(); }); });
}

// The same wrapping for menu actions; connect new items through this and not directly.
template <typename Handler>
void TMain::onTrigger(QAction* action, Handler handler)
{
    connect(action, &QAction::triggered, this, [this, handler] { runHandler([this, handler] { (this->*handler)(); }); });
}

void TMain::buildForm()
{
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Client"));
    // The controls sit at absolute coordinates, so the area must be large enough for them and
    // cannot shrink or grow.
    client->setFixedSize(409, 285);
    setCentralWidget(client);

    // Bevels first: they lie behind the controls they frame.
    MovePanel = makeBevel(client, "MovePanel", QRect(8, 156, 233, 65));
    AxisPanel = makeBevel(client, "AxisPanel", QRect(8, 228, 233, 49));

    GroupBox1 = makeGroup(client, "GroupBox1", QRect(8, 4, 233, 145));
    const QFont captionFont = formFont(QStringLiteral("Arial"), 15);
    placeLabel(GroupBox1, "Label5", QStringLiteral("Actual Position"), 16, 20, captionFont);
    placeLabel(GroupBox1, "Label6", QStringLiteral("Optimal Position"), 8, 52, captionFont);
    placeLabel(GroupBox1, "Label7", QStringLiteral("Target Position"), 16, 84, captionFont);
    placeLabel(GroupBox1, "Label8", QStringLiteral("Following Error"), 16, 116, captionFont);
    ActualPos = makeReadout(GroupBox1, "ActualPos", 120, 16);
    OptimalPos = makeReadout(GroupBox1, "OptimalPos", 120, 48);
    TargetPos = makeReadout(GroupBox1, "TargetPos", 120, 80);
    FollowError = makeReadout(GroupBox1, "FollowError", 120, 112);

    GroupBox2 = makeGroup(client, "GroupBox2", QRect(248, 4, 73, 145));
    OnLed = makeLamp(GroupBox2, "OnLed", "Label1", "On", 24);
    TrajLed = makeLamp(GroupBox2, "TrajLed", "Label2", "Traj", 48);
    DirLed = makeLamp(GroupBox2, "DirLed", "Label3", "Dir -", 72);
    HomeLed = makeLamp(GroupBox2, "HomeLed", "Label4", "Home", 96);
    IndexLed = makeLamp(GroupBox2, "IndexLed", "Label10", "Index", 120);

    GroupBox3 = makeGroup(client, "GroupBox3", QRect(328, 4, 73, 145));
    ErrorLed = makeLamp(GroupBox3, "ErrorLed", "Label11", "Error", 24);
    PLimLed = makeLamp(GroupBox3, "PLimLed", "Label12", "Lim +", 48);
    MLimLed = makeLamp(GroupBox3, "MLimLed", "Label13", "Lim -", 72);
    AmpLed = makeLamp(GroupBox3, "AmpLed", "Label14", "Amp", 96);
    PhaseLed = makeLamp(GroupBox3, "PhaseLed", "Label15", "Phase", 120);

    OnButton = makeButton(client, "OnButton", "O&n", 248, 156);
    OffButton = makeButton(client, "OffButton", "O&ff", 328, 156);
    MovePlusButton = makeButton(client, "MovePlusButton", "&Move +", 248, 188);
    MoveMinButton = makeButton(client, "MoveMinButton", "Mo&ve -", 328, 188);
    StopButton = makeButton(client, "StopButton", "Sto&p", 248, 220);
    AbortButton = makeButton(client, "AbortButton", "&Abort", 328, 220);
    HomeButton = makeButton(client, "HomeButton", "&Home", 248, 252);
    ZeroButton = makeButton(client, "ZeroButton", "&Zero", 328, 252);

    makeRightLabel(client, "Label9", "Distance", 59, 168, 16);
    Distance = new QLineEdit(QStringLiteral("0"), client);
    Distance->setObjectName(QStringLiteral("Distance"));
    Distance->setGeometry(128, 164, 105, 26);
    Distance->setFont(formFont(QStringLiteral("Arial"), 16));
    QPalette white = Distance->palette();
    white.setColor(QPalette::Base, Qt::white);
    Distance->setPalette(white);

    AbsRadio = makeRadio(client, "AbsRadio", "Absolute", 20, 196);
    RelRadio = makeRadio(client, "RelRadio", "Relative", 100, 196);
    CycRadio = makeRadio(client, "CycRadio", "Cycle", 176, 196);
    // The group is exclusive by default, so checking one mode clears the others. The move handlers
    // rely on this: neither Absolute nor Cycle checked means a relative move.
    auto* moveMode = new QButtonGroup(this);
    moveMode->addButton(AbsRadio);
    moveMode->addButton(RelRadio);
    moveMode->addButton(CycRadio);
    RelRadio->setChecked(true);

    makeRightLabel(client, "Label16", "Axis Number", 31, 244, 16);
    AxisList = new QComboBox(client);
    AxisList->setObjectName(QStringLiteral("AxisList"));
    AxisList->setGeometry(128, 240, 105, 24);
    AxisList->setFont(formFont(QStringLiteral("Arial"), 13));
    AxisList->setEditable(false);
    // activated() reports choices made by the user, even when the same axis is picked again; that
    // too ends a running cycle through AxisListChange().
    connect(AxisList, &QComboBox::activated, this, [this] { runHandler([this] { AxisListChange(); }); });

    Display = new QTimer(this);
    Display->setObjectName(QStringLiteral("Display"));
    // The timer is set up but not started here; FormCreate() starts it once the controller is open
    // and has an axis.
    Display->setInterval(100);
    // Not wrapped in runHandler(), because DisplayTimerTick() catches the conversion error itself
    // to keep ten ticks a second from each opening a report.
    connect(Display, &QTimer::timeout, this, [this] { DisplayTimerTick(); });

    onClick(OnButton, &TMain::OnButtonClick);
    onClick(OffButton, &TMain::OffButtonClick);
    onClick(MovePlusButton, &TMain::MovePlusButtonClick);
    onClick(MoveMinButton, &TMain::MoveMinButtonClick);
    onClick(StopButton, &TMain::StopButtonClick);
    onClick(AbortButton, &TMain::AbortButtonClick);
    onClick(HomeButton, &TMain::HomeButtonClick);
    onClick(ZeroButton, &TMain::ZeroButtonClick);
}

void TMain::buildMenu()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    // The action is passed as a reference to a pointer so that the helper can store the new
    // QAction in the member.
    auto item = [this](QMenu* menu, QAction*& action, const char* name, const char* caption) {
        action = menu->addAction(QString::fromLatin1(caption));
        action->setObjectName(QString::fromLatin1(name));
    };
    auto separator = [](QMenu* menu, QAction*& action, const char* name) {
        action = menu->addSeparator();
        action->setObjectName(QString::fromLatin1(name));
    };

    Setup = bar->addMenu(QStringLiteral("&Setup"));
    Setup->setObjectName(QStringLiteral("Setup"));
    item(Setup, Config, "Config", "&Configure Axis...");
    item(Setup, Tune, "Tune", "&Tune Axis...");
    // Menus hide tool tips by default; this lets the operator read why Tune is disabled.
    Setup->setToolTipsVisible(true);
    item(Setup, ResetController, "ResetController", "&Reset Controller");
    separator(Setup, N1, "N1");
    item(Setup, ConfigureAxis, "ConfigureAxis", "ZQDLG Configure Axis...");
    item(Setup, ControllerInfo, "ControllerInfo", "ZQDLG Controller Info...");
    item(Setup, Scaling, "Scaling", "ZQDLG Scaling...");
    separator(Setup, N2, "N2");
    item(Setup, Exit, "Exit", "E&xit");

    Help = bar->addMenu(QStringLiteral("&Help"));
    Help->setObjectName(QStringLiteral("Help"));
    item(Help, VisitZentrik, "VisitZentrik", "Visit Zentrik on the &Web...");
    item(Help, About, "About", "A&bout...");

    onTrigger(Config, &TMain::ConfigClick);
    onTrigger(Tune, &TMain::TuneClick);
    // The configuration has not been read at this point, so FormCreate() calls this again once the
    // module types are known.
    updateTuneItem();
    onTrigger(ResetController, &TMain::ResetControllerClick);
    onTrigger(ConfigureAxis, &TMain::ConfigureAxisClick);
    onTrigger(ControllerInfo, &TMain::ControllerInfoClick);
    onTrigger(Scaling, &TMain::ScalingClick);
    onTrigger(Exit, &TMain::ExitClick);
    onTrigger(VisitZentrik, &TMain::VisitZentrikClick);
    onTrigger(About, &TMain::AboutClick);
}

// ---- start-up and shutdown

void TMain::FormCreate()
{
    // The order matters: the handle from ZQOpen is needed to read the configuration, and the
    // configuration gives the axis count. Each refusal returns before the timer starts, so a
    // refused form does not poll.
    const ZqApi& api = state_.api;
    state_.ControllerHandle = api.ZQOpen(0, zq::OpenMode, "");
    if (state_.ControllerHandle < 0) {
        showErrorNotice(QStringLiteral("Error opening motion controller at ID #0"));
        refused_ = true;
        // The negative handle doubles as the error code: an open that gives -3 makes the program's
        // status -3, subject to processExitStatus().
        exitStatus_ = state_.ControllerHandle;
        return;
    }

    state_.dlg.ZQDLG_Initialize();
    api.ZQGetConfiguration(state_.ControllerHandle, &state_.Configuration);

    if (state_.Configuration.AxisCount < 1) {
        showErrorNotice(QStringLiteral("This application requires at least one installed motor module"));
        refused_ = true;
        // A controller without axes ends the program with status 0, unlike a failed open. The
        // handle is valid here and is closed by the destructor.
        exitStatus_ = 0;
        return;
    }

    // Row and axis number differ by one: row 0 is axis 1. Axes above 16 are listed too, but
    // selectedModuleType() gives -1 for them.
    for (int axis = 1; axis <= state_.Configuration.AxisCount; ++axis) {
        AxisList->addItem(QString::number(axis));
        AxisList->setItemData(axis - 1, QSize(0, 16), Qt::SizeHintRole);
    }
    AxisList->setCurrentIndex(0);  // activated() is not emitted for this

    state_.SelectedAxis = 1;
    state_.CycleSign = 0;
    Display->start();
    setWindowTitle(QStringLiteral("ZQAPI 32-bit Ostrel Example"));
    updateTuneItem();
}

void TMain::FormDestroy() { state_.api.ZQClose(state_.ControllerHandle); }

void TMain::AxisListChange()
{
    // The row counts from 0 and the library's axes from 1, so row 2 selects axis 3.
    state_.SelectedAxis = static_cast<std::uint16_t>(AxisList->currentIndex() + 1);
    // The sign belongs to the axis just left; if kept, the next tick could send its next leg to
    // the new axis. No stop is sent, so a leg already under way on the old axis is not halted
    // here.
    state_.CycleSign = 0;
    updateTuneItem();
    if (tuneWindow_ && tuneWindow_->isVisible())
        tuneWindow_->followAxis();
}

void TMain::updateTuneItem()
{
    // An empty reason means tuning is possible. Otherwise the text both disables the item and
    // becomes its tool tip; a library without capture is named first, since it rules out every
    // axis.
    QString why;
    if (!state_.trace.available())
        why = QStringLiteral("The motion library offers no trace capture: no tuning");
    else if (zq::isStepperSetupModule(state_.selectedModuleType()))
        why = QStringLiteral("Axis %1 carries a stepper: it has no servo loop to tune").arg(state_.SelectedAxis);
    Tune->setEnabled(why.isEmpty());
    Tune->setToolTip(why.isEmpty() ? QStringLiteral("Trace a test move of this axis and tune its gains") : why);
}

// ---- the live display

void TMain::DisplayTimer()
{
    // One tick reads the four positions, then the status, sets lamps and buttons from it, and last
    // sends the next cycle leg if one is due. The leg comes at the end because its distance may
    // fail to convert and throw; by then the display is up to date.
    const ZqApi& api = state_.api;
    const std::int16_t h = state_.ControllerHandle;
    const std::int16_t axis = state_.axis();

    struct Reading {
        std::int16_t(ZQ_CALL* read)(std::int16_t, std::int16_t, double*);
        Readout* label;
    };
    // The four calls share one signature, so a table of function pointers pairs each with its
    // readout.
    for (const Reading& r : {Reading{api.ZQGetPositionEx, ActualPos}, Reading{api.ZQGetOptimalEx, OptimalPos},
                             Reading{api.ZQGetTargetEx, TargetPos}, Reading{api.ZQGetFollowingError, FollowError}}) {
        // Set afresh for each reading, so a call that writes nothing shows 0 and not the previous
        // readout's value.
        double value = 0.0;
        r.read(h, axis, &value);
        setTextIfChanged(r.label, formatWhole(value));
    }

    // Read once and decoded many times, so the status lamps and the buttons of one tick agree with
    // each other.
    const std::uint32_t status = api.ZQGetStatus(h, axis);
    struct StatusLamp {
        Lamp* lamp;
        zq::Selector selector;
        QColor lit;
    };
    // A lamp lights when the decoded answer is exactly 1; any other answer turns it grey.
    for (const StatusLamp& l : {StatusLamp{OnLed, zq::SelAxisOn, Lime}, StatusLamp{TrajLed, zq::SelTrajectoryComplete, Lime},
                                StatusLamp{DirLed, zq::SelNegativeDirection, Yellow}, StatusLamp{HomeLed, zq::SelHome, Yellow},
                                StatusLamp{IndexLed, zq::SelIndex, Yellow}, StatusLamp{ErrorLed, zq::SelAxisError, Red},
                                StatusLamp{PLimLed, zq::SelPositiveLimit, Red}, StatusLamp{MLimLed, zq::SelNegativeLimit, Red},
                                StatusLamp{AmpLed, zq::SelAmplifier, Red}})
        l.lamp->setColor(api.ZQDecodeStatus(h, status, l.selector) == 1 ? l.lit : Grey);

    // The phase has a call of its own and is not decoded from the status word.
    std::int16_t phase = 0;
    api.ZQGetServoOutputPhase(h, axis, &phase);
    PhaseLed->setColor(phase == 1 ? Red : Grey);

    const bool on = api.ZQDecodeStatus(h, status, zq::SelAxisOn) == 1;
    const bool error = api.ZQDecodeStatus(h, status, zq::SelAxisError) == 1;
    // Off needs just an enabled axis, so an axis in error can still be switched off. The five
    // buttons below also need it free of error. On and Zero are not touched here and stay
    // available.
    setEnabledIfChanged(OffButton, on);
    for (QPushButton* button : {MoveMinButton, MovePlusButton, HomeButton, StopButton, AbortButton})
        setEnabledIfChanged(button, on && !error);

    if (!on)
        state_.CycleSign = 0;

    // For example, Move + in Cycle mode with 500 sends +500 and sets the sign to -1. The first
    // tick that finds the axis stopped sends -500 and flips the sign to 1, and the next leg is
    // +500 again.
    if (state_.CycleSign != 0 && api.ZQIsStopped(h, axis, zq::IsStoppedArgument) != 0) {
        // Read anew for each leg, so an edit made during a cycle counts from the next leg on. A
        // bad text throws before the move and before the sign flips, so the same leg is still due
        // at the next tick.
        const double d = textToFloat(Distance->text());
        api.ZQMoveRelative(h, axis, d * state_.CycleSign);
        state_.CycleSign = -state_.CycleSign;
        // Tells DisplayTimerTick() that the distance was good, so it can forget the text it last
        // reported.
        legCommanded_ = true;
    }
}

void TMain::DisplayTimerTick()
{
    try {
        DisplayTimer();
    } catch (const ConversionError& error) {
        // A leg that fails while a report is open or due is tried again at a
        // later tick instead of stacking a second report on the first. Once
        // dismissed, the same text is not reported again, or the operator
        // would never get to correct it between two ticks.
        if (legReportPending_ || conversionReportOpen() || Distance->text() == reportedLegText_)
            return;
        legReportPending_ = true;
        // If "abc" is typed during a cycle, the first failing tick stores and reports it, and
        // later ticks stay quiet while it remains. Changing it to "1x" brings one new report after
        // the first is dismissed; "10" sends the leg.
        reportedLegText_ = Distance->text();
        // Queued so that the tick returns first; a modal box opened right here would hold the tick
        // until it was dismissed. The lambda keeps its own copy of the error, and Qt drops the
        // call if the form is destroyed before it runs.
        QMetaObject::invokeMethod(
            this,
            [this, error] {
                showConversionReport(error);
                legReportPending_ = false;
            },
            Qt::QueuedConnection);
        return;
    }
    // Once a leg has gone out or the cycle has ended, the remembered text is dropped, so the same
    // mistake is reported again if it is made later.
    if (state_.CycleSign == 0 || legCommanded_)
        reportedLegText_.reset();
    legCommanded_ = false;
}

// ---- commands

void TMain::OnButtonClick()
{
    state_.api.ZQEnableAxis(state_.ControllerHandle, state_.axis(), 1);
    // Without this, a sign left from before could start a leg by itself once the axis is on and
    // stopped.
    state_.CycleSign = 0;
}

void TMain::OffButtonClick()
{
    state_.api.ZQEnableAxis(state_.ControllerHandle, state_.axis(), 0);
    state_.CycleSign = 0;
}

void TMain::MovePlusButtonClick()
{
    // Converted before any library call, so a bad distance sends no move and leaves CycleSign as
    // it was.
    const double d = textToFloat(Distance->text());
    if (AbsRadio->isChecked()) {
        // In Absolute mode the field is a position: with 250, Move + goes to 250 and Move - to
        // -250, wherever the axis stands.
        state_.api.ZQMoveAbsolute(state_.ControllerHandle, state_.axis(), d);
        return;
    }
    state_.api.ZQMoveRelative(state_.ControllerHandle, state_.axis(), d);
    // The sign is that of the next leg, not of the one just sent: the plus leg is on its way, so
    // minus follows.
    if (CycRadio->isChecked())
        state_.CycleSign = -1;
}

void TMain::MoveMinButtonClick()
{
    const double d = textToFloat(Distance->text());
    if (AbsRadio->isChecked()) {
        state_.api.ZQMoveAbsolute(state_.ControllerHandle, state_.axis(), -d);
        return;
    }
    state_.api.ZQMoveRelative(state_.ControllerHandle, state_.axis(), -d);
    // The mirror of Move +: the minus leg has been sent, so the next is plus.
    if (CycRadio->isChecked())
        state_.CycleSign = 1;
}

void TMain::HomeButtonClick()
{
    state_.api.ZQGoHome(state_.ControllerHandle, state_.axis());
    // A cycle left running would send its next leg as soon as homing brought the axis to rest.
    state_.CycleSign = 0;
}

void TMain::StopButtonClick()
{
    state_.api.ZQStop(state_.ControllerHandle, state_.axis());
    // An axis at rest is what DisplayTimer() waits for, so without this a stop would simply
    // trigger the next leg.
    state_.CycleSign = 0;
}

void TMain::AbortButtonClick()
{
    state_.api.ZQAbort(state_.ControllerHandle, state_.axis());
    // Ends the cycle for the same reason as a stop.
    state_.CycleSign = 0;
}

void TMain::ZeroButtonClick()
{
    state_.api.ZQSetPosition(state_.ControllerHandle, state_.axis(), 0.0);
    // Ends the alternation, but a leg already under way gets no stop command from here.
    state_.CycleSign = 0;
}

// ---- menu

void TMain::ConfigClick()
{
    // Polling pauses while the dialog is open, so the tick neither reads the axis nor commands it
    // meanwhile. The cycle is cleared as well, or it would go on when the timer restarts.
    Display->stop();
    state_.CycleSign = 0;
    const std::int16_t type = state_.selectedModuleType();
    // The module type picks the dialog. A type in neither set, such as the -1 of an axis above 16,
    // opens nothing, and the timer is simply started again.
    if (zq::isServoSetupModule(type)) {
        if (servoDialog_)
            servoDialog_->exec();
    } else if (zq::isStepperSetupModule(type)) {
        if (stepperDialog_)
            stepperDialog_->exec();
    }
    Display->start();
}

// The window is made on first use and then kept for later calls; the destructor releases it before
// the controller closes. The display timer is left running here, unlike in the configuration
// handlers.
void TMain::TuneClick()
{
    if (!tuneWindow_)
        tuneWindow_ = std::make_unique<TTuneWindow>(state_);
    tuneWindow_->open();
}

void TMain::ResetControllerClick()
{
    state_.api.ZQReset(state_.ControllerHandle, zq::ResetArgument);
    // Keeps the tick from sending another leg to a controller that has just been reset.
    state_.CycleSign = 0;
}

void TMain::ConfigureAxisClick()
{
    // Cleared before the timer stops, so no leg of the old cycle is due when polling starts again.
    state_.CycleSign = 0;
    Display->stop();
    state_.dlg.ZQDLG_ConfigureAxis(zq::windowHandle(this), state_.ControllerHandle, state_.axis(),
                                   zq::PanelConfigureAxisOptions, "");
    Display->start();
}

void TMain::ControllerInfoClick()
{
    // Unlike the other two ZQDLG items this one keeps CycleSign: no new leg is sent during the
    // call, and a running cycle goes on afterwards.
    Display->stop();
    state_.dlg.ZQDLG_ControllerInfo(zq::windowHandle(this), state_.ControllerHandle, 0, "");
    Display->start();
}

void TMain::ScalingClick()
{
    Display->stop();
    state_.CycleSign = 0;
    state_.dlg.ZQDLG_Scaling(zq::windowHandle(this), state_.ControllerHandle, state_.axis(), 0, "");
    Display->start();
}

// Takes the same path as the window's close button; runPanel() has set the application to quit
// when its last window closes.
void TMain::ExitClick() { close(); }

void TMain::VisitZentrikClick()
{
    // A false result means that the page could not be handed to a browser, and the operator is
    // told so.
    if (!openUrl(QUrl(QStringLiteral(ZQ_WEB_PAGE))))
        showErrorNotice(QStringLiteral("Error: No Web Browser is configured as the default browser"));
}

void TMain::AboutClick()
{
    if (aboutBox_)
        aboutBox_->exec();
}

}  // namespace panel
