#include "owedanswers.h"

#include <algorithm>

const OwedAnswer& COwedAnswers::Queue(qint64 now, qint64 ms, OwedAnswer::Kind kind, int activity, int group)
{
    const qint64 start = m_owed.empty() ? now : std::max(now, m_owed.back().dueAt);
    m_owed.push_back({start + ms, kind, activity, group});
    return m_owed.back();
}

const OwedAnswer& COwedAnswers::Jump(qint64 now, qint64 ms, OwedAnswer::Kind kind, int activity)
{
    m_owed.clear();
    m_owed.push_back({now + ms, kind, activity, -1});
    return m_owed.back();
}

std::optional<OwedAnswer> COwedAnswers::Pay()
{
    if (m_owed.empty())
        return std::nullopt;
    OwedAnswer paid = m_owed.front();
    m_owed.pop_front();
    return paid;
}
