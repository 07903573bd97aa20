// One fake clock for several drive controllers (the cars of a fleet): each car's controller
// gets a view of its own, with its own wake-up, on the one time the test moves. The wake-ups
// due on the way fire in time order, whichever car they belong to.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "link/driveclock.h"
#include "tests/support/fakeclock.h"

class SharedFakeClock {
public:
    class View : public CDriveClock {
    public:
        explicit View(SharedFakeClock& clock) : m_clock(clock) { m_clock.m_views.push_back(this); }
        ~View() override
        {
            auto& views = m_clock.m_views;
            views.erase(std::remove(views.begin(), views.end(), this), views.end());
        }
        qint64 NowMs() const override { return m_clock.m_now; }
        void WakeAt(qint64 atMs, std::function<void()> wake) override { m_wake.Set(atMs, std::move(wake)); }
        void CancelWake() override { m_wake.Cancel(); }

    private:
        friend class SharedFakeClock;
        SharedFakeClock& m_clock;
        FakeWake m_wake;
    };

    std::unique_ptr<CDriveClock> MakeView() { return std::make_unique<View>(*this); }
    qint64 NowMs() const { return m_now; }

    void Advance(qint64 ms)
    {
        const qint64 end = m_now + ms;
        for (;;) {
            View* next = nullptr;
            for (View* view : m_views)
                if (view->m_wake.at && *view->m_wake.at <= end &&
                    (!next || *view->m_wake.at < *next->m_wake.at))
                    next = view;
            if (!next)
                break;
            next->m_wake.Fire(m_now);
        }
        m_now = end;
    }

private:
    qint64 m_now = 1'000'000;
    std::vector<View*> m_views;
};
