// Answers modal dialogs from inside their event loops: each answer runs once,
// in order, on the next modal widget that was not active before it. Useful
// for any test that calls an operation which blocks in QDialog::exec().
#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

class ModalScript {
public:
    using Answer = std::function<void(QWidget* dialog)>;

    explicit ModalScript(std::vector<Answer> answers) : answers_(std::move(answers))
    {
        last_ = QApplication::activeModalWidget();
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(5);
    }

    // How many answers have run.
    std::size_t answered() const { return next_; }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == last_ || next_ >= answers_.size())
            return;
        last_ = modal;
        // Run outside this timer's slot: an answer that opens another modal
        // loop must leave the timer free to answer that one too.
        Answer answer = answers_[next_++];
        QTimer::singleShot(0, modal, [answer, modal] { answer(modal); });
    }

    std::vector<Answer> answers_;
    std::size_t next_ = 0;
    QPointer<QWidget> last_;
    QTimer timer_;
};

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

// Small hands for answers: fill an edit box, press a button, by objectName.
inline void typeInto(QWidget* dialog, const char* name, const QString& text)
{
    auto* edit = dialog->findChild<QLineEdit*>(name);
    if (edit) {
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
}

inline void press(QWidget* dialog, const char* name)
{
    if (auto* button = dialog->findChild<QAbstractButton*>(name))
        QTest::mouseClick(button, Qt::LeftButton);
}
