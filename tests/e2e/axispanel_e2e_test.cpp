// The panel as a user meets it: a real process on a real X server, driven by
// mouse clicks and key presses.
#include <gtest/gtest.h>

#include <optional>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "library_loader.h"
#include "x_session.h"

using e2e::waitUntil;

namespace {

const QString MainCaption = QStringLiteral("ZQAPI 32-bit Ostrel Example");

QString binDirectory() { return QString::fromLocal8Bit(qgetenv("ZQ_TEST_BIN")); }

bool isLime(QRgb c) { return qRed(c) < 40 && qGreen(c) > 215 && qBlue(c) < 40; }

class PanelOnScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.ok()) << "Xvfb did not start";
        env = x.environment();
        env.remove(QStringLiteral("ZQSIM_CONFIG"));
    }

    // Screen position of a point of the form's client area, below the menu.
    QPoint at(int cx, int cy) const { return form.topLeft() + QPoint(cx, cy + menuHeight); }

    // The panel started, axis 1 switched on and its Tune window open; the
    // plot fills the window's left side.
    void openTune(e2e::Program& panel)
    {
        panel.start(binDirectory() + "/axispanel", env);
        main = x.waitForWindow(MainCaption);
        ASSERT_TRUE(main) << "the main window did not appear";
        form = x.geometry(*main);
        menuHeight = form.height() - 285;
        x.click(at(248 + 36, 156 + 12));  // OnButton
        x.focus(*main);
        x.keys(QStringLiteral("alt+s t"));
        tuneWindow = x.waitForWindow(QStringLiteral("Tune Axis 1"));
        ASSERT_TRUE(tuneWindow) << "the Tune window did not open";
        const QRect area = x.geometry(*tuneWindow);
        tunePlot = QRect(area.topLeft() + QPoint(60, 20), QSize(area.width() / 3, area.height() - 80));
    }

    // Export CSV... of the Tune window, typed into its file dialog.
    QString exportTo(const QString& tune, const QString& path)
    {
        const QStringList before = x.visibleWindows();
        x.focus(tune);
        x.keys(QStringLiteral("alt+e"));
        auto dialog = x.waitForNewWindow(before, 5000);
        EXPECT_TRUE(dialog) << "no file dialog";
        if (!dialog)
            return QString();
        x.focus(*dialog);
        x.keys(QStringLiteral("ctrl+a"));
        x.type(path);
        x.keys(QStringLiteral("Return"));
        EXPECT_TRUE(waitUntil([&] { return QFile::exists(path); }, 5000)) << "nothing written to " << path.toStdString();
        return path;
    }

    e2e::XSession x;
    QProcessEnvironment env;
    QRect form;
    int menuHeight = 0;
    std::optional<QString> main, tuneWindow;  // openTune()'s
    QRect tunePlot;
};

TEST_F(PanelOnScreen, SwitchOnMoveAndExitByTheMenu)
{
    e2e::Program panel(x);
    panel.start(binDirectory() + "/axispanel", env);
    auto window = x.waitForWindow(MainCaption);
    ASSERT_TRUE(window) << "the main window did not appear";
    form = x.geometry(*window);
    ASSERT_EQ(form.width(), 409);
    menuHeight = form.height() - 285;
    ASSERT_GT(menuHeight, 0);

    const QPoint onLamp = at(248 + 51 + 5, 4 + 24 + 5);
    EXPECT_FALSE(isLime(x.screenshot().pixel(onLamp)));
    x.click(at(248 + 36, 156 + 12));  // OnButton
    EXPECT_TRUE(waitUntil([&] { return isLime(x.screenshot().pixel(onLamp)); }, 5000)) << "the On lamp did not turn lime";

    const QRect actual(at(8 + 120, 4 + 16), QSize(105, 25));
    QImage before = x.screenshot().copy(actual);
    x.click(at(128 + 52, 164 + 13));  // Distance
    x.focus(*window);
    x.keys(QStringLiteral("ctrl+a"));
    x.type(QStringLiteral("1000"));
    x.click(at(248 + 36, 188 + 12));  // MovePlusButton
    EXPECT_TRUE(waitUntil([&] { return x.screenshot().copy(actual) != before; }, 5000))
        << "the actual position readout did not change";

    x.focus(*window);
    x.keys(QStringLiteral("alt+s x"));
    EXPECT_EQ(panel.waitForExit(), 0);
}

