// The drive controller's sense of time: a monotonic clock and one wake-up call. Production
// uses the system's steady clock and a Qt timer; tests give a fake clock they advance by hand.
#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <functional>

class CDriveClock {
public:
    virtual ~CDriveClock() = default;
    // Milliseconds on a clock that never goes back.
    virtual qint64 NowMs() const = 0;
    // Calls `wake` once, from the event loop, when NowMs() has reached `atMs`; replaces the
    // wake-up asked for before.
    virtual void WakeAt(qint64 atMs, std::function<void()> wake) = 0;
    // No wake-up is pending any more.
    virtual void CancelWake() = 0;
};

class CSteadyClock final : public CDriveClock {
public:
    CSteadyClock();
    qint64 NowMs() const override;
    void WakeAt(qint64 atMs, std::function<void()> wake) override;
    void CancelWake() override;

private:
    QElapsedTimer m_elapsed;
    QTimer m_timer;
    qint64 m_wakeAt = 0;  // what m_timer runs for, while it is active
    std::function<void()> m_wake;
};
