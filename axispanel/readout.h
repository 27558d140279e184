// A position readout of the main form: a fixed box whose text is never
// clipped into another number.
#pragma once

#include <QLabel>

namespace panel {

// Right-aligned. A text wider than the box is drawn in the largest smaller
// font that fits. One that fits no font down to MinimumPixelSize is cut, in
// the form's font, with a trailing ellipsis, and its tooltip shows it whole.
// text() is always the whole text.
class Readout : public QLabel {
public:
    static constexpr int MinimumPixelSize = 8;

    Readout(const QString& text, QWidget* parent);

    // What a paint draws: the font and the text in it.
    QFont shownFont() const;
    QString shownText() const;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
};

}  // namespace panel
