// The library's own binding of ZQAPI32: the same file as the program's, so
// dlopen hands both the same instance and the program's handles are valid
// here.
#pragma once

#include <QString>

#include "zqapi32.h"

namespace zqdlg {

// nullptr when ZQAPI32 cannot be loaded; error then says why. A failed load
// is tried again on the next call.
const ZqApi* motionApi(QString& error);

}  // namespace zqdlg
