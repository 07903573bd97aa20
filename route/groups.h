// A program as the route sees it: groups of timed steps driven one after another from the
// start pose, and where the car is at a given time into one of them.
#pragma once

#include <string>
#include <vector>

#include "route/route.h"

namespace route {

// A group as a program holds it: its name and its steps.
struct RouteGroup {
    std::string name;  // UTF-8
    std::vector<Step> steps;
    bool operator==(const RouteGroup&) const = default;
};

// Drives the groups one after another from the start pose, one named leg per group.
Route RouteOfGroups(const std::vector<RouteGroup>& groups);

// The time the car spends on a group's steps.
double GroupMs(const RouteGroup& group);

// Where the car is `ms` into group `index` (clamped to the group's time), every group
// starting where the one before it ended.
Pose PoseInGroup(const std::vector<RouteGroup>& groups, int index, double ms);

}  // namespace route
