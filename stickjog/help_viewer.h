// The program's help: a browser window per help file, opened at the contents
// or at the topic of a keyword, and closed on request.
#pragma once

#include <QString>

class QTextBrowser;
class QWidget;

namespace stickjog {

enum : unsigned {
    HelpQuit = 2,
    HelpContents = 3,
    HelpKey = 0x0101,
};

// Opens, moves or closes the help window of helpFile. data is the keyword of
// HelpKey and is ignored otherwise. False for an unknown help file or
// command.
bool WinHelp(QWidget* owner, const char* helpFile, unsigned command, const char* data);

// The anchor of the topic that the help index gives for keyword (without
// regard to case), or an empty string.
QString HelpTopicForKeyword(const QString& keyword);

// The open help window's browser for helpFile, or nullptr.
QTextBrowser* HelpBrowser(const char* helpFile);

}  // namespace stickjog
