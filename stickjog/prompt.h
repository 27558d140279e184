// Every message box of the program goes through MessageBoxPrompt, so tests
// can answer it and read what it said.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace stickjog {

// Buttons and icons, combined in the style argument.
enum : unsigned {
    MbOk = 0x0,
    MbOkCancel = 0x1,
    MbYesNo = 0x4,
    MbRetryCancel = 0x5,
    MbIconExclamation = 0x30,
    MbIconInformation = 0x40,
};

// Answers.
enum : int {
    IdOk = 1,
    IdCancel = 2,
    IdRetry = 4,
    IdYes = 6,
    IdNo = 7,
};

struct PromptRequest {
    QWidget* owner;
    QString text;
    QString caption;
    unsigned style;
};

// Shows a modal message box (nested event loop: timers keep running) and
// returns the answer. Escape and the close box answer Cancel where there is
// one, OK for an OK-only box.
int MessageBoxPrompt(QWidget* owner, const QString& text, const QString& caption, unsigned style);

// Tests install a handler that answers instead of a real box; an empty
// handler restores the real one.
using PromptHandler = std::function<int(const PromptRequest&)>;
void SetPromptHandler(PromptHandler handler);

}  // namespace stickjog
