/*
 * Converts template rectangles from dialog units to pixels and finds controls by numeric ID.
 * BaseUnitsOf measures a font such as DialogFont's, and DialogUnitsToPixels scales by that
 * measure, so the layout follows whichever fallback font is really in use.
 */
#include "dialog_template.h"

#include <QFontMetrics>
#include <QWidget>

namespace stickjog {
namespace {

// Rounded a * b / c, as the platform's MulDiv.
int mulDiv(int a, int b, int c) { return static_cast<int>((static_cast<long long>(a) * b * 2 + c) / (2LL * c)); }

}  // namespace

QFont DialogFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(11);  // 8 points at 96 dots per inch
    return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font)
{
    QFontMetrics metrics(font);
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Dividing 52 letters' width by 26 gives twice the average, so adding 1 and halving rounds to
    // the nearest pixel: 338 gives 13, then 7.
    int width = (metrics.horizontalAdvance(alphabet) / 26 + 1) / 2;
    return {width > 0 ? width : 1, metrics.height() > 0 ? metrics.height() : 1};
}

QRect DialogUnitsToPixels(const QRect& units, DialogBaseUnits base)
{
    return QRect(mulDiv(units.x(), base.x, 4), mulDiv(units.y(), base.y, 8), mulDiv(units.width(), base.x, 4),
                 mulDiv(units.height(), base.y, 8));
}

QWidget* DialogItem(QWidget* dialog, int id)
{
    return dialog ? dialog->findChild<QWidget*>(QString::number(id)) : nullptr;
}

}  // namespace stickjog
