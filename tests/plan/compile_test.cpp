// Compiling plans: exact commands under the test car for the shapes a lesson draws (worked out
// by hand from its figures), the refusals, the shorter side of each turn, the record the
// console gets, the round trip back through the route to every waypoint, and a program's
// groups read back as waypoints.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "plan/plan.h"
#include "profile/carprofile.h"
#include "script/directions.h"
#include "script/gbk.h"
#include "script/records.h"
#include "tests/plan/plan_fixture.h"

namespace {

using plan::LegMark;
using plantest::At;
using plantest::PlanOf;
using route::Step;

constexpr std::uint16_t kF = direction::kForward, kB = direction::kBackward, kL = direction::kLeft,
                        kR = direction::kRight, kFL = kF | kL, kFR = kF | kR;

struct CompileCase {
    const char* name;
    plan::Plan plan;
    std::vector<std::vector<Step>> groups;  // expected, when it compiles
    std::vector<std::string> refusal;       // what the refusal says, when it does not
};

void PrintTo(const CompileCase& c, std::ostream* os)
{
    *os << c.name;
}

plan::Plan Many(int waypoints)
{
    plan::Plan p = PlanOf({0, 0, 90}, {});
    for (int i = 1; i <= waypoints; ++i)
        p.waypoints.push_back(At(0, 100.0 * i));
    return p;
}

const double r = plantest::kLeftArcMm, rr = plantest::kRightArcMm;

// 1 m at 400 mm/s is 2500 ms and its lag 50; a quarter turn at 100 °/s 900 ms and 20; at 80 °/s
// 1125 ms and 30.
const CompileCase kCases[] = {
    {"SquareCounterclockwise",
     PlanOf({1500, 500, 90}, {At(1500, 1500), At(500, 1500), At(500, 500), At(1500, 500)}),
     {{{kF, 2550}}, {{kL, 920}, {kF, 2550}}, {{kL, 920}, {kF, 2550}}, {{kL, 920}, {kF, 2550}}},
     {}},
    {"SquareClockwise",
     PlanOf({500, 500, 90}, {At(500, 1500), At(1500, 1500), At(1500, 500), At(500, 500)}),
     {{{kF, 2550}}, {{kR, 1155}, {kF, 2550}}, {{kR, 1155}, {kF, 2550}}, {{kR, 1155}, {kF, 2550}}},
     {}},
    // 30 m is 75000 ms of driving: two commands of half of it, each with its own lag.
    {"SplitInTwo", PlanOf({0, 0, 90}, {At(0, 30000)}), {{{kF, 37550}, {kF, 37550}}}, {}},
    // 70 m: 175000 ms in three shares of 58333⅓, rounded so that they add up to it exactly.
    {"SplitInThree", PlanOf({0, 0, 90}, {At(0, 70000)}), {{{kF, 58383}, {kF, 58384}, {kF, 58383}}}, {}},
    // 300 mm at 300 mm/s backwards, the back already facing the waypoint.
    {"ReverseStraightBack", PlanOf({1500, 500, 90}, {At(1500, 200, LegMark::Reverse)}), {{{kB, 1040}}}, {}},
    // The waypoint to the east: the car turns to face west, then backs 600 mm.
    {"ReverseAfterTurn",
     PlanOf({1500, 500, 90}, {At(2100, 500, LegMark::Reverse)}),
     {{{kL, 920}, {kB, 2040}}},
     {}},
    // A quarter of 左前's circle: 90° at 60 °/s and its lag; no turn before it.
    {"CurveQuarterLeft",
     PlanOf({1000, 1000, 90}, {At(1000 - r, 1000 + r, LegMark::Curve)}),
     {{{kFL, 1570}}},
     {}},
    // A quarter of 右前's circle: 90° at 50 °/s and its lag.
    {"CurveQuarterRight",
     PlanOf({1000, 1000, 90}, {At(1000 + rr, 1000 + rr, LegMark::Curve)}),
     {{{kFR, 1860}}},
     {}},
    // Facing east, the same quarter arc needs a quarter turn to the left first.
    {"CurveAfterTurn",
     PlanOf({1000, 1000, 0}, {At(1000 - r, 1000 + r, LegMark::Curve)}),
     {{{kL, 920}, {kFL, 1570}}},
     {}},
    // Half of 左前's circle: the chord is its diameter, the longest arc there is.
    {"CurveHalfCircle",
     PlanOf({1000, 1000, 90}, {At(1000 - 2 * r, 1000, LegMark::Curve)}),
     {{{kFL, 3070}}},
     {}},
    {"CurvePastTheDiameter",
     PlanOf({1000, 1000, 90}, {At(1000, 2000, LegMark::Curve)}),
     {},
     {"第 1 段", "100.0 厘米", "57.3 厘米"}},
    {"HundredGroups", Many(100), std::vector<std::vector<Step>>(100, {{kF, 300}}), {}},
    {"PastHundredGroups", Many(101), {}, {"101 组", "100 组"}},
    // 12 commands of 65400 ms of driving (each within 65535 with its lag) carry 313.92 m.
    {"TwelveCommands", PlanOf({0, 0, 90}, {At(0, 313920)}), {std::vector<Step>(12, {kF, 65450})}, {}},
    // A quarter turn, then 750 s of driving in 12: one command past a group.
    {"PastTwelveCommands", PlanOf({0, 0, 90}, {At(300000, 0)}), {}, {"第 1 段", "13 条命令", "12 条"}},
    {"SecondLegRefused", PlanOf({0, 0, 90}, {At(0, 1000), At(0, 1000)}), {}, {"第 2 段", "重合"}},
    {"NoWaypoint", PlanOf({0, 0, 90}, {}), {}, {"没有路点"}},
};

class Compiling : public ::testing::TestWithParam<CompileCase> {};

TEST_P(Compiling, GivesTheCarsOwnMoves)
{
    const CompileCase& c = GetParam();
    const auto compiled = plan::Compile(c.plan, plantest::TestCar());
    if (!c.refusal.empty()) {
        ASSERT_TRUE(std::holds_alternative<std::string>(compiled));
        for (const std::string& words : c.refusal)
            EXPECT_NE(std::get<std::string>(compiled).find(words), std::string::npos)
                << std::get<std::string>(compiled) << " lacks " << words;
        return;
    }
    ASSERT_TRUE(std::holds_alternative<plan::Compiled>(compiled)) << std::get<std::string>(compiled);
    const plan::Compiled& got = std::get<plan::Compiled>(compiled);
    EXPECT_EQ(got.programName, "测试路线");
    ASSERT_EQ(got.groups.size(), c.groups.size());
    for (std::size_t g = 0; g < got.groups.size(); ++g) {
        EXPECT_EQ(got.groups[g].name, "第 " + std::to_string(g + 1) + " 段");
        EXPECT_EQ(got.groups[g].steps, c.groups[g]) << "group " << g + 1;
    }
}
INSTANTIATE_TEST_SUITE_P(Plans, Compiling, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The turn before a leg goes the shorter way: 左 counterclockwise at 100 °/s after 20 ms, 右
// clockwise at 80 °/s after 30 ms; half a turn goes left; a turn that rounds to no time at all
// is left out.
struct TurnCase {
    const char* name;
    double heading;  // the car's, at the start
    double bearing;  // of the waypoint from the start
    Step turn;       // the first command; 前 when no turn is made
};
void PrintTo(const TurnCase& c, std::ostream* os)
{
    *os << c.name;
}
const TurnCase kTurns[] = {
    {"QuarterRight", 90, 0, {kR, 1155}},         {"QuarterLeft", 90, 180, {kL, 920}},
    {"AlmostHalfLeft", 0, 179, {kL, 1810}},      {"AlmostHalfRight", 0, -178, {kR, 2255}},
    {"HalfGoesLeft", 0, 180, {kL, 1820}},        {"HalfFromNorthGoesLeft", 90, 270, {kL, 1820}},
    {"LeftOverEast", 350, 10, {kL, 220}},        {"RightOverEast", 10, 350, {kR, 280}},
    {"JustUnderHalfLeft", 1, 180.5, {kL, 1815}}, {"JustPastHalfIsRight", 0.5, 181, {kR, 2274}},
    {"TooSmallToTurn", 90, 90.02, {kF, 2550}},
};

class Turning : public ::testing::TestWithParam<TurnCase> {};

TEST_P(Turning, TakesTheShorterSide)
{
    const TurnCase& c = GetParam();
    const double b = c.bearing * plantest::kRad;
    const plan::Plan p =
        PlanOf({5000, 5000, c.heading}, {At(5000 + 1000 * std::cos(b), 5000 + 1000 * std::sin(b))});
    const auto legs = plan::PlanLegs(p, plantest::TestCar());
    ASSERT_EQ(legs.size(), 1u);
    ASSERT_FALSE(legs[0].steps.empty()) << legs[0].refusal;
    EXPECT_EQ(legs[0].steps.front(), c.turn);
    EXPECT_EQ(legs[0].steps.back().code, kF);
}
INSTANTIATE_TEST_SUITE_P(Headings, Turning, ::testing::ValuesIn(kTurns),
                         [](const auto& info) { return std::string(info.param.name); });

// A profile without a direction's figures (one the reader would never give) drives no leg.
TEST(Compile, RefusesAProfileWithoutFigures)
{
    profile::CarProfile car = plantest::TestCar();
    car.directions[0] = {};  // 左前
    const auto compiled = plan::Compile(PlanOf({0, 0, 90}, {At(0, 1000)}), car);
    ASSERT_TRUE(std::holds_alternative<std::string>(compiled));
    EXPECT_NE(std::get<std::string>(compiled).find("缺少"), std::string::npos)
        << std::get<std::string>(compiled);
}

// The console's record: the program's and groups' names and every command's text in GBK, as the
// pad composes them.
TEST(ToProgram, WritesTheRecordAsTheConsoleComposesIt)
{
    plan::Plan p = PlanOf({1500, 500, 90}, {At(1500, 1500, LegMark::Straight, "门口"), At(500, 1500)});
    const auto compiled = plan::Compile(p, plantest::TestCar());
    ASSERT_TRUE(std::holds_alternative<plan::Compiled>(compiled));
    ProgramRecord program;
    std::memset(&program, 0x5A, sizeof program);
    plan::ToProgram(std::get<plan::Compiled>(compiled), program);
    EXPECT_EQ(FieldText(program.header.name), Utf8ToGbk("测试路线"));
    ASSERT_EQ(program.header.count, 2u);
    EXPECT_EQ(FieldText(program.slots[0].header.name), Utf8ToGbk("门口"));
    EXPECT_EQ(FieldText(program.slots[1].header.name), Utf8ToGbk("第 2 段"));
    ASSERT_EQ(program.slots[0].header.count, 1u);
    ASSERT_EQ(program.slots[1].header.count, 2u);
    EXPECT_EQ(FieldText(program.slots[0].slots[0].text), Utf8ToGbk("向前 2550 毫秒"));
    EXPECT_EQ(FieldText(program.slots[1].slots[0].text), Utf8ToGbk("向左 920 毫秒"));
    EXPECT_EQ(program.slots[1].slots[0].code, kL);
    EXPECT_EQ(program.slots[1].slots[0].durationMs, 920);
    // Nothing of what the record held before is left beyond the counts.
    EXPECT_EQ(program.slots[2].header.count, 0u);
    EXPECT_EQ(program.slots[1].slots[2].durationMs, 0);
}

// A name longer than a record's field is cut before a character, never inside one.
TEST(ToProgram, CutsLongNamesBeforeACharacter)
{
    plan::Compiled compiled{"一二三四五六七八九十一二三四五六七八九十",
                            {{"路点路点路点路点路点路点路点路点x", {{kF, 100}}}}};
    ProgramRecord program;
    plan::ToProgram(compiled, program);
    EXPECT_EQ(FieldText(program.header.name), Utf8ToGbk("一二三四五六七八九十一二三四五"));
    EXPECT_EQ(FieldText(program.slots[0].header.name), Utf8ToGbk("路点路点路点路点路点路点路点路"));
}

// Every waypoint reached within a millimetre: by the legs as planned, and by the route the
// compiled program drives from the plan's start on the same car.
struct RoundTripCase {
    const char* name;
    plan::Plan plan;
};
void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << c.name;
}
const RoundTripCase kRoundTrips[] = {
    // Moves split over several commands, each with its lag: still one waypoint a group.
    {"LongLegs", PlanOf({0, 0, 90}, {At(0, 30000), At(20000, 30000), At(20000, 10000, LegMark::Reverse)})},
    {"Square", PlanOf({1500, 500, 90}, {At(1500, 1500), At(500, 1500), At(500, 500), At(1500, 500)})},
    {"OddCorners", PlanOf({512.3, 487.9, 33.3}, {At(1231.7, 911.2), At(1402.5, 1633.1), At(777.7, 1200.4),
                                                 At(655.5, 402.2), At(1300.9, 350.1)})},
    {"Reversing",
     PlanOf({800, 800, 12.5}, {At(1400.2, 1100.7, LegMark::Reverse), At(1100.1, 1700.3),
                               At(400.6, 1300.9, LegMark::Reverse), At(700.4, 600.2, LegMark::Reverse)})},
    {"Curves", PlanOf({1000, 1000, 90}, {At(813.4, 1377.5, LegMark::Curve),
                                         At(1200.2, 1500.8, LegMark::Curve), At(1301.1, 1101.3),
                                         At(1000.5, 920.7, LegMark::Curve), At(1000, 1000, LegMark::Curve)})},
};

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, ReachesEveryWaypointWithinAMillimetre)
{
    const plan::Plan& p = GetParam().plan;
    for (const profile::CarProfile& car : {plantest::TestCar(), profile::BuiltIn()}) {
        SCOPED_TRACE(car.name);
        const auto legs = plan::PlanLegs(p, car);
        ASSERT_EQ(legs.size(), p.waypoints.size());
        const auto compiled = plan::Compile(p, car);
        ASSERT_TRUE(std::holds_alternative<plan::Compiled>(compiled)) << std::get<std::string>(compiled);
        const auto& groups = std::get<plan::Compiled>(compiled).groups;
        const route::Route route = profile::RouteOf(car, groups, p.start);
        ASSERT_EQ(route.Legs().size(), p.waypoints.size());
        for (std::size_t i = 0; i < p.waypoints.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "waypoint " << i + 1);
            const plan::Waypoint& w = p.waypoints[i];
            EXPECT_LE(std::hypot(legs[i].end.x - w.xMm, legs[i].end.y - w.yMm), 1.0);
            const route::RoutePoint& reached = route.Legs()[i].points.back();
            EXPECT_LE(std::hypot(reached.x - w.xMm, reached.y - w.yMm), 1.0);
            // The leg's figures are those the route adds up.
            EXPECT_DOUBLE_EQ(legs[i].ms, route::GroupMs(groups[i]));
            EXPECT_NEAR(legs[i].path.back().x, legs[i].end.x, 1e-9);
            EXPECT_NEAR(legs[i].path.back().y, legs[i].end.y, 1e-9);
        }
    }
}

