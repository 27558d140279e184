/*
 * Sends each message to one of three places: an installed handler, stderr, or a modal message box.
 * It also keeps the application title and counts the conversion reports now open, which the main
 * form's timer asks about before it adds another.
 */
#include "prompt.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "number_text.h"

namespace panel {

namespace {
PromptHandler g_handler;
QString g_title;
// A count and not a flag, because a message box runs its own event loop, in which a second report
// can open.
int g_conversionReportsOpen = 0;

// For runs without an operator (scripts, process tests): the message goes to
// stderr and counts as dismissed at once.
bool unattended()
{
    // Unset, empty, or any value that begins with 0 leaves the message boxes on.
    const char* v = std::getenv("AXISPANEL_UNATTENDED");
    return v && *v && *v != '0';
}
}  // namespace

void setPromptHandler(PromptHandler handler) { g_handler = std::move(handler); }

void showPrompt(const Prompt& prompt)
{
    if (g_handler) {
        g_handler(prompt);
        return;
    }
    if (unattended() || !qApp) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(prompt.caption), qPrintable(prompt.text));
        return;
    }
    QMessageBox box(prompt.icon, prompt.caption, prompt.text, QMessageBox::Ok, QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
}

void showErrorNotice(const QString& text) { showPrompt({QStringLiteral("Error"), text, QMessageBox::Critical}); }

void showConversionReport(const ConversionError& error)
{
    ++g_conversionReportsOpen;
    // The destructor lowers the count even when showPrompt() leaves by an exception.
    struct Closed {
        ~Closed() { --g_conversionReportsOpen; }
    } closed;
    showPrompt({applicationTitle(), error.message() + u'.', QMessageBox::Critical});
}

bool conversionReportOpen() { return g_conversionReportsOpen > 0; }

void setApplicationTitle(const QString& title)
{
    g_title = title;
    if (qApp)
        QApplication::setApplicationName(title);
}

QString applicationTitle() { return g_title; }

}  // namespace panel
