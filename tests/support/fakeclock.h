// The tests' clock: time moves only when the test says so, and the wake-ups due on the way
// fire in order.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "link/driveclock.h"

class FakeClock : public CDriveClock {
public:
    qint64 NowMs() const override { return m_now; }
    void WakeAt(qint64 atMs, std::function<void()> wake) override
    {
        m_at = atMs;
        m_wake = std::move(wake);
    }
    void CancelWake() override
    {
        m_at.reset();
        m_wake = {};
    }
    void Advance(qint64 ms)
    {
        const qint64 end = m_now + ms;
        while (m_at && *m_at <= end) {
            m_now = std::max(m_now, *m_at);
            m_at.reset();
            std::exchange(m_wake, {})();
        }
        m_now = end;
    }

private:
    qint64 m_now = 1'000'000;
    std::optional<qint64> m_at;
    std::function<void()> m_wake;
};
