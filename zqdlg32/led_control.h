// The round status lamp: grey when off, green when the axis is on, red on an
// axis error.
#pragma once

#include <QColor>
#include <QWidget>

namespace zqdlg {

class LedControl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int state READ state)
public:
    LedControl(QWidget* parent, unsigned style);
    int state() const { return state_; }
    static QWidget* create(QWidget* parent, unsigned style);
    static QColor colourOf(int state);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;

private:
    void setState(int state);
    int state_ = 0;
};

}  // namespace zqdlg
