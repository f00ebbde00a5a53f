// The countdown "系统提示": counts down from kCountdownSeconds and ends in one
// outcome, told once through decided(). Enter and Space press the focused
// button (the shut-down button at first), Esc and the close box cancel.
#pragma once

#include <QDialog>
#include <QTimer>

class QLabel;

namespace tolvane {

class CountdownWindow : public QDialog {
    Q_OBJECT
public:
    enum class Outcome { Open, Confirmed, Cancelled, RanOut };

    explicit CountdownWindow(QWidget* parent = nullptr);

    // Shows it on top and takes the focus where the session lets a window do so.
    void ShowOnTop();
    Outcome Decided() const { return m_outcome; }
    void Decide(Outcome outcome);
    // Closes it with no outcome: nobody is left to tell.
    void Dismiss();

    void reject() override; // Esc and the close box

Q_SIGNALS:
    void decided(tolvane::CountdownWindow::Outcome outcome);

private:
    void Tick();

    QLabel* m_countdown = nullptr;
    QTimer m_timer;
    int m_remaining = 0;
    Outcome m_outcome = Outcome::Open;
};

} // namespace tolvane
