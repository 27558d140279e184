#include "unblocked_window.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace stickjog {
namespace {

// Qt asks whether a window is blocked at every input event, following
// transient parents; so the window must stay the transient child of the
// topmost modal window for as long as one is open, and go back to its own
// parent when the last one closes.
class Unblocker : public QObject {
public:
    explicit Unblocker(QWidget* widget) : QObject(widget), widget_(widget) { widget->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // The window handle exists only once the widget is shown.
        if (watched == widget_ && e->type() == QEvent::Show) {
            if (QWindow* handle = widget_->windowHandle(); handle && handle != watched_) {
                handle->installEventFilter(this);
                watched_ = handle;
            }
        } else if (watched == watched_ && e->type() == QEvent::WindowBlocked) {
            follow();
        }
        return false;
    }

private:
    void follow()
    {
        if (!watched_)
            return;
        QWindow* modal = QGuiApplication::modalWindow();
        if (modal == watched_)
            modal = nullptr;
        QWindow* own = widget_->parentWidget() ? widget_->parentWidget()->window()->windowHandle() : nullptr;
        QWindow* parent = modal ? modal : own;
        if (watched_->transientParent() != parent)
            watched_->setTransientParent(parent);
        if (modal && modal != followed_) {
            if (followed_)
                disconnect(followed_, nullptr, this, nullptr);
            followed_ = modal;
            // Once it has gone, the next modal window (or none) takes its place.
            auto later = [this] { QTimer::singleShot(0, this, [this] { follow(); }); };
            connect(modal, &QWindow::visibleChanged, this, [later](bool visible) {
                if (!visible)
                    later();
            });
            connect(modal, &QObject::destroyed, this, later);
        }
    }

    QWidget* widget_;
    QPointer<QWindow> watched_;
    QPointer<QWindow> followed_;
};

}  // namespace

void KeepUsableOverModalWindows(QWidget* topLevel)
{
    if (topLevel)
        new Unblocker(topLevel);
}

}  // namespace stickjog
