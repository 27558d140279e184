// Renders every form and dialog of both programs to PNG files, the way a user
// sees them: the real programs on a private X server, opened from their menus.
//   render_pictures <output folder>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

#include "x_session.h"

namespace {

// Folder that holds both programs and the two libraries. main sets it, with out, before the first
// render function runs.
QString bin;
QString out;
// Counts windows that did not appear and pictures that were not saved. A failure does not end the
// run; main turns a count above 0 into exit status 1.
int failures = 0;

// Prints the path of each picture written; a null image counts as a failure just like a write that
// fails.
void save(const QImage& image, const QString& name)
{
    const QString path = QDir(out).filePath(name + QStringLiteral(".png"));
    if (image.isNull() || !image.save(path)) {
        std::fprintf(stderr, "could not render %s\n", qPrintable(name));
        ++failures;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

QImage grabWindows(const e2e::XSession& x, const QStringList& windows)
{
    QThread::msleep(600);  // let it paint
    // A null rectangle adds nothing to a union, so the first window sets the area and further ones
    // widen it. The picture is cut from the whole screen, so it also holds whatever lies between
    // or over the windows.
    QRect area;
    for (const QString& w : windows)
        area |= x.geometry(w);
    return x.screenshot().copy(area);
}

// Opens a dialog with keys, saves it, closes it with closeKeys.
void renderDialog(const e2e::XSession& x, const QString& owner, const QString& openKeys, const QString& name,
                  const QString& closeKeys = QStringLiteral("Escape"))
{
    // Taken before the keys are sent, since the dialog is recognised as the window that is not in
    // this list.
    const QStringList before = x.visibleWindows();
    x.focus(owner);
    x.keys(openKeys);
    auto dialog = x.waitForNewWindow(before, 5000);
    if (!dialog) {
        std::fprintf(stderr, "%s did not open\n", qPrintable(name));
        ++failures;
        return;
    }
    save(grabWindows(x, {*dialog}), name);
    x.focus(*dialog);
    x.keys(closeKeys);
    // Waits for the dialog to go, so that it neither covers the next picture nor takes the next
    // keys.
    e2e::waitUntil([&] { return !x.visibleWindows().contains(*dialog); }, 5000);
}

void renderPanel(const e2e::XSession& x, QProcessEnvironment env)
{
    e2e::Program panel(x);
    panel.start(bin + "/axispanel", env);
    auto main = x.waitForWindow(QStringLiteral("ZQAPI 32-bit Ostrel Example"));
    if (!main) {
        ++failures;
        return;
    }
    const QRect form = x.geometry(*main);
    // The form's content is 285 pixels high and the rest is the menu bar above it. A window 310
    // high gives menu = 25, so at(284, 168) is 284 right of and 193 below the window's corner.
    const int menu = form.height() - 285;
    auto at = [&](int cx, int cy) { return form.topLeft() + QPoint(cx, cy + menu); };
    x.click(at(248 + 36, 156 + 12));  // On
    x.click(at(128 + 52, 164 + 13));  // Distance
    x.focus(*main);
    // Selects the old distance so that the typed one replaces it.
    x.keys(QStringLiteral("ctrl+a"));
    x.type(QStringLiteral("4000"));
    x.click(at(248 + 36, 188 + 12));  // Move +
    // With the 600 ms in grabWindows, the picture shows the form about a second after the click on
    // Move +.
    QThread::msleep(400);
    save(grabWindows(x, {*main}), QStringLiteral("axispanel-main"));

    renderDialog(x, *main, QStringLiteral("alt+s c"), QStringLiteral("axispanel-servo-setup"));
    // Axis 2 carries a stepper.
    x.click(at(128 + 52, 240 + 12));
    x.keys(QStringLiteral("Down Return"));
    renderDialog(x, *main, QStringLiteral("alt+s c"), QStringLiteral("axispanel-stepper-setup"));
    // The keys pass over "Tune Axis...", disabled on this stepper axis.
    renderDialog(x, *main, QStringLiteral("alt+s Down Down Return"), QStringLiteral("zqdlg32-configure-axis"));
    // These entries are reached by counting Down keys, and the count holds only while the disabled
    // entry is skipped. They must therefore be opened before the panel goes back to the servo
    // axis.
    renderDialog(x, *main, QStringLiteral("alt+s Down Down Down Return"), QStringLiteral("zqdlg32-controller-info"));
    renderDialog(x, *main, QStringLiteral("alt+s Down Down Down Down Return"), QStringLiteral("zqdlg32-scaling"));
    renderDialog(x, *main, QStringLiteral("alt+h b"), QStringLiteral("axispanel-about"));

    // Back on servo axis 1: a test with the default gains, then one with
    // half the proportional gain over it.
    x.click(at(128 + 52, 240 + 12));
    x.keys(QStringLiteral("Up Return"));
    x.focus(*main);
    x.keys(QStringLiteral("alt+s t"));
    // Not opened through renderDialog, because the tests have to run before the picture is taken.
    // The title also shows that axis 1 is selected again.
    if (auto tune = x.waitForWindow(QStringLiteral("Tune Axis 1"))) {
        x.focus(*tune);
        x.keys(QStringLiteral("alt+r"));
        QThread::msleep(3500);
        x.keys(QStringLiteral("alt+g ctrl+a"));
        x.type(QStringLiteral("20"));
        x.keys(QStringLiteral("alt+a"));
        QThread::msleep(3500);
        save(grabWindows(x, {*tune}), QStringLiteral("axispanel-tune"));
        x.keys(QStringLiteral("alt+v"));
        // The tuner's test moves, its proposal applied and verified beside
        // the prediction.
        x.keys(QStringLiteral("alt+u"));
        // The waits are fixed, as nothing on the screen is polled for the end of the moves. If
        // they are too short, the picture shows an unfinished run.
        QThread::msleep(16000);
        x.keys(QStringLiteral("alt+p"));
        QThread::msleep(4000);
        save(grabWindows(x, {*tune}), QStringLiteral("axispanel-autotune"));
        x.keys(QStringLiteral("alt+n"));
    } else {
        std::fprintf(stderr, "axispanel-tune did not open\n");
        ++failures;
    }
    x.focus(*main);
    x.keys(QStringLiteral("alt+s x"));
    panel.waitForExit(5000);
}

void renderStickJog(const e2e::XSession& x, QProcessEnvironment env)
{
    QTemporaryDir dir;
    // The settings file lies beside the program, so a copy in a temporary folder starts without
    // one and writes its own there.
    const QString program = dir.filePath(QStringLiteral("stickjog"));
    QFile::copy(bin + "/stickjog", program);
    // The copy has no libraries beside it, so the environment names them.
    env.insert(QStringLiteral("ZQAPI32_LIBRARY"), bin + "/libZQAPI32.so");
    env.insert(QStringLiteral("ZQDLG32_LIBRARY"), bin + "/libZQDLG32.so");
    env.insert(QStringLiteral("ZQJOY_VIRTUAL"), QStringLiteral("1"));
    // Declared after dir and so destroyed before it, while the program's folder still exists.
    e2e::Program joy(x);
    joy.start(program, env, dir.path());
    auto dialog = x.waitForWindow(QStringLiteral("Motion Joystick (32-bit)"));
    auto pad = x.waitForWindow(QStringLiteral("Virtual Joystick"));
    if (!dialog || !pad) {
        ++failures;
        return;
    }
    save(grabWindows(x, {*dialog, *pad}), QStringLiteral("stickjog-main"));
    renderDialog(x, *dialog, QStringLiteral("alt+s j"), QStringLiteral("stickjog-configuration"));
    renderDialog(x, *dialog, QStringLiteral("alt+s c"), QStringLiteral("stickjog-calibration"));
    renderDialog(x, *dialog, QStringLiteral("alt+s l"), QStringLiteral("zqdlg32-select-controller"));
    renderDialog(x, *dialog, QStringLiteral("alt+h h"), QStringLiteral("stickjog-help"), QStringLiteral("ctrl+w"));
    renderDialog(x, *dialog, QStringLiteral("alt+h b"), QStringLiteral("zqdlg32-about"));
    x.focus(*dialog);
    x.keys(QStringLiteral("alt+s x"));
    joy.waitForExit(5000);
}

}  // namespace

// Exit status: 0 when every picture was written, 1 when the X server did not start or something
// failed, 2 for a wrong call.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_pictures <output folder>\n");
        return 2;
    }
    bin = QCoreApplication::applicationDirPath();
    out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    e2e::XSession x;
    if (!x.ok()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    QProcessEnvironment env = x.environment();
    env.remove(QStringLiteral("ZQSIM_CONFIG"));
    renderPanel(x, env);
    renderStickJog(x, env);
    return failures == 0 ? 0 : 1;
}
