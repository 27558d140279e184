/*
 * Makes fonts from a list of fallback families, builds labels sized to their text, and centres a
 * window on its screen. The forms pass pixel positions and pixel font sizes, so text and
 * coordinates share one unit.
 */
#include "form_style.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWidget>

namespace panel {

QFont formFont(const QString& family, int pixelSize, bool bold)
{
    QFont font;
    if (family == QLatin1String("Arial"))
        font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    else
        font.setFamilies({family, QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QLabel* placeLabel(QWidget* parent, const char* name, const QString& text, int left, int top, const QFont& font)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    // Must follow setFont(), because the fitted size is worked out from the current font.
    label->adjustSize();
    label->move(left, top);
    return label;
}

void centreOnScreen(QWidget* window)
{
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // move() places the frame's corner, so the frame with its title bar is centred, not just the
    // client area.
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

}  // namespace panel