// The compiled program's groups read back as the plan's waypoints: where the car ends each, how
// it drove there, and the names that are not the default ones.
TEST_P(RoundTrip, GivesBackTheWaypoints)
{
    plan::Plan p = GetParam().plan;
    p.waypoints.front().name = "门口";
    const profile::CarProfile car = plantest::TestCar();
    const auto compiled = plan::Compile(p, car);
    ASSERT_TRUE(std::holds_alternative<plan::Compiled>(compiled));
    const auto back = plan::WaypointsOf(std::get<plan::Compiled>(compiled).groups, p.start, car);
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->size(), p.waypoints.size());
    for (std::size_t i = 0; i < back->size(); ++i) {
        SCOPED_TRACE(testing::Message() << "waypoint " << i + 1);
        EXPECT_LE(std::hypot((*back)[i].xMm - p.waypoints[i].xMm, (*back)[i].yMm - p.waypoints[i].yMm), 1.0);
        EXPECT_EQ((*back)[i].mark, p.waypoints[i].mark);
        EXPECT_EQ((*back)[i].name, p.waypoints[i].name);
    }
}
INSTANTIATE_TEST_SUITE_P(Plans, RoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

// Groups that are no leg of a plan: the program is not drawn as waypoints.
struct ShapeCase {
    const char* name;
    std::vector<Step> steps;
};
const ShapeCase kNotLegs[] = {
    {"Empty", {}},
    {"OnlyATurn", {{kL, 500}}},
    {"TurnAfterTheRun", {{kF, 500}, {kL, 500}}},
    {"BothTurns", {{kL, 100}, {kR, 100}, {kF, 500}}},
    {"ForwardThenBack", {{kF, 500}, {kB, 500}}},
    {"BackwardDiagonal", {{direction::kBackward | kL, 500}}},
    {"TwoArcs", {{kFL, 500}, {kFR, 500}}},
    {"Output", {{0x10, 500}}},
};

TEST(WaypointsOf, RefusesGroupsOfAnyOtherShape)
{
    const profile::CarProfile car = plantest::TestCar();
    const route::RouteGroup fine{"第 1 段", {{kR, 300}, {kF, 1000}, {kF, 1000}}};
    ASSERT_TRUE(plan::WaypointsOf({fine}, {0, 0, 90}, car).has_value());
    for (const ShapeCase& c : kNotLegs) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(plan::WaypointsOf({fine, {"第 2 段", c.steps}}, {0, 0, 90}, car).has_value());
    }
}

}  // namespace
