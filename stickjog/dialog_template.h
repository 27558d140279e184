// Dialog templates are laid out in dialog units, converted to pixels from the
// dialog font's average character size as the platform does.
#pragma once

#include <QFont>
#include <QRect>

class QWidget;

namespace stickjog {

// The stand-in for the 8-point "MS Sans Serif" of the templates.
QFont DialogFont();

// Horizontal units are a quarter of the average character width, vertical
// units an eighth of the character height.
struct DialogBaseUnits {
    int x;
    int y;
};
DialogBaseUnits BaseUnitsOf(const QFont& font);
QRect DialogUnitsToPixels(const QRect& units, DialogBaseUnits base);

// The control with the numeric ID (its objectName), or nullptr.
QWidget* DialogItem(QWidget* dialog, int id);

}  // namespace stickjog
