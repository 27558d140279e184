/*
 * Asks the user a question and returns the answer as a number. MessageBoxPrompt packs its
 * arguments into a request and gives it to the installed handler if there is one, otherwise to a
 * real Qt message box. The handler is the only state kept between calls.
 */
#include "prompt.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace stickjog {
namespace {

// A function-local static is built on first use, so a handler can be set even during static
// initialisation elsewhere.
PromptHandler& handler()
{
    static PromptHandler h;
    return h;
}

int showBox(const PromptRequest& r)
{
    QMessageBox box(r.owner);
    box.setWindowTitle(r.caption);
    box.setText(r.text);
    // The style holds the icon in bits 4 to 7 and the buttons in bits 0 to 3: 0x41 means the
    // information icon with OK and Cancel.
    box.setIcon((r.style & 0xF0) == MbIconInformation ? QMessageBox::Information : QMessageBox::Warning);

    struct Choice {
        QMessageBox::StandardButton button;
        int answer;
    };
    // OK alone is the starting point, and an unlisted button style keeps it.
    Choice first{QMessageBox::Ok, IdOk};
    Choice second{QMessageBox::NoButton, 0};
    switch (r.style & 0xF) {
    case MbOkCancel: second = {QMessageBox::Cancel, IdCancel}; break;
    case MbYesNo: first = {QMessageBox::Yes, IdYes}; second = {QMessageBox::No, IdNo}; break;
    case MbRetryCancel: first = {QMessageBox::Retry, IdRetry}; second = {QMessageBox::Cancel, IdCancel}; break;
    default: break;
    }
    box.addButton(first.button);
    if (second.button != QMessageBox::NoButton)
        box.addButton(second.button);
    box.setDefaultButton(first.button);
    bool hasCancel = second.answer == IdCancel;
    if (hasCancel)
        box.setEscapeButton(second.button);
    else if (second.button == QMessageBox::NoButton)
        box.setEscapeButton(first.button);

    // Enter answers with the default button whatever had the keyboard before
    // (a key held over from another window moves the focus otherwise).
    QTimer::singleShot(0, &box, [&box] {
        // Runs once exec has started its event loop; with the box as context, the timer cannot
        // fire after the box is destroyed.
        box.activateWindow();
        if (QPushButton* b = box.defaultButton())
            b->setFocus(Qt::ActiveWindowFocusReason);
    });
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    if (clicked == box.button(first.button))
        return first.answer;
    if (second.button != QMessageBox::NoButton && clicked == box.button(second.button))
        return second.answer;
    return hasCancel ? IdCancel : first.answer;
}

}  // namespace

int MessageBoxPrompt(QWidget* owner, const QString& text, const QString& caption, unsigned style)
{
    PromptRequest request{owner, text, caption, style};
    if (handler())
        return handler()(request);
    return showBox(request);
}

void SetPromptHandler(PromptHandler h) { handler() = std::move(h); }

}  // namespace stickjog
