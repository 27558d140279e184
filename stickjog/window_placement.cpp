/*
 * Measures a window's box against each screen's box. Any overlap returns the position unchanged;
 * otherwise the corner is clamped into the screen with the smallest squared gap, the earlier
 * screen winning a tie. An empty screen list also leaves the position as it was. MoveOntoAScreen
 * supplies the available areas and moves the widget.
 */
#include "window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <limits>

namespace stickjog {
namespace {

// 64-bit edges: a saved position can be anything a 32-bit integer holds, and
// its right edge beyond that.
struct Box {
    long long left, top, right, bottom;  // right and bottom exclusive
};

Box boxOf(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

// How far apart two boxes are on one axis; 0 when they overlap.
long long apart(long long lo1, long long hi1, long long lo2, long long hi2)
{
    // With exclusive right edges, [0, 10) and [10, 20) give 10 - 10 + 1 = 1, so boxes that merely
    // touch do not overlap.
    return std::max({0LL, lo2 - hi1 + 1, lo1 - hi2 + 1});
}

int clampInto(long long value, long long low, long long high)
{
    // For a window larger than the screen, high falls below low; low then wins, which puts the
    // top-left corner on the screen's own.
    return static_cast<int>(std::max(low, std::min(value, std::max(low, high))));
}

}  // namespace

QPoint ReachableTopLeft(QPoint topLeft, QSize size, const std::vector<QRect>& screens)
{
    const long long width = std::max(1, size.width()), height = std::max(1, size.height());
    const Box window{topLeft.x(), topLeft.y(), topLeft.x() + width, topLeft.y() + height};
    const QRect* nearest = nullptr;
    double best = std::numeric_limits<double>::infinity();
    for (const QRect& screen : screens) {
        const Box s = boxOf(screen);
        const double dx = static_cast<double>(apart(window.left, window.right, s.left, s.right));
        const double dy = static_cast<double>(apart(window.top, window.bottom, s.top, s.bottom));
        if (dx == 0 && dy == 0)
            return topLeft;
        if (dx * dx + dy * dy < best)
            best = dx * dx + dy * dy, nearest = &screen;
    }
    if (!nearest)
        return topLeft;
    const Box s = boxOf(*nearest);
    return QPoint(clampInto(window.left, s.left, s.right - width), clampInto(window.top, s.top, s.bottom - height));
}

void MoveOntoAScreen(QWidget* window, QPoint topLeft)
{
    std::vector<QRect> screens;
    for (QScreen* screen : QGuiApplication::screens())
        screens.push_back(screen->availableGeometry());
    window->move(ReachableTopLeft(topLeft, window->frameGeometry().size(), screens));
}

}  // namespace stickjog
