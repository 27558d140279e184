// The numeric readout: right-aligned digits on a dark field, set with the
// set-text window message. A text wider than the field is drawn in the
// largest smaller font that fits; one that fits no font down to
// MinimumPixelSize is cut with a trailing ellipsis and its tooltip shows it
// whole.
#pragma once

#include <QWidget>

namespace zqdlg {

class ReadoutControl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text)
    Q_PROPERTY(QFont shownFont READ shownFont)
    Q_PROPERTY(QString shownText READ shownText)
    Q_PROPERTY(QRect textRect READ textRect)
public:
    static constexpr int MinimumPixelSize = 6;

    ReadoutControl(QWidget* parent, unsigned style);
    QString text() const { return text_; }
    // What a paint draws: the font, the text in it, and where.
    QFont shownFont() const;
    QString shownText() const;
    QRect textRect() const { return rect().adjusted(2, 0, -3, 0); }
    static QWidget* create(QWidget* parent, unsigned style);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;

private:
    void setText(const QString& text);
    QString text_;
};

}  // namespace zqdlg
