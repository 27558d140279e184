// Recording stand-in for ZQDLG32. Its dialogs return at once; its two
// controls keep what they were told in the properties "text" and "state".
#include <QWidget>

#include "recorder.h"
#include "window_class.h"
#include "window_message.h"
#include "zq_codes.h"
#include "zqdlg32.h"

using rec::record;

namespace {

// Keeps the last text and state as dynamic properties, so a test can read them with property()
// although this class is local to the file.
class RecordingControl : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // For a text message lParam must point to null-terminated text in the local 8-bit encoding.
    // QString makes its own copy, so the pointer need only stay valid while the event is handled.
    bool event(QEvent* e) override
    {
        if (auto* m = zq::WindowMessageEvent::from(e)) {
            if (m->message == zq::MsgSetText)
                setProperty("text", QString::fromLocal8Bit(reinterpret_cast<const char*>(m->lParam)));
            else if (m->message == zq::MsgSetState)
                setProperty("state", static_cast<int>(m->wParam));
            // Window messages with any other code also end here as handled; they leave both
            // properties as they were.
            return true;
        }
        return QWidget::event(e);
    }
};

QWidget* createControl(QWidget* parent, unsigned style)
{
    // A non-null parent deletes the control with its other children; without a parent the caller
    // owns it.
    auto* w = new RecordingControl(parent);
    w->setProperty("style", style);
    return w;
}

std::int16_t r16(const char* name, int axis, std::initializer_list<rec::Arg> args)
{
    return static_cast<std::int16_t>(record(name, axis, args));
}

// A fixed word takes the place of the handle, whose value could differ from run to run and make
// recordings impossible to compare.
const char* windowText(ZqWindow w) { return w ? "window" : "null"; }

}  // namespace

extern "C" {

std::int16_t ZQ_CALL ZQDLG_Initialize(void)
{
    zq::registerWindowClass(ReadoutWindowClass, createControl);
    zq::registerWindowClass(LedWindowClass, createControl);
    return r16("ZQDLG_Initialize", 0, {});
}
std::int16_t ZQ_CALL ZQDLG_ConfigureAxis(ZqWindow owner, std::int16_t h, std::int16_t axis, std::int32_t options, const char* text)
{
    return r16("ZQDLG_ConfigureAxis", axis, {windowText(owner), h, axis, options, text});
}
std::int16_t ZQ_CALL ZQDLG_ControllerInfo(ZqWindow owner, std::int16_t h, std::int32_t zero, const char* text)
{
    return r16("ZQDLG_ControllerInfo", 0, {windowText(owner), h, zero, text});
}
std::int16_t ZQ_CALL ZQDLG_Scaling(ZqWindow owner, std::int16_t h, std::int16_t axis, std::int32_t zero, const char* text)
{
    return r16("ZQDLG_Scaling", axis, {windowText(owner), h, axis, zero, text});
}
std::int16_t ZQ_CALL ZQDLG_ShowAbout(ZqWindow owner, const char* shortName, std::int32_t zero)
{
    return r16("ZQDLG_ShowAbout", 0, {windowText(owner), shortName, zero});
}
std::int16_t ZQ_CALL ZQDLG_LoadAllAxes(std::int16_t h, std::int32_t a, std::int32_t b, std::int32_t c)
{
    return r16("ZQDLG_LoadAllAxes", 0, {h, a, b, c});
}
std::int16_t ZQ_CALL ZQDLG_StoreAllAxes(std::int16_t h, std::int32_t a, std::int32_t b, std::int32_t c)
{
    return r16("ZQDLG_StoreAllAxes", 0, {h, a, b, c});
}
std::int16_t ZQ_CALL ZQDLG_PickController(ZqWindow owner, std::int16_t current, std::int32_t a, std::int32_t b)
{
    return r16("ZQDLG_PickController", 0, {windowText(owner), current, a, b});
}

ZQ_EXPORT const ZqOrdinalEntry* ZQ_CALL ZQOrdinalTable(void)
{
    // The row with ordinal 0 ends the table, so no operation may use that ordinal. The array is
    // static because callers keep reading it through the returned pointer.
    static const ZqOrdinalEntry table[] = {ZQDLG32_OPERATIONS(ZQ_ORDINAL_TABLE_ROW){0, nullptr, nullptr}};
    return table;
}

ZQ_EXPORT void REC_ResetLibrary() {}
}
