/*
 * Shows the HTML help held in the program's resources in a browser window of its own, scrolled to
 * the contents, the index or a keyword's topic. WinHelp maps the requested file name to a known
 * page, then opens, scrolls or closes its window. showWindow and HelpBrowser share one table of
 * windows, so a second request reuses the window already open.
 */
#include "help_viewer.h"

#include "unblocked_window.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QUrl>

// Q_INIT_RESOURCE must be used outside any namespace. Without it, resources linked in from a
// static library may never be registered.
static void initStickjogHelpResources() { Q_INIT_RESOURCE(stickjog_resources); }

namespace stickjog {
namespace {

const QString HelpText = QStringLiteral("qrc:/stickjog/help/zqjoy.html");

// The help files this program knows, by lower-case file name.
QString helpSource(const char* helpFile)
{
    if (!helpFile)
        return {};
    // Directory and letter case do not matter: "help/ZQJOY.HLP" is recognised too.
    QString name = QFileInfo(QString::fromLocal8Bit(helpFile)).fileName().toLower();
    return name == QLatin1String("zqjoy.hlp") ? HelpText : QString();
}

// A closed window deletes itself, which clears its QPointer. The entry stays in the table, and a
// null one means the window has to be created again.
QHash<QString, QPointer<QTextBrowser>>& openWindows()
{
    static QHash<QString, QPointer<QTextBrowser>> windows;
    return windows;
}

QString helpKey(const char* helpFile) { return QFileInfo(QString::fromLocal8Bit(helpFile)).fileName().toLower(); }

QTextBrowser* showWindow(QWidget* owner, const char* helpFile, const QString& source)
{
    QPointer<QTextBrowser>& window = openWindows()[helpKey(helpFile)];
    if (!window) {
        // A window of its own, not owned by the dialog that asked: it outlives
        // that dialog and stays usable while it is modal.
        window = new QTextBrowser;
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(QStringLiteral("Motion Joystick Help"));
        window->setOpenLinks(true);
        window->resize(560, 480);
        window->setSource(QUrl(source));
        KeepUsableOverModalWindows(window);
        // Placed beside the owner only on creation, so a window the reader has moved stays where
        // it is.
        if (owner) {
            QRect frame = owner->window()->frameGeometry();
            window->move(frame.right() + 8, frame.top());
        }
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

}  // namespace

QString HelpTopicForKeyword(const QString& keyword)
{
    initStickjogHelpResources();
    QFile file(QStringLiteral(":/stickjog/help/zqjoy.html"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString html = QString::fromUtf8(file.readAll());
    // The page's index links must keep exactly this attribute order and spacing to be found. Group
    // 1 is the anchor, group 2 the keyword.
    static const QRegularExpression entry(QStringLiteral("<a class=\"keyword\" href=\"#([^\"]+)\">([^<]+)</a>"));
    // Runs of white space collapse to one space on both sides of the comparison, and the first
    // matching link wins.
    const QString wanted = keyword.simplified();
    for (auto it = entry.globalMatch(html); it.hasNext();) {
        QRegularExpressionMatch m = it.next();
        if (m.captured(2).simplified().compare(wanted, Qt::CaseInsensitive) == 0)
            return m.captured(1);
    }
    return {};
}

QTextBrowser* HelpBrowser(const char* helpFile)
{
    if (!helpFile)
        return nullptr;
    return openWindows().value(helpKey(helpFile)).data();
}

bool WinHelp(QWidget* owner, const char* helpFile, unsigned command, const char* data)
{
    initStickjogHelpResources();
    const QString source = helpSource(helpFile);
    if (source.isEmpty())
        return false;
    switch (command) {
    case HelpQuit:
        // Quitting with no window open still counts as success.
        if (QTextBrowser* window = HelpBrowser(helpFile))
            window->close();
        return true;
    case HelpContents:
        showWindow(owner, helpFile, source)->scrollToAnchor(QStringLiteral("contents"));
        return true;
    case HelpKey: {
        // An unknown keyword opens the index, where the reader can look further.
        QString topic = HelpTopicForKeyword(QString::fromLocal8Bit(data ? data : ""));
        showWindow(owner, helpFile, source)->scrollToAnchor(topic.isEmpty() ? QStringLiteral("index") : topic);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace stickjog
