#include "driveclock.h"

#include <algorithm>

CSteadyClock::CSteadyClock()
{
    m_elapsed.start();
    m_timer.setSingleShot(true);
    // A coarse timer may fire early, and a count of whole seconds must not show one too few.
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (auto wake = std::exchange(m_wake, {}))
            wake();
    });
}

qint64 CSteadyClock::NowMs() const
{
    return m_elapsed.elapsed();
}

void CSteadyClock::WakeAt(qint64 atMs, std::function<void()> wake)
{
    m_wake = std::move(wake);
    // The controller asks again at every change of its state, mostly for the time it asked
    // before: the timer already runs for it, and starting it again would take it out of the
    // event loop's timers and put it back.
    if (m_timer.isActive() && m_wakeAt == atMs)
        return;
    m_wakeAt = atMs;
    m_timer.start(static_cast<int>(std::clamp<qint64>(atMs - NowMs(), 0, 24 * 3600 * 1000)));
}

void CSteadyClock::CancelWake()
{
    m_timer.stop();
    m_wake = {};
}
