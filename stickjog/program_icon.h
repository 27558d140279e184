// The program's window icon: the picture of its desktop entry.
#pragma once

#include <QIcon>

namespace stickjog {

QIcon ProgramIcon();

}  // namespace stickjog
