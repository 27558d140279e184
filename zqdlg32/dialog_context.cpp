/*
 * Runs the checks shared by the controller dialogs in order: library, controller, then axis if one
 * is given. The first failure shows a notice under the dialog's caption and returns its code, so
 * callers just return that code.
 */
#include "dialog_context.h"

#include <QObject>

#include "dlg_results.h"
#include "motion_link.h"
#include "notice.h"

namespace zqdlg {

std::int16_t prepareDialog(QWidget* parent, const QString& caption, std::int16_t handle, DialogContext& out,
                           std::optional<int> axis)
{
    QString why;
    out.api = motionApi(why);
    if (!out.api) {
        showNotice(parent, caption, QObject::tr("The motion-control library could not be loaded.\n\n%1").arg(why));
        return DlgNoMotionLibrary;
    }
    auto controller = readController(*out.api, handle);
    if (!controller) {
        showNotice(parent, caption, QObject::tr("The controller (handle %1) does not answer.").arg(handle));
        return DlgControllerError;
    }
    // Set before the axis check, so out is filled even when DlgBadAxis is returned.
    out.controller = *controller;
    if (axis && !controller->hasAxis(*axis)) {
        showNotice(parent, caption,
                   QObject::tr("Axis %1 is not installed on this controller (axes 1 to %2).")
                       .arg(*axis)
                       .arg(controller->axisCount()));
        return DlgBadAxis;
    }
    return 0;
}

QString captionWith(const QString& caption, const char* text)
{
    // Null and empty text both leave the caption without the dash.
    return text && *text ? caption + QStringLiteral(" - ") + QString::fromLocal8Bit(text) : caption;
}

}  // namespace zqdlg
