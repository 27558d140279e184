// The fonts and colours the forms name, with their stand-ins on this system.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace panel {

// "Arial" falls back to its metric twin; "MS Sans Serif" and "System" to a
// plain sans font. Sizes are in pixels.
QFont formFont(const QString& family, int pixelSize, bool bold = false);

inline const QColor Lime{0, 255, 0};
inline const QColor Yellow{255, 255, 0};
inline const QColor Red{255, 0, 0};
inline const QColor Grey{128, 128, 128};

// A label placed at left,top that sizes itself to its text.
QLabel* placeLabel(QWidget* parent, const char* name, const QString& text, int left, int top, const QFont& font);

// Moves a top-level window to the centre of its screen.
void centreOnScreen(QWidget* window);

}  // namespace panel
