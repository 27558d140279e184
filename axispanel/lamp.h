// A circular status lamp: a filled circle with a black outline.
#pragma once

#include <QColor>
#include <QWidget>

namespace panel {

class Lamp : public QWidget {
public:
    Lamp(QWidget* parent, const char* name, int left, int top);

    QColor color() const { return color_; }
    void setColor(const QColor& color);  // repaints only on a change

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

}  // namespace panel