// The gain a run was taken with, as its CSV records it.
// A quantity of the run's figures and gains, from the table beside the CSV.
QString sidecarValue(const QString& csvPath, const char* quantity)
{
    QString side = csvPath;
    side.replace(QStringLiteral(".csv"), QStringLiteral(".figures.csv"));
    QFile file(side);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray prefix = QByteArray(quantity) + ",,";
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(prefix))
            return QString::fromLatin1(line.mid(prefix.size()));
    return {};
}

QString gainInCsv(const QString& path) { return sidecarValue(path, "proportional_gain"); }

// The samples' columns, and whether any sample was at the output's limit.
struct CsvSignals {
    QByteArray header;
    bool outputMoves = false;
};

CsvSignals csvSignals(const QString& path)
{
    CsvSignals c;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return c;
    const QList<QByteArray> lines = file.readAll().split('\n');
    c.header = lines.value(0);
    for (qsizetype k = 1; k < lines.size(); ++k) {
        const QList<QByteArray> f = lines[k].split(',');
        if (f.size() == 9 && f[4].toDouble() != 0)
            c.outputMoves = true;
    }
    return c;
}

TEST_F(PanelOnScreen, TuneRunsChangesAGainAppliesRevertsAndExports)
{
    e2e::Program panel(x);
    ASSERT_NO_FATAL_FAILURE(openTune(panel));
    const auto& window = main;
    const auto& tune = tuneWindow;
    const QRect plot = tunePlot;
    const QImage empty = x.screenshot().copy(plot);

    QTemporaryDir dir;
    auto exportTo = [&](const QString& name) { return PanelOnScreen::exportTo(*tune, dir.filePath(name)); };

    x.focus(*tune);
    x.keys(QStringLiteral("alt+r"));
    EXPECT_TRUE(waitUntil([&] { return x.screenshot().copy(plot) != empty; }, 5000)) << "no trace drawn";
    QThread::msleep(3500);  // the run takes 2.2 s
    const QImage first = x.screenshot().copy(plot);
    const QString firstCsv = exportTo(QStringLiteral("first.csv"));
    EXPECT_EQ(gainInCsv(firstCsv), QStringLiteral("40"));
    EXPECT_EQ(sidecarValue(firstCsv, "complete"), QStringLiteral("1"));
    const CsvSignals sig = csvSignals(firstCsv);
    EXPECT_TRUE(sig.header.contains("actual_velocity_counts_per_s,saturated")) << sig.header.toStdString();
    EXPECT_TRUE(sig.outputMoves);

    // Half the gain, applied: the test runs again with it.
    x.focus(*tune);
    x.keys(QStringLiteral("alt+g"));
    x.keys(QStringLiteral("ctrl+a"));
    x.type(QStringLiteral("20"));
    x.keys(QStringLiteral("alt+a"));
    EXPECT_TRUE(waitUntil([&] { return x.screenshot().copy(plot) != first; }, 5000)) << "Apply ran no test";
    QThread::msleep(3500);
    EXPECT_EQ(gainInCsv(exportTo(QStringLiteral("half.csv"))), QStringLiteral("20"));

    // The acceleration feedforward, five fields below the first gain.
    x.focus(*tune);
    x.keys(QStringLiteral("alt+g Tab Tab Tab Tab Tab ctrl+a"));
    x.type(QStringLiteral("1"));
    x.keys(QStringLiteral("alt+a"));
    QThread::msleep(3500);
    const QString fed = exportTo(QStringLiteral("fed.csv"));
    EXPECT_EQ(sidecarValue(fed, "acceleration_feedforward"), QStringLiteral("1"));

    // Revert, and a run with the records as they were.
    x.focus(*tune);
    x.keys(QStringLiteral("alt+v"));
    x.keys(QStringLiteral("alt+r"));
    QThread::msleep(3500);
    const QString reverted = exportTo(QStringLiteral("reverted.csv"));
    EXPECT_EQ(gainInCsv(reverted), QStringLiteral("40"));
    EXPECT_EQ(sidecarValue(reverted, "acceleration_feedforward"), QStringLiteral("0"));

    x.focus(*window);
    x.keys(QStringLiteral("alt+s x"));
    EXPECT_EQ(panel.waitForExit(), 0);
}

// The gains a run was taken with, as the CSV's sidecar records them.
QStringList gainsInSidecar(const QString& csv)
{
    QFile file(QString(csv).replace(QStringLiteral(".csv"), QStringLiteral(".figures.csv")));
    QStringList gains;
    if (!file.open(QIODevice::ReadOnly))
        return gains;
    for (const QByteArray& line : file.readAll().split('\n'))
        for (const char* name : {"proportional_gain,", "integral_gain,", "integration_limit,", "derivative_gain,",
                                 "velocity_gain,", "acceleration_feedforward,", "bias,"})
            if (line.startsWith(name))
                gains << QString::fromLatin1(line);
    return gains;
}

