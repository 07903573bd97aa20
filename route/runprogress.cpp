/*
 * Turns run events and clock readings into elapsed time and a pose. The event methods store only
 * state; RawMsIntoGroup derives an unbounded time from it, MsIntoGroup limits that to the group's
 * length, and ElapsedMs and EstimatedPose build on the result.
 */
#include "route/runprogress.h"

#include <algorithm>
#include <limits>

namespace route {

void RunProgress::Started()
{
    m_state = State::Running;
    m_group = -1;
    m_acknowledged = false;
}

void RunProgress::GroupSent(int index)
{
    m_state = State::Running;
    m_group = index;
    m_sentAt = m_clock();
    m_acknowledged = false;
}

void RunProgress::Acknowledged(int index)
{
    if (m_state == State::Running && index == m_group)
        m_acknowledged = true;
}

void RunProgress::Ended(State how)
{
    // The first ending wins: a later one changes neither the state nor the frozen time.
    if (m_state != State::Running)
        return;
    // Must precede the state change, since RawMsIntoGroup reads the clock only while Running.
    m_stoppedAt = RawMsIntoGroup();
    m_state = how;
}

double RunProgress::RawMsIntoGroup() const
{
    if (m_state != State::Running)
        return m_stoppedAt;
    if (m_group < 0)
        return 0;
    // Once acknowledged, the car is at the group's end however early the answer came.
    if (m_acknowledged)
        return std::numeric_limits<double>::infinity();
    return static_cast<double>(m_clock() - m_sentAt);
}

double RunProgress::MsIntoGroup(const std::vector<RouteGroup>& groups) const
{
    if (m_group < 0 || m_group >= static_cast<int>(groups.size()))
        return 0;
    // Brings the infinity of an acknowledged group down to its full time: 1200 ms into a 1000 ms
    // group also gives 1000.
    return std::clamp(RawMsIntoGroup(), 0.0, GroupMs(groups[m_group]));
}

double RunProgress::ElapsedMs(const std::vector<RouteGroup>& groups) const
{
    double ms = 0;
    for (int g = 0; g < std::min(m_group, static_cast<int>(groups.size())); ++g)
        ms += GroupMs(groups[g]);
    return ms + MsIntoGroup(groups);
}

Pose RunProgress::EstimatedPose(const std::vector<RouteGroup>& groups, const AdvanceFn& advance) const
{
    if (m_group < 0)
        return Pose{};
    return PoseInGroup(groups, m_group, MsIntoGroup(groups), advance);
}

}  // namespace route
