// The numeric readout: right-aligned digits on a dark field, set with the
// set-text window message.
#pragma once

#include <QWidget>

namespace zqdlg {

class ReadoutControl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text)
public:
    ReadoutControl(QWidget* parent, unsigned style);
    QString text() const { return text_; }
    static QWidget* create(QWidget* parent, unsigned style);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;

private:
    void setText(const QString& text);
    QString text_;
};

}  // namespace zqdlg
