#include "owedanswers.h"

#include <algorithm>

namespace {

// When a frame of `ms` sent at `now` is due behind `before` (the frame ahead of it, if any).
qint64 DueBehind(const OwedAnswer* before, qint64 now, qint64 ms)
{
    if (ms == OwedAnswer::kUnknownLength || (before && !before->Due()))
        return OwedAnswer::kUnknown;
    const qint64 start = before ? std::max(now, before->dueAt) : now;
    return start + ms;
}

}  // namespace

const OwedAnswer& COwedAnswers::Queue(qint64 now, qint64 ms, OwedAnswer::Kind kind, int activity, int group,
                                      quint64 written)
{
    const OwedAnswer* before = m_owed.empty() ? nullptr : &m_owed.back();
    m_owed.push_back({DueBehind(before, now, ms), ms, kind, activity, group, written});
    return m_owed.back();
}

const OwedAnswer& COwedAnswers::Jump(qint64 now, qint64 ms, OwedAnswer::Kind kind, int activity,
                                     quint64 written)
{
    m_owed.clear();
    m_owed.push_back({now + ms, ms, kind, activity, -1, written});
    return m_owed.back();
}

std::optional<OwedAnswer> COwedAnswers::Pay(qint64 now)
{
    if (m_owed.empty())
        return std::nullopt;
    OwedAnswer paid = m_owed.front();
    m_owed.pop_front();
    if (!paid.Due()) {
        // The car is done with it now: what it had queued behind it is due from here.
        const OwedAnswer* before = nullptr;
        for (OwedAnswer& o : m_owed) {
            o.dueAt = DueBehind(before, now, o.ms);
            before = &o;
        }
    }
    return paid;
}

void COwedAnswers::Delay(qint64 ms)
{
    for (OwedAnswer& o : m_owed) {
        if (o.Due())
            o.dueAt += ms;
    }
}

bool COwedAnswers::AnyUnknown() const
{
    return std::any_of(m_owed.begin(), m_owed.end(), [](const OwedAnswer& o) { return !o.Due(); });
}

std::optional<qint64> COwedAnswers::DoneAt() const
{
    if (m_owed.empty())
        return std::nullopt;
    return m_owed.back().dueAt;  // kUnknown behind any frame of unknown length
}
