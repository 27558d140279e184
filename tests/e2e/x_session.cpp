/*
 * Starts a private Xvfb server and drives the programs shown on it by running command-line tools
 * and reading what they print. The constructor fills display_, environment() turns it into
 * DISPLAY, and run() hands that environment to each tool, so the window, input and screenshot
 * methods need a server that came up: check ok() first. Windows pass between methods as the id
 * strings xdotool prints. Waiting for a window is polling through waitUntil. A Program runs beside
 * this, with whatever environment its caller passes.
 */
#include "x_session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace e2e {

// Blocks until the server has reported its number; on failure display_ stays empty, which is what
// ok() tests.
XSession::XSession()
{
    // -displayfd 1: the server picks a free display and prints its number.
    // -noreset: without it the server resets whenever its last client goes,
    // and a program started during that reset cannot connect.
    server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                                           QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                                           QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!server_.waitForStarted(5000))
        return;
    QByteArray number;
    QElapsedTimer timer;
    timer.start();
    // The number may arrive in pieces, so reading goes on to the newline: "1" followed by "2\n" is
    // display 12, not 1.
    while (!number.contains('\n') && timer.elapsed() < 10000) {
        server_.waitForReadyRead(200);
        number += server_.readAllStandardOutput();
    }
    if (number.trimmed().isEmpty())
        return;
    display_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
}

XSession::~XSession()
{
    // Asks first, so that the server can clean up after itself, and kills only after three
    // seconds. The last wait collects a killed process and returns at once if it has already
    // ended.
    if (server_.state() != QProcess::NotRunning) {
        server_.terminate();
        if (!server_.waitForFinished(3000))
            server_.kill();
        server_.waitForFinished(1000);
    }
}

QProcessEnvironment XSession::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    // Either variable could steer a program to another platform plugin or to the desktop's Wayland
    // session, and its windows would never appear on this server.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

QByteArray XSession::run(const QString& program, const QStringList& args, int timeoutMs) const
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(program, args);
    // Also false when the program could not be started. Callers get no exit status: a failed or
    // killed tool shows only as empty or partial output.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
    }
    return p.readAllStandardOutput();
}

namespace {

// xdotool matches names as extended regular expressions.
QString exactName(const QString& name)
{
    // The anchors rule out partial matches and the backslashes make punctuation literal: "a.b (1)"
    // becomes "^a\.b \(1\)$".
    QString escaped;
    for (QChar c : name) {
        if (QStringLiteral("\\^$.|?*+()[]{}").contains(c))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QStringLiteral("^%1$").arg(escaped);
}

}  // namespace

QStringList XSession::windowsNamed(const QString& name) const
{
    QByteArray out = run(QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), exactName(name)});
    return QString::fromLatin1(out).split('\n', Qt::SkipEmptyParts);
}

std::optional<QString> XSession::waitForWindow(const QString& name, int timeoutMs) const
{
    QString found;
    waitUntil(
        [&] {
            // value(0) gives an empty string for an empty list, so no match simply means another
            // round.
            found = windowsNamed(name).value(0);
            return !found.isEmpty();
        },
        timeoutMs);
    if (found.isEmpty())
        return std::nullopt;
    return found;
}

QStringList XSession::visibleWindows() const
{
    // The pattern "." needs at least one character, so a window with an empty name is not listed.
    QByteArray out = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                     QStringLiteral("--name"), QStringLiteral(".")});
    return QString::fromLatin1(out).split('\n', Qt::SkipEmptyParts);
}

std::optional<QString> XSession::waitForNewWindow(const QStringList& before, int timeoutMs) const
{
    QString found;
    waitUntil(
        [&] {
            // before must be taken ahead of the action that opens the window. A width of 1 or less
            // skips tiny helper windows, and also a window that vanished since the listing, for
            // which geometry() gives 0. If several are new, the last one listed wins.
            for (const QString& w : visibleWindows())
                if (!before.contains(w) && geometry(w).width() > 1)
                    found = w;
            return !found.isEmpty();
        },
        timeoutMs);
    if (found.isEmpty())
        return std::nullopt;
    return found;
}

