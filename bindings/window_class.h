// A process-wide registry of window classes by name, kept on the application
// object so that a class registered inside a library is found by a program.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QVariant>
#include <QWidget>

namespace zq {

// Creates a child control of the class; style holds the template's class
// style bits.
using WindowFactory = QWidget* (*)(QWidget* parent, unsigned style);

inline QByteArray windowClassKey(const char* name) { return QByteArray("zq.windowclass.") + QByteArray(name).toLower(); }

inline bool registerWindowClass(const char* name, WindowFactory factory)
{
    if (!qApp)
        return false;
    qApp->setProperty(windowClassKey(name).constData(), QVariant::fromValue(reinterpret_cast<quintptr>(factory)));
    return true;
}

inline bool isWindowClassRegistered(const char* name)
{
    return qApp && qApp->property(windowClassKey(name).constData()).isValid();
}

// nullptr when the class is not registered. The control's objectName is its
// numeric ID.
inline QWidget* createWindow(const char* className, QWidget* parent, int id, unsigned style)
{
    if (!qApp)
        return nullptr;
    QVariant v = qApp->property(windowClassKey(className).constData());
    if (!v.isValid())
        return nullptr;
    auto factory = reinterpret_cast<WindowFactory>(v.value<quintptr>());
    QWidget* w = factory(parent, style);
    if (w)
        w->setObjectName(QString::number(id));
    return w;
}

}  // namespace zq
