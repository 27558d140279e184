// The library's C interface: each operation checks for a GUI application and
// hands over to its dialog.
#include <QApplication>

#include "about_box.h"
#include "axis_config_dialog.h"
#include "axis_settings_file.h"
#include "controller_info_dialog.h"
#include "controller_picker.h"
#include "dlg_results.h"
#include "led_control.h"
#include "readout_control.h"
#include "scaling_dialog.h"
#include "window_class.h"
#include "zqdlg32.h"

using namespace zqdlg;

namespace {

// Dialogs and controls need a QApplication (not just a core application).
bool haveGui() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace

extern "C" {

// Returns DlgNoApplication and registers nothing until a QApplication exists. Nothing is
// remembered about a refused call, so the program can create the application and call again.
ZQ_EXPORT std::int16_t ZQ_CALL ZQDLG_Initialize(void)
{
    if (!haveGui())
        return DlgNoApplication;
    // Only the create functions are handed over; no control is built until one of them is called
    // with a parent and style.
    zq::registerWindowClass(ReadoutWindowClass, &ReadoutControl::create);
    zq::registerWindowClass(LedWindowClass, &LedControl::create);
    return 0;
}

ZQ_EXPORT std::int16_t ZQ_CALL ZQDLG_ConfigureAxis(ZqWindow owner, std::int16_t handle, std::int16_t axis,
                                                   std::int32_t options, const char* text)
{
    // The conditional evaluates one side only, so without a QApplication configureAxis is not
    // entered and no widget is constructed.
    return haveGui() ? configureAxis(owner, handle, axis, options, text) : DlgNoApplication;
}

ZQ_EXPORT std::int16_t ZQ_CALL ZQDLG_ControllerInfo(ZqWindow owner, std::int16_t handle, std::int32_t, const char* text)
{
    return haveGui() ? controllerInfo(owner, handle, text) : DlgNoApplication;
}

ZQ_EXPORT std::int16_t ZQ_CALL ZQDLG_Scaling(ZqWindow owner, std::int16_t handle, std::int16_t axis, std::int32_t,
                                             const char* text)
{
    return haveGui() ? scalingDialog(owner, handle, axis, text) : DlgNoApplication;
}

ZQ_EXPORT std::int16_t ZQ_CALL ZQDLG_ShowAbout(ZqWindow owner, const char* shortName, std::int32_t)
{
    return haveGui() ? showAbout(owner, shortName) : DlgNoApplication;
}

// Runs without the haveGui() test, so a program with no QApplication reaches loadAllAxes too. Only
// the handle is passed on; the other three arguments are ignored.
ZQ_EXPORT std::int16_t ZQ_CALL ZQDLG_LoadAllAxes(std::int16_t handle, std::int32_t, std::int32_t, std::int32_t)
{
    return loadAllAxes(handle);
}

ZQ_EXPORT std::int16_t ZQ_CALL ZQDLG_StoreAllAxes(std::int16_t handle, std::int32_t, std::int32_t, std::int32_t)
{
    return storeAllAxes(handle);
}

ZQ_EXPORT std::int16_t ZQ_CALL ZQDLG_PickController(ZqWindow owner, std::int16_t currentId, std::int32_t, std::int32_t)
{
    return haveGui() ? pickController(owner, currentId) : DlgNoApplication;
}

ZQ_EXPORT const ZqOrdinalEntry* ZQOrdinalTable(void)
{
    // The closing {0, nullptr, nullptr} row marks the end: the function returns no count, so a
    // reader has to stop there. The array is static so that the pointer stays valid after the
    // return.
    static const ZqOrdinalEntry table[] = {ZQDLG32_OPERATIONS(ZQ_ORDINAL_TABLE_ROW){0, nullptr, nullptr}};
    return table;
}

}  // extern "C"
