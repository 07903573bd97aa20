// The stop key: one key that stops the car from every window of the console, the modal ones
// (the duration dialog, file dialogs, message boxes) and 驾驶 included. An application-wide
// event filter sees the key before any window does, also inside a nested modal loop, and
// triggers the console's 中止 action, which calls what the 中止 button calls.
#pragma once

#include <QObject>
#include <QPointer>

class QAction;
class QKeyEvent;

class CStopKey : public QObject {
public:
    // Watches the application's key events for the shortcuts of `stop` while it lives.
    explicit CStopKey(QAction* stop, QObject* parent = nullptr);
    ~CStopKey() override;

    // Whether `event`'s keys are one of the stop key's (the keypad's modifier aside).
    bool IsStopKey(const QKeyEvent* event) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QAction> m_stop;
};
