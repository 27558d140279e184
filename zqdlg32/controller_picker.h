// The controller picker: lists the controllers that answer and lets the
// operator choose one, or type any ID to try.
#pragma once

#include <QList>
#include <QString>
#include <cstdint>

#include "zqapi32.h"

namespace zqdlg {

struct ProbedController {
    int id;
    QString description;
};

// IDs probed, lowest first.
constexpr int ProbedIds = 16;

// Three calls per ID (open, read configuration, close), so that a slow
// interface does not stall the picker; IDs that do not open are left out.
QList<ProbedController> probeControllers(const ZqApi& api);

// ZQDLG_PickController: the chosen ID, or a negative value when cancelled.
std::int16_t pickController(void* owner, std::int16_t currentId);

}  // namespace zqdlg
