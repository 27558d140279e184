// What every controller dialog needs before it opens: the motion library and
// a readable controller (and an installed axis, when it asks for one).
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "controller_key.h"

class QWidget;

namespace zqdlg {

struct DialogContext {
    const ZqApi* api = nullptr;
    ControllerView controller;
};

// Shows why and returns a negative result when the dialog cannot open; 0
// otherwise. Without an axis there is no axis check.
std::int16_t prepareDialog(QWidget* parent, const QString& caption, std::int16_t handle, DialogContext& out,
                           std::optional<int> axis = std::nullopt);

// The caption with the caller's text appended when there is one.
QString captionWith(const QString& caption, const char* text);

}  // namespace zqdlg
