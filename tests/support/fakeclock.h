// The tests' clock: time moves only when the test says so, and the wake-ups due on the way
// fire in order.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "link/driveclock.h"

// The one wake-up a clock keeps: when, and what it calls.
struct FakeWake {
    std::optional<qint64> at;
    std::function<void()> wake;
    void Set(qint64 atMs, std::function<void()> call)
    {
        at = atMs;
        wake = std::move(call);
    }
    void Cancel()
    {
        at.reset();
        wake = {};
    }
    // Fires it, the clock standing at its time (never going back).
    void Fire(qint64& now)
    {
        now = std::max(now, *at);
        at.reset();
        std::exchange(wake, {})();
    }
};

class FakeClock : public CDriveClock {
public:
    qint64 NowMs() const override { return m_now; }
    void WakeAt(qint64 atMs, std::function<void()> wake) override { m_wake.Set(atMs, std::move(wake)); }
    void CancelWake() override { m_wake.Cancel(); }
    void Advance(qint64 ms)
    {
        const qint64 end = m_now + ms;
        while (m_wake.at && *m_wake.at <= end)
            m_wake.Fire(m_now);
        m_now = end;
    }

private:
    qint64 m_now = 1'000'000;
    FakeWake m_wake;
};
