// What the main form and both setup dialogs share for the whole run.
#pragma once

#include <cstdint>

#include "zqapi32.h"
#include "zqdlg32.h"
#include "zqtrace.h"
#include "zq_records.h"

namespace panel {

struct PanelState {
    ZqApi api;
    ZqDlgApi dlg;
    ZqTraceApi trace;  // empty when the motion library has no capture: no tuning
    std::int16_t ControllerHandle = 0;
    std::uint16_t SelectedAxis = 1;
    ConfigurationRecord Configuration{};  // read once at start
    std::int32_t CycleSign = 0;           // 0: no cycle; else the sign of the next leg

    std::int16_t axis() const { return static_cast<std::int16_t>(SelectedAxis); }

    // The record has room for 16 axes; a larger count from the library
    // leaves the others without a known module (outside every set).
    std::int16_t selectedModuleType() const
    {
        return SelectedAxis >= 1 && SelectedAxis <= 16 ? moduleTypeOf(Configuration, SelectedAxis) : std::int16_t(-1);
    }
};

}  // namespace panel
