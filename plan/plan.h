// A plan (路线规划): a floor in millimetres, the car's start pose and the waypoints it is to
// drive through, each leg marked as driven (straight, reversing, or along an arc); compiled
// under a car profile into the car's own moves, one group per leg. Plain C++ over profile/,
// route/ and the script model.
//
// World frame as the route's (route/motion.h): millimetres, x to the east, y to the north,
// headings in degrees counterclockwise from east. The floor's lower left corner is (0, 0).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "profile/carprofile.h"
#include "route/groups.h"
#include "route/motion.h"

struct ProgramRecord;

namespace plan {

// How the car drives the leg that reaches a waypoint.
enum class LegMark {
    Straight,  // a turn in place to the leg's heading (the shorter side), then 前
    Reverse,   // a turn in place so that the car's back faces the waypoint, then 后
    Curve,     // a turn in place, then one arc of 左前 or 右前 (whichever needs the shorter
               // turn first) at that diagonal's radius, ending on the waypoint
};

struct Waypoint {
    double xMm = 0.0;
    double yMm = 0.0;
    LegMark mark = LegMark::Straight;  // of the leg from the waypoint before (or the start)
    std::string name;                  // UTF-8; the group's name when set, else "第 N 段"
    bool operator==(const Waypoint&) const = default;
};

// A picture of the real floor behind the plan: its file (as the plan file names it, relative
// to the plan file's folder where it is not absolute), two points in the picture's pixels and
// the distance between them on the floor. The picture's top left corner lies on the floor's
// top left corner, scaled by distance / pixels.
struct FloorPicture {
    std::string file;  // UTF-8
    double ax = 0.0, ay = 0.0, bx = 0.0, by = 0.0;
    double distanceMm = 0.0;
    bool operator==(const FloorPicture&) const = default;
};

struct Plan {
    std::string name;  // UTF-8; the compiled program's name
    double floorWidthMm = 4000.0;
    double floorDepthMm = 3000.0;
    route::Pose start{500.0, 500.0, 90.0};
    std::vector<Waypoint> waypoints;
    std::optional<FloorPicture> picture;
    bool operator==(const Plan&) const;
};

// One leg as the car of a profile drives it from where the leg before really ended.
struct PlannedLeg {
    std::vector<route::Step> steps;  // the car's own moves, whole ms, none longer than 65535
    std::vector<route::Pose> path;   // poses along what the car drives, for drawing: the leg's
                                     // start first, its end last
    route::Pose end;                 // where the car of the profile ends
    double distanceMm = 0.0;
    double ms = 0.0;
    std::string refusal;  // UTF-8, naming the leg ("第 2 段…"); set when this leg cannot be
                          // driven: an arc longer than the diagonal's diameter (how far apart
                          // the points are and the car's turning diameter, in cm), a leg that
                          // needs more than 12 commands (how many), a waypoint where the car
                          // already is. Steps and path are then empty and `end` is the waypoint
                          // itself at the heading of the straight line to it, so that the legs
                          // after it are still planned.
};

// Every leg of the plan under `car`, in order (one per waypoint). Each leg starts where the car
// of the profile ends the one before, whole-millisecond rounding included, so that errors do
// not add up from leg to leg.
std::vector<PlannedLeg> PlanLegs(const Plan& plan, const profile::CarProfile& car);

// The plan as a program: one group per leg, named by its waypoint or "第 N 段"; each command's
// text as the console composes it. Refused (UTF-8, whole words for the operator) when a leg
// cannot be driven (PlannedLeg::refusal: an arc too wide, more than 12 commands, a waypoint
// where the car already is), the plan needs more than 100 groups (the refusal says how many it
// needs), or there is no waypoint. A name longer than a record's field (30 GBK bytes) is cut
// there by ToProgram; the text form refuses such names.
struct Compiled {
    std::string programName;  // UTF-8
    std::vector<route::RouteGroup> groups;
};
std::variant<Compiled, std::string> Compile(const Plan& plan, const profile::CarProfile& car);
// The compiled program as the console's record (names and texts in GBK).
void ToProgram(const Compiled& compiled, ProgramRecord& program);

// The other way round: a program's groups drawn from the plan's start pose under `car`; a
// group that is a move of a plan's leg (an optional turn in place, then 前 or 后 in one or more
// commands, or one arc of 左前/右前) gives a waypoint where the car ends it; nothing when a
// group is of any other shape.
std::optional<std::vector<Waypoint>> WaypointsOf(const std::vector<route::RouteGroup>& groups,
                                                 const route::Pose& start, const profile::CarProfile& car);

// --- the text form (plantext.cpp) ---
//
//   路线 第一课：门口到桌子
//   场地 400 × 300 厘米
//   起点 50 50 厘米 朝向 90 度
//   底图 "教室.jpg" 点 12 30 到 812 30 相距 350 厘米
//   路点 120 50 名 门口
//   路点 200 150 倒车
//   路点 300 250 弧线 名 桌子
//
// One item a line, `#` comments, UTF-8, the conventions of programs as text and car profiles;
// figures in centimetres on the floor (kept to a tenth of a millimetre) and degrees. The exact
// grammar is the reader's.
std::variant<Plan, profile::TextError> ReadPlan(std::string_view utf8);
std::string WritePlan(const Plan& plan);
// Reads the plan in the file `fsPath` as `--car FILE` reads a profile (profile::ReadProfileFile).
bool ReadPlanFile(const std::string& fsPath, Plan* plan, std::string* error);
// Whether a text reads as a plan rather than a program (its first item is 路线, 场地, 起点, 底图
// or 路点): korvala-text and korvala-send take either.
bool LooksLikePlan(std::string_view utf8);
// A plan's text compiled for `car` into the console's record, as korvala-text and korvala-send
// take a plan where they take a program. Empty on success, with the plan read in `plan` when
// given; else why (UTF-8): where the text is wrong ("“FILE”第 L 行第 C 列：…", `shown` naming
// the file) or the compiler's refusal, and `program` untouched.
std::string CompilePlanText(std::string_view utf8, const std::string& shown, const profile::CarProfile& car,
                            ProgramRecord& program, Plan* plan = nullptr);

}  // namespace plan
