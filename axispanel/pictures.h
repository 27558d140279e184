// The small pictures the forms carry, drawn rather than shipped.
#pragma once

#include <QIcon>

namespace panel {

QIcon checkMarkPicture();
QIcon crossPicture();
QIcon programIcon();

}  // namespace panel
