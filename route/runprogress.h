// Follows a program run by the clock from what the console reports (a group sent, the
// car's acknowledgement, the end): which group is out, and where the car should be by
// now, from the steps' durations. Each group's clock starts when it is sent, that is at
// the acknowledgement of the one before, so a slow car or line does not add up.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "route/groups.h"

namespace route {

class RunProgress {
public:
    enum class State { Idle, Running, Finished, Aborted, DeviceLost, Failed };
    using Clock = std::function<std::int64_t()>;  // milliseconds, never going back

    explicit RunProgress(Clock clock) : m_clock(std::move(clock)) {}

    void SetClock(Clock clock) { m_clock = std::move(clock); }

    // A run starts; nothing has gone out yet.
    void Started();
    // Group `index` (0-based) went out now.
    void GroupSent(int index);
    // The car says it carried out group `index`; an answer for any other group than the one
    // in flight changes nothing.
    void Acknowledged(int index);
    // The run is over (any state but Idle and Running): the estimate stays where it is now.
    void Ended(State how);

    State GetState() const { return m_state; }
    // The group in flight, or the one the run stopped in; -1 before any went out.
    int Group() const { return m_group; }
    // How far into Group() the car should be, at most the group's time.
    double MsIntoGroup(const std::vector<RouteGroup>& groups) const;
    // The time of the groups before Group() and MsIntoGroup().
    double ElapsedMs(const std::vector<RouteGroup>& groups) const;
    Pose EstimatedPose(const std::vector<RouteGroup>& groups, const AdvanceFn& advance = {}) const;

private:
    double RawMsIntoGroup() const;

    Clock m_clock;
    State m_state = State::Idle;
    int m_group = -1;
    std::int64_t m_sentAt = 0;
    bool m_acknowledged = false;
    double m_stoppedAt = 0;  // ms into the group when the run ended
};

}  // namespace route
