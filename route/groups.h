// A program as the route sees it: groups of timed steps driven one after another from the
// start pose, and where the car is at a given time into one of them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "route/route.h"

// The script's records (script/records.h), whose field named `slots` Qt's keyword macros would
// swallow in the windows that draw routes.
struct GroupRecord;
struct ProgramRecord;

namespace route {

// A group as a program holds it: its name and its steps.
struct RouteGroup {
    std::string name;  // UTF-8
    std::vector<Step> steps;
    bool operator==(const RouteGroup&) const = default;
};

// A group record as the route sees it: its name in UTF-8 and the steps up to its count.
RouteGroup RouteGroupOf(const GroupRecord& record);
// The groups of a program record from group `first` (0-based) on, as a run from there sends them.
std::vector<RouteGroup> RouteGroupsOf(const ProgramRecord& program, int first = 0);

// Drives the groups one after another from the start pose, one named leg per group.
Route RouteOfGroups(const std::vector<RouteGroup>& groups);

// The time the car spends on a group's steps.
double GroupMs(const RouteGroup& group);

// How a car moves: where it is after `ms` of the step with `code` from `from` (route::Advance
// for the built-in car; a car profile's otherwise).
using AdvanceFn = std::function<Pose(const Pose& from, std::uint16_t code, double ms)>;

// Where the car is `ms` into group `index` (clamped to the group's time), every group
// starting where the one before it ended, moving by `advance` (the built-in car when empty).
Pose PoseInGroup(const std::vector<RouteGroup>& groups, int index, double ms, const AdvanceFn& advance = {});

}  // namespace route
