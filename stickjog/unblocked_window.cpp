#include "unblocked_window.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace stickjog {
namespace {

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
            QWindow* modal = QGuiApplication::modalWindow();
            if (modal && modal != watched_)
                watched_->setTransientParent(modal);
        }
        return false;
    }

private:
    QWidget* widget_;
    QWindow* watched_ = nullptr;
};

}  // namespace

void KeepUsableOverModalWindows(QWidget* topLevel)
{
    if (topLevel)
        new Unblocker(topLevel);
}

}  // namespace stickjog
