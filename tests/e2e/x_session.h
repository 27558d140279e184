// A private X server (Xvfb) for end-to-end tests, with real input events
// through xdotool and screenshots through ImageMagick's import.
#pragma once

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace e2e {

class XSession {
public:
    XSession();
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool ok() const { return !display_.isEmpty(); }
    QString display() const { return display_; }
    // The test's environment with DISPLAY pointing here.
    QProcessEnvironment environment() const;

    // Runs a tool (xdotool, import) against this display; its standard output.
    QByteArray run(const QString& program, const QStringList& args, int timeoutMs = 10000) const;

    // The first visible window whose name matches exactly, waiting for it.
    std::optional<QString> waitForWindow(const QString& name, int timeoutMs = 10000) const;
    QRect geometry(const QString& window) const;
    QStringList visibleWindows() const;
    // A visible window that was not among before, waiting for it.
    std::optional<QString> waitForNewWindow(const QStringList& before, int timeoutMs = 10000) const;

    void focus(const QString& window) const;
    // As a window manager's close box: the program is asked to close it.
    void close(const QString& window) const;
    void click(QPoint screen) const;
    void drag(QPoint from, QPoint to, int holdMs) const;
    // A drag in parts, for what happens while the button is held.
    void press(QPoint screen) const;
    void moveTo(QPoint screen) const;  // in steps, as a hand does
    void release() const;
    // Visible windows whose name matches exactly.
    QStringList windowsNamed(const QString& name) const;
    void keys(const QString& keys) const;  // xdotool key syntax, e.g. "alt+s x"
    void type(const QString& text) const;

    QImage screenshot() const;

private:
    QProcess server_;
    QString display_;
};

// Polls until done() holds or the time runs out; true when it held.
bool waitUntil(const std::function<bool()>& done, int timeoutMs);

// Centre of the pixels in rect that pass the test, or (-1, -1).
QPoint centroid(const QImage& image, const QRect& rect, bool (*test)(QRgb));

// Starts a program on the session and waits for its end.
struct Program {
    explicit Program(const XSession& x);
    ~Program();
    void start(const QString& path, const QProcessEnvironment& env, const QString& workingDirectory = {});
    // Exit status, or -1 when it did not end in time.
    int waitForExit(int timeoutMs = 15000);
    QProcess process;
};

}  // namespace e2e
