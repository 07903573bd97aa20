/*
 * Copies script records into groups of timed steps, then drives those groups. The drawn route and
 * the pose at a given time both come from the same steps, taken in order from the start pose.
 * Nothing is kept between calls.
 */
#include "route/groups.h"

#include <algorithm>

#include "script/gbk.h"
#include "script/records.h"

namespace route {

RouteGroup RouteGroupOf(const GroupRecord& record)
{
    RouteGroup group{GbkToUtf8(FieldText(record.header.name)), {}};
    const std::uint32_t count = UsedSlots(record);
    for (std::uint32_t i = 0; i < count; ++i)
        group.steps.push_back({record.slots[i].code, record.slots[i].durationMs});
    return group;
}

std::vector<RouteGroup> RouteGroupsOf(const ProgramRecord& program, int first)
{
    std::vector<RouteGroup> groups;
    const int count = static_cast<int>(UsedSlots(program));
    for (int i = std::max(first, 0); i < count; ++i)
        groups.push_back(RouteGroupOf(program.slots[i]));
    return groups;
}

// Numbers count from 1 within `groups`, wherever in the program they began; a group without steps
// still gets its leg.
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

Pose PoseInGroup(const std::vector<RouteGroup>& groups, int index, double ms, const AdvanceFn& advance)
{
    const AdvanceFn& move = advance ? advance : AdvanceFn([](const Pose& from, std::uint16_t code, double t) {
        return Advance(from, code, t);
    });
    Pose pose;
    // An index past the last group gives the end of the drive; a negative one, or no groups, skips
    // the loop and gives the start pose.
    const int last = std::min(index, static_cast<int>(groups.size()) - 1);
    for (int g = 0; g <= last; ++g) {
        for (const Step& step : groups[g].steps) {
            // With steps of 300 and 500 ms, 400 ms in leaves 100 for the second step. Time past
            // the group's end gives its last pose.
            if (g == index && ms < step.durationMs)
                return move(pose, step.code, std::max(ms, 0.0));
            pose = move(pose, step.code, step.durationMs);
            if (g == index)
                ms -= step.durationMs;
        }
    }
    return pose;
}

}  // namespace route
