// Every modal message the panel shows goes through showPrompt, so that tests
// can answer it and read it.
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

namespace panel {

class ConversionError;

struct Prompt {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Replaces the message box; an empty handler restores it.
using PromptHandler = std::function<void(const Prompt&)>;
void setPromptHandler(PromptHandler handler);

void showPrompt(const Prompt& prompt);

// Caption "Error", stop icon, one OK button.
void showErrorNotice(const QString& text);

// The default report of a failed conversion: captioned with the application
// title, the message and a full stop.
void showConversionReport(const ConversionError& error);
bool conversionReportOpen();

void setApplicationTitle(const QString& title);
QString applicationTitle();

}  // namespace panel
