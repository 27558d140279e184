/*
 * Draws two axis positions as a crosshair on a black field. PlotPerMille turns each axis into
 * thousandths of its travel, and SendPlotPoint passes the pair to the window as one message.
 * PlotWindow scales them to its current size, keeps the pixel as the target and asks for a
 * repaint; the paint then records what it drew, which is how a later message knows whether
 * anything moved. The window is made through a registered class name, so registration has to come
 * before creation.
 */
#include "plot_window.h"

#include <QPaintEvent>
#include <QPainter>
#include <cmath>
#include <limits>

#include "window_class.h"
#include "window_message.h"

// Resources compiled into a static library register only when asked to.
static void initStickjogResources() { Q_INIT_RESOURCE(stickjog_resources); }

namespace stickjog {
namespace {

constexpr const char* ClassName = "PlotWindowClass";

QWidget* createPlotWindow(QWidget* parent, unsigned) { return new PlotWindow(parent); }

// Position in [0, limit] of value per mille of extent, clamped before any
// conversion so that no per-mille value can overflow or fault.
std::int32_t clampedPixel(double pixel, int limit)
{
    // Written as a negated test so that a NaN also ends here; converting a NaN or an out-of-range
    // double to an integer is undefined.
    if (!(pixel > 0))
        return 0;
    if (pixel > limit)
        return limit;
    return static_cast<std::int32_t>(pixel);
}

}  // namespace

const QImage& CrosshairBitmap()
{
    // The resource has to be registered before the image opens its ":/" path, so both steps sit in
    // the one-time initialiser.
    static const QImage bitmap = [] {
        initStickjogResources();
        return QImage(QStringLiteral(":/stickjog/crosshair.bmp"));
    }();
    return bitmap;
}

PlotWindow::PlotWindow(QWidget* parent) : QWidget(parent)
{
    // The paint fills the whole field itself; no separate erase.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    // Loads the image now, so that the first paint does not have to.
    CrosshairBitmap();
}

bool PlotWindow::event(QEvent* e)
{
    if (auto* m = zq::WindowMessageEvent::from(e)) {
        if (m->message == PlotPointMessage) {
            pointMessage(static_cast<std::int32_t>(m->wParam), static_cast<std::int32_t>(m->lParam));
            m->result = 0;
            return true;
        }
    }
    return QWidget::event(e);
}

void PlotWindow::pointMessage(std::int32_t xPerMille, std::int32_t yPerMille)
{
    const int w = width();
    // Y is turned over because widget rows grow downwards: in a field 200 wide and 100 high, the
    // point (250, 250) lands at pixel (50, 75).
    const int h = height();
    // The products are whole numbers well inside a double's exact range.
    std::int32_t px = clampedPixel(static_cast<double>(w) * xPerMille * 0.001, w);
    std::int32_t py = clampedPixel(std::trunc(h - static_cast<double>(h) * yPerMille * 0.001), h);
    // A point that falls on the pixel already painted asks for no repaint.
    if (px != words_[DrawnX] || py != words_[DrawnY]) {
        words_[TargetX] = px;
        words_[TargetY] = py;
        update();
    }
}

void PlotWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.setClipRect(rect());
    const std::int32_t x = words_[TargetX];
    const std::int32_t y = words_[TargetY];
    const QImage& bitmap = CrosshairBitmap();
    // A null image, as when the resource cannot be read, leaves the plain black field.
    if (!bitmap.isNull())
        painter.drawImage(QPoint(x - bitmap.width() / 2, y - bitmap.height() / 2), bitmap);
    words_[DrawnX] = x;
    words_[DrawnY] = y;
}

bool RegisterPlotWindowClass()
{
    static bool toRegister = true;
    if (toRegister) {
        toRegister = false;
        zq::registerWindowClass(ClassName, &createPlotWindow);
    }
    return true;
}

QWidget* CreatePlotWindow(QWidget* groupBox122)
{
    const QRect client = groupBox122->contentsRect();
    const int w = client.width();
    const int h = client.height();
    // A 200 x 100 client area gives a 180 x 85 field, set in by 10 from the left and 10 from the
    // top.
    const QRect place(client.left() + static_cast<int>(w * 0.05), client.top() + static_cast<int>(h * 0.1),
                      static_cast<int>(w * 0.9), static_cast<int>(h * 0.85));
    RegisterPlotWindowClass();
    QWidget* window = zq::createWindow(ClassName, groupBox122, PlotWindowId, 0);
    if (!window)
        return nullptr;
    window->setGeometry(place);
    window->show();
    return window;
}

std::int32_t PlotPerMille(const AxisSettings& axis)
{
    // Position 5 in a travel of -10 to 10 gives 15 / 20 * 1000 = 750. Positions outside the travel
    // give values below 0 or above 1000, which the window clamps to its edge.
    double perMille = std::trunc((axis.LastPosition - axis.MinTravel) / (axis.MaxTravel - axis.MinTravel) * 1000);
    // Tested before the limits, since a NaN fails both comparisons and would reach the cast.
    if (std::isnan(perMille))
        return 500;
    constexpr double low = std::numeric_limits<std::int32_t>::min();
    constexpr double high = std::numeric_limits<std::int32_t>::max();
    if (perMille <= low)
        return std::numeric_limits<std::int32_t>::min();
    if (perMille >= high)
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(perMille);
}

void SendPlotPoint(QWidget* plotWindow, const AxisSettings& x, const AxisSettings& y)
{
    if (!plotWindow)
        return;
    // Going through the signed pointer-sized type extends the sign, so a negative X comes back
    // unchanged when pointMessage's caller narrows it to 32 bits.
    zq::sendWindowMessage(plotWindow, PlotPointMessage, static_cast<std::uintptr_t>(static_cast<std::intptr_t>(PlotPerMille(x))),
                          static_cast<std::intptr_t>(PlotPerMille(y)));
}

}  // namespace stickjog