TEST_F(PanelOnScreen, AutoTuneProposesWithItsPredictionAppliesVerifiesAndReverts)
{
    e2e::Program panel(x);
    ASSERT_NO_FATAL_FAILURE(openTune(panel));
    const auto& window = main;
    const auto& tune = tuneWindow;
    const QRect plot = tunePlot;

    QTemporaryDir dir;
    auto exportTo = [&](const QString& name) { return PanelOnScreen::exportTo(*tune, dir.filePath(name)); };
    // Waits until the plot stands still for stillMs (a move or the tuner
    // ended; between the tuner's moves it pauses, longer on a busy machine).
    auto settled = [&](int timeoutMs, int stillMs = 1000) {
        QImage last = x.screenshot().copy(plot);
        int still = 0;
        return waitUntil(
            [&] {
                QThread::msleep(250);
                const QImage now = x.screenshot().copy(plot);
                still = now == last ? still + 1 : 0;
                last = now;
                return still >= stillMs / 250;
            },
            timeoutMs);
    };

    x.focus(*tune);
    x.keys(QStringLiteral("alt+r"));
    QThread::msleep(500);
    ASSERT_TRUE(settled(10000));
    const QStringList before = gainsInSidecar(exportTo(QStringLiteral("before.csv")));
    ASSERT_EQ(before.size(), 7);
    EXPECT_EQ(before.front(), QStringLiteral("proportional_gain,,40"));
    const QImage measured = x.screenshot().copy(plot);

    // The tuner's moves, then the prediction drawn beside the last of them.
    x.focus(*tune);
    x.keys(QStringLiteral("alt+u"));
    EXPECT_TRUE(waitUntil([&] { return x.screenshot().copy(plot) != measured; }, 10000)) << "the tuner moved nothing";
    ASSERT_TRUE(settled(90000, 4000));
    EXPECT_EQ(gainsInSidecar(exportTo(QStringLiteral("last-test-move.csv"))), before) << "the test moves change no gain";

    // Apply: the proposed gains, verified by one move.
    const QImage proposed = x.screenshot().copy(plot);
    x.focus(*tune);
    x.keys(QStringLiteral("alt+p"));
    EXPECT_TRUE(waitUntil([&] { return x.screenshot().copy(plot) != proposed; }, 10000)) << "Apply ran no verification";
    ASSERT_TRUE(settled(30000, 3000));
    const QStringList applied = gainsInSidecar(exportTo(QStringLiteral("verified.csv")));
    ASSERT_EQ(applied.size(), 7);
    EXPECT_NE(applied.front(), before.front());

    // Revert, and a run with the gains as they were, to the last bit.
    x.focus(*tune);
    x.keys(QStringLiteral("alt+n"));
    x.keys(QStringLiteral("alt+r"));
    QThread::msleep(500);
    ASSERT_TRUE(settled(10000));
    EXPECT_EQ(gainsInSidecar(exportTo(QStringLiteral("reverted.csv"))), before);

    x.focus(*window);
    x.keys(QStringLiteral("alt+s x"));
    EXPECT_EQ(panel.waitForExit(), 0);
}

TEST_F(PanelOnScreen, MissingControllerIsRefusedWithItsErrorCodeAsExitStatus)
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("cards.ini"));
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[controller 1]\naxes = 0\n");
    file.close();
    env.insert(QStringLiteral("ZQSIM_CONFIG"), config);

    // The code the library gives for it, asked the same way.
    qputenv("ZQSIM_CONFIG", config.toLocal8Bit());
    ZqApi api;
    std::string error;
    ASSERT_TRUE(zq::loadMotionLibrary(api, zq::Binding::ByName, (binDirectory() + "/libZQAPI32.so").toStdString(), error))
        << error;
    const int code = api.ZQOpen(0, 2, "");
    qunsetenv("ZQSIM_CONFIG");
    ASSERT_LT(code, 0);

    e2e::Program panel(x);
    panel.start(binDirectory() + "/axispanel", env);
    auto notice = x.waitForWindow(QStringLiteral("Error"));
    ASSERT_TRUE(notice) << "no error notice";
    EXPECT_FALSE(x.waitForWindow(MainCaption, 500));
    x.focus(*notice);
    x.keys(QStringLiteral("Return"));
    // The status keeps 8 bits here: -1 shows as 255.
    EXPECT_EQ(panel.waitForExit(), code & 0xFF);
}

}  // namespace
