// Window messages between the programs and the libraries, carried by Qt
// events: sent (synchronous) to a control, or posted to a window's queue.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <cstdint>

#include "zq_platform.h"

namespace zq {

class WindowMessageEvent : public QEvent {
public:
    static constexpr QEvent::Type EventType = QEvent::Type(QEvent::User + 0x2A0);

    WindowMessageEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
        : QEvent(EventType), message(message), wParam(wParam), lParam(lParam)
    {
    }

    // Qt builds may not share RTTI across libraries: identify by type only.
    static WindowMessageEvent* from(QEvent* e)
    {
        return e->type() == EventType ? static_cast<WindowMessageEvent*>(e) : nullptr;
    }

    unsigned message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    std::intptr_t result = 0;
};

inline std::intptr_t sendWindowMessage(QObject* target, unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    WindowMessageEvent e(message, wParam, lParam);
    QCoreApplication::sendEvent(target, &e);
    return e.result;
}

inline void postWindowMessage(QObject* target, unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    QCoreApplication::postEvent(target, new WindowMessageEvent(message, wParam, lParam));
}

inline QObject* windowObject(ZqWindow window) { return static_cast<QObject*>(window); }
inline ZqWindow windowHandle(QObject* object) { return static_cast<ZqWindow>(object); }

}  // namespace zq
