// The small black field in the "Position" group box that shows where the two
// jogged axes stand, as a white crosshair.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>

#include "axis_settings.h"

namespace stickjog {

// The point message: wParam the X per-mille value, lParam the Y per-mille
// value, both 32-bit signed.
constexpr unsigned PlotPointMessage = 0x0400;
constexpr int PlotWindowId = 121;

// The 16 x 16 crosshair resource, loaded once and kept for the whole run.
const QImage& CrosshairBitmap();

class PlotWindow : public QWidget {
    Q_OBJECT
public:
    explicit PlotWindow(QWidget* parent);

    // The window's own storage: DrawnX, DrawnY, TargetX, TargetY and a spare
    // word, all starting at 500.
    enum Word { DrawnX, DrawnY, TargetX, TargetY };
    std::int32_t word(Word w) const { return words_[w]; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;

private:
    void pointMessage(std::int32_t xPerMille, std::int32_t yPerMille);
    std::int32_t words_[5] = {500, 500, 500, 500, 0};
};

// Registers "PlotWindowClass" the first time; returns true always.
bool RegisterPlotWindowClass();

// Creates the plot window inside the group box, child ID 121, visible.
QWidget* CreatePlotWindow(QWidget* groupBox122);

// trunc((LastPosition - MinTravel) / (MaxTravel - MinTravel) * 1000), clamped
// to the 32-bit range; a NaN (zero span at its own position, or infinite
// travel limits) gives 500, the middle.
std::int32_t PlotPerMille(const AxisSettings& axis);

// Sends (not posts) the point message, so the window has its target before
// the caller goes on.
void SendPlotPoint(QWidget* plotWindow, const AxisSettings& x, const AxisSettings& y);

}  // namespace stickjog