QRect XSession::geometry(const QString& window) const
{
    QByteArray out = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    int x = 0, y = 0, w = 0, h = 0;
    // Lines look like WIDTH=640; other keys are passed over. If the tool prints nothing, the
    // result is an empty rectangle at 0,0.
    for (const QByteArray& line : out.split('\n')) {
        QList<QByteArray> kv = line.split('=');
        if (kv.size() != 2)
            continue;
        int v = kv[1].toInt();
        if (kv[0] == "X") x = v;
        else if (kv[0] == "Y") y = v;
        else if (kv[0] == "WIDTH") w = v;
        else if (kv[0] == "HEIGHT") h = v;
    }
    return QRect(x, y, w, h);
}

void XSession::focus(const QString& window) const
{
    // keys() and type() name no window and go to the one with the focus, so --sync waits until the
    // focus has really moved.
    run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
}

void XSession::click(QPoint p) const
{
    // One xdotool call does it all; the pause lets the program handle the pointer's arrival before
    // the button goes down.
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
                                    QStringLiteral("sleep"), QStringLiteral("0.1"), QStringLiteral("click"),
                                    QStringLiteral("1")});
}

void XSession::press(QPoint p) const
{
    // The button stays down on the server after xdotool exits, until release().
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
                                    QStringLiteral("sleep"), QStringLiteral("0.1"), QStringLiteral("mousedown"),
                                    QStringLiteral("1")});
}

void XSession::moveTo(QPoint to) const
{
    const QByteArray out = run(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation"), QStringLiteral("--shell")});
    // If the position cannot be read, from equals to and all five steps land on the target.
    QPoint from = to;
    for (const QByteArray& line : out.split('\n')) {
        if (line.startsWith("X="))
            from.setX(line.mid(2).toInt());
        else if (line.startsWith("Y="))
            from.setY(line.mid(2).toInt());
    }
    QStringList args;
    for (int i = 1; i <= 5; ++i) {
        // Multiplies before dividing, so the fifth step is exactly the target: from x 100 to 200
        // gives 120, 140, 160, 180, 200.
        QPoint p = from + (to - from) * i / 5;
        args << QStringLiteral("mousemove") << QString::number(p.x()) << QString::number(p.y()) << QStringLiteral("sleep")
             << QStringLiteral("0.05");
    }
    run(QStringLiteral("xdotool"), args);
}

void XSession::release() const { run(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")}); }

void XSession::drag(QPoint from, QPoint to, int holdMs) const
{
    press(from);
    moveTo(to);
    QThread::msleep(static_cast<unsigned long>(holdMs));
    release();
}

void XSession::keys(const QString& keys) const
{
    QStringList args{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150")};
    // Each part becomes an argument of its own: "alt+s x" is the chord alt+s, then x.
    args += keys.split(' ', Qt::SkipEmptyParts);
    run(QStringLiteral("xdotool"), args);
}

void XSession::type(const QString& text) const
{
    run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"), text});
}

QImage XSession::screenshot() const
{
    QByteArray png = run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")});
    // Gives a null image if import failed.
    return QImage::fromData(png, "PNG");
}

QPoint centroid(const QImage& image, const QRect& rect, bool (*test)(QRgb))
{
    // rect must lie within the image; its bottom() and right() are inclusive. The mean is cut to
    // whole pixels: hits at x 10 and 11 give 10.
    long sx = 0, sy = 0, n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (test(image.pixel(x, y)))
                sx += x, sy += y, ++n;
    return n ? QPoint(int(sx / n), int(sy / n)) : QPoint(-1, -1);
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // Tested before the clock, so done() runs at least once even with a timeout of 0. A slow
        // done() can overrun the limit, as time is checked only between calls.
        if (done())
            return true;
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(100);
    }
}

Program::Program(const XSession&) {}

Program::~Program()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(3000);
    }
}

void Program::start(const QString& path, const QProcessEnvironment& env, const QString& workingDirectory)
{
    process.setProcessEnvironment(env);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    // The program's output goes straight to the test's own, so there is nothing to read from
    // process.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(path, {});
    process.waitForStarted(5000);
}

int Program::waitForExit(int timeoutMs)
{
    if (!process.waitForFinished(timeoutMs))
        return -1;
    // A crash counts as -1 too, since its exit code means nothing.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

}  // namespace e2e
