#include "unblocked_window.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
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
    Unblocker(QWidget* widget, OverModalWindows manner) : QObject(widget), widget_(widget), manner_(manner)
    {
        widget->installEventFilter(this);
    }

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
        } else if (watched == followed_ && (e->type() == QEvent::Expose || e->type() == QEvent::Move ||
                                            e->type() == QEvent::Resize)) {
            standAside();
        }
        return false;
    }

private:
    QWindow* ownParent() const
    {
        return widget_->parentWidget() ? widget_->parentWidget()->window()->windowHandle() : nullptr;
    }

    void follow()
    {
        if (!watched_)
            return;
        QWindow* modal = QGuiApplication::modalWindow();
        if (modal == watched_)
            modal = nullptr;
        QWindow* own = ownParent();
        QWindow* parent = modal ? modal : own;
        if (watched_->transientParent() != parent)
            watched_->setTransientParent(parent);
        if (manner_ == StandAside)
            watched_->setFlag(Qt::WindowDoesNotAcceptFocus, modal && modal != own);
        if (modal && modal != followed_) {
            if (followed_) {
                disconnect(followed_, nullptr, this, nullptr);
                followed_->removeEventFilter(this);
            }
            followed_ = modal;
            if (manner_ == StandAside && modal != own) {
                modal->installEventFilter(this);
                standAside();
            }
            // Once it has gone, the next modal window (or none) takes its place.
            auto later = [this] { QTimer::singleShot(0, this, [this] { follow(); }); };
            connect(modal, &QWindow::visibleChanged, this, [later](bool visible) {
                if (!visible)
                    later();
            });
            connect(modal, &QObject::destroyed, this, later);
        }
    }

    // Beside the modal window rather than over it: to its right, else its
    // left, else below it.
    void standAside()
    {
        if (manner_ != StandAside || !watched_ || !followed_ || followed_ == ownParent() || !followed_->isVisible())
            return;
        const QRect modal = followed_->frameGeometry();
        const QRect mine = watched_->frameGeometry();
        if (!modal.intersects(mine))
            return;
        const QRect screen = followed_->screen() ? followed_->screen()->availableGeometry() : QRect();
        constexpr int Gap = 12;
        QPoint to(modal.right() + 1 + Gap, mine.top());
        if (to.x() + mine.width() > screen.right() + 1) {
            to.setX(modal.left() - Gap - mine.width());
            if (to.x() < screen.left())
                to = QPoint(mine.left(), modal.bottom() + 1 + Gap);
        }
        widget_->move(to);
    }

    QWidget* widget_;
    OverModalWindows manner_;
    QPointer<QWindow> watched_;
    QPointer<QWindow> followed_;
};

}  // namespace

void KeepUsableOverModalWindows(QWidget* topLevel, OverModalWindows manner)
{
    if (topLevel)
        new Unblocker(topLevel, manner);
}

}  // namespace stickjog
