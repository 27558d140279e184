// XSession::close, apart from the rest: Xlib's macros (None, Bool, Status)
// clash with Qt's names.
#include "x_session.h"

#include <X11/Xlib.h>

namespace e2e {

void XSession::close(const QString& window) const
{
    // What a window manager's close box does: ask the program to close it.
    Display* x = XOpenDisplay(display_.toLatin1().constData());
    if (!x)
        return;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = static_cast<Window>(window.toULong());
    e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, e.xclient.window, False, NoEventMask, &e);
    XCloseDisplay(x);  // sends it
}

}  // namespace e2e
