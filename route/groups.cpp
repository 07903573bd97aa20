/*
 * Turns groups of timed steps into a route, one numbered leg per group, and replays the steps to
 * find the pose at a moment.
 */
#include "route/groups.h"

#include <algorithm>

namespace route {

Route RouteOfGroups(const std::vector<RouteGroup>& groups)
{
    Route route;
    int number = 0;
    for (const RouteGroup& group : groups) {
        route.BeginLeg(++number, group.name);
        for (const Step& step : group.steps)
            route.AddStep(step);
    }
    return route;
}

double GroupMs(const RouteGroup& group)
{
    double ms = 0;
    for (const Step& step : group.steps)
        ms += step.durationMs;
    return ms;
}

Pose PoseInGroup(const std::vector<RouteGroup>& groups, int index, double ms)
{
    Pose pose;
    // A negative index yields the start pose; one past the end drives every group whole.
    const int last = std::min(index, static_cast<int>(groups.size()) - 1);
    for (int g = 0; g <= last; ++g) {
        for (const Step& step : groups[g].steps) {
            // Steps of 100 and 200 ms with ms = 150: the first is driven whole, then 50 ms of the
            // second.
            if (g == index && ms < step.durationMs)
                return Advance(pose, step.code, std::max(ms, 0.0));
            pose = Advance(pose, step.code, step.durationMs);
            if (g == index)
                ms -= step.durationMs;
        }
    }
    return pose;
}

}  // namespace route
