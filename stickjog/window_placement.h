// Where a window opens when its saved place may lie off every screen (a
// screen removed since, or a hand-edited file).
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace stickjog {

// topLeft itself when a window of that size there overlaps a screen;
// otherwise the place on the nearest screen closest to it (the window
// wholly on that screen as far as it fits, its top-left always on it).
QPoint ReachableTopLeft(QPoint topLeft, QSize size, const std::vector<QRect>& screens);

// Moves window to topLeft, or onto the nearest of the machine's screens.
void MoveOntoAScreen(QWidget* window, QPoint topLeft);

}  // namespace stickjog
