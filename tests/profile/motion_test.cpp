// Motion under a profile: the built-in car drives exactly as route/ does (the known poses
// and every code), and a measured car's figures and lag move it as the tape measure would.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "profile/carprofile.h"
#include "script/directions.h"
#include "tests/route/pose_table.h"

namespace {

void ExpectSamePose(const route::Pose& a, const route::Pose& b, double tolerance = 1e-9)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(std::remainder(a.heading - b.heading, 360.0), 0.0, tolerance);
}

class BuiltInPoses : public ::testing::TestWithParam<routetest::PoseCase> {};

TEST_P(BuiltInPoses, ReachTheKnownPose)
{
    const routetest::PoseCase& c = GetParam();
    const profile::CarProfile car = profile::BuiltIn();
    ExpectSamePose(profile::Advance(car, c.from, c.code, c.ms), c.to, 1e-6);
    EXPECT_NEAR(profile::DistanceOf(car, c.code, c.ms), c.mm, 1e-9);
}
INSTANTIATE_TEST_SUITE_P(Kinematics, BuiltInPoses, ::testing::ValuesIn(routetest::kPoseCases),
                         [](const auto& info) { return info.param.name; });

// Every code the car can be sent, at durations short and long, from a pose that is not the
// start: the built-in profile gives route::Advance's, PathOf's and DistanceOf's very results.
TEST(BuiltIn, DrivesEveryCodeAsTheRouteDoes)
{
    const profile::CarProfile car = profile::BuiltIn();
    const route::Pose from{120.5, -33.25, 37.0};
    for (std::uint32_t code = 0; code <= 0xFFFF; code += (code < 0x100 ? 1 : 0x101)) {
        for (const double ms : {0.0, 1.0, 333.0, 1000.0, 65535.0}) {
            SCOPED_TRACE(testing::Message() << "code " << code << ", " << ms << " ms");
            const auto c = static_cast<std::uint16_t>(code);
            ExpectSamePose(profile::Advance(car, from, c, ms), route::Advance(from, c, ms));
            EXPECT_DOUBLE_EQ(profile::DistanceOf(car, c, ms), route::DistanceOf(c, ms));
            const auto ours = profile::PathOf(car, from, c, ms);
            const auto theirs = route::PathOf(from, c, ms);
            ASSERT_EQ(ours.size(), theirs.size());
            for (std::size_t i = 0; i < ours.size(); ++i)
                ExpectSamePose(ours[i], theirs[i]);
        }
    }
}

TEST(BuiltIn, IsNamedWithTheRoutesFiguresAndNoSpreads)
{
    const profile::CarProfile car = profile::BuiltIn();
    EXPECT_EQ(car.name, "内置车型");
    EXPECT_FALSE(car.SpreadKnown());
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(car.directions[i].code, kPadDirections[i].code);
    EXPECT_EQ(car.Find(direction::kForward)->speedMmPerS.value, route::kSpeedMmPerS);
    EXPECT_EQ(car.Find(direction::kLeft)->turnDegPerS.value, route::kTurnRateDegPerS);
    EXPECT_EQ(car.Find(0x10), nullptr);
    EXPECT_EQ(car.Find(3), nullptr);
}

// A measured car: each direction its own figures, and a lag.
profile::CarProfile Measured()
{
    profile::CarProfile car = profile::BuiltIn();
    car.name = "测量车";
    for (profile::DirectionFigures& d : car.directions) {
        d.lagMs.value = 100;
        switch (d.code) {
        case direction::kForward:
            d.speedMmPerS.value = 400;
            break;
        case direction::kBackward:
            d.speedMmPerS.value = 300;
            break;
        case direction::kLeft:
            d.turnDegPerS.value = 120;
            break;
        case direction::kRight:
            d.turnDegPerS.value = 60;
            break;
        case direction::kForward | direction::kLeft:
            d.speedMmPerS.value = 200;
            d.turnDegPerS.value = 45;
            break;
        default:
            break;  // the other diagonals keep the built-in car's
        }
    }
    return car;
}

struct ProfileCase {
    const char* name;
    std::uint16_t code;
    double ms;
    route::Pose to;
    double mm;
    double turned;  // degrees, left positive
};
void PrintTo(const ProfileCase& c, std::ostream* os)
{
    *os << c.name;
}

// Worked out by hand: distance = speed × (ms − 100 ms).
const double kArc = 200.0 / (45.0 * std::numbers::pi / 180.0);  // 左前's radius: 200 mm/s over 45°/s
const ProfileCase kProfileCases[] = {
    {"ForwardOneMetreIn2600ms", 1, 2600, {0, 1000, 90}, 1000, 0},
    {"BackwardAtItsOwnSpeed", 2, 1100, {0, -300, 90}, 300, 0},
    {"LeftTurnsAtItsRate", 4, 850, {0, 0, 180}, 0, 90},
    {"RightTurnsAtItsRate", 8, 1600, {0, 0, 0}, 0, -90},
    {"DiagonalArcOfItsRadius", 5, 2100, {-kArc, kArc, 180}, 400, 90},
    {"FullTurnsAreNotWrapped", 4, 3100, {0, 0, 90}, 0, 360},
    {"CancelledBitsUseTheDirectionLeft", 7, 850, {0, 0, 180}, 0, 90},
    {"ShorterThanTheLagStands", 1, 80, {0, 0, 90}, 0, 0},
    {"ExactlyTheLagStands", 1, 100, {0, 0, 90}, 0, 0},
    {"OutputsDoNotMove", 0x11, 2600, {0, 0, 90}, 0, 0},
    {"ControlCodesDoNotMove", 0x8001, 2600, {0, 0, 90}, 0, 0},
};

class ProfileMotion : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileMotion, MovesByTheFiguresAfterTheLag)
{
    const ProfileCase& c = GetParam();
    const profile::CarProfile car = Measured();
    ExpectSamePose(profile::Advance(car, routetest::kStart, c.code, c.ms), c.to, 1e-6);
    EXPECT_NEAR(profile::DistanceOf(car, c.code, c.ms), c.mm, 1e-9);
    EXPECT_NEAR(profile::TurnOf(car, c.code, c.ms), c.turned, 1e-9);
    const auto path = profile::PathOf(car, routetest::kStart, c.code, c.ms);
    ASSERT_FALSE(path.empty());
    ExpectSamePose(path.back(), c.to, 1e-6);
}
INSTANTIATE_TEST_SUITE_P(Measured, ProfileMotion, ::testing::ValuesIn(kProfileCases),
                         [](const auto& info) { return info.param.name; });

// The arc is drawn from where the car starts to move (after its lag), every 5°, each point on
// its circle.
TEST(ProfileMotion, ArcPathStartsAfterTheLagAndStaysOnItsCircle)
{
    const profile::CarProfile car = Measured();
    const auto path = profile::PathOf(car, routetest::kStart, 5, 2100);
    ASSERT_EQ(path.size(), 18u);  // 90° in 5° steps
    ExpectSamePose(path.front(), profile::Advance(car, routetest::kStart, 5, 100 + 5.0 / 45.0 * 1000.0));
    for (const route::Pose& p : path)
        EXPECT_NEAR(std::hypot(p.x + kArc, p.y), kArc, 1e-6);
}

// One move off its profile: only the figures of the direction driven change, by the factors.
TEST(ProfileMotion, MoveErrorScalesOnlyTheDirectionDriven)
{
    const profile::CarProfile car = Measured();
    const profile::CarProfile off = profile::WithMoveError(car, 7, 1.1, 0.5);  // 7 drives 左
    EXPECT_NEAR(profile::TurnOf(off, 4, 850), 45, 1e-9);
    EXPECT_EQ(*off.Find(direction::kForward), *car.Find(direction::kForward));
    const profile::CarProfile arc = profile::WithMoveError(car, 5, 1.1, 0.5);
    EXPECT_NEAR(profile::DistanceOf(arc, 5, 2100), 440, 1e-9);
    EXPECT_NEAR(profile::TurnOf(arc, 5, 2100), 45, 1e-9);
    EXPECT_EQ(profile::WithMoveError(car, 0x8001, 2, 2), car);
}

// A program on a car: one named leg per group, its totals by the car's figures; on the
// built-in car, the very route the route preview draws today.
TEST(ProgramOnACar, RouteAndTotalsFollowTheProfile)
{
    const std::vector<route::RouteGroup> groups = {{"出发", {{1, 2600}, {4, 850}}},
                                                   {"转弯", {{5, 2100}, {0x10, 450}}}};
    const route::Route route = profile::RouteOf(Measured(), groups);
    ASSERT_EQ(route.Legs().size(), 2u);
    EXPECT_EQ(route.Legs()[0].name, "出发");
    EXPECT_EQ(route.Legs()[1].name, "转弯");
    EXPECT_NEAR(route.DistanceMm(), 1400, 1e-9);
    EXPECT_NEAR(route.TotalMs(), 6000, 1e-9);
    EXPECT_EQ(route.Steps(), 4);
    // 1 m north, a quarter turn left, then 左前's quarter arc westwards and round to the south.
    EXPECT_NEAR(route.GetPose().x, -kArc, 1e-6);
    EXPECT_NEAR(route.GetPose().y, 1000 - kArc, 1e-6);
    EXPECT_NEAR(route.GetPose().heading, 270, 1e-6);
    EXPECT_EQ(profile::TotalsText(Measured(), groups), "按车型“测量车”：总时间 6.0 秒，距离 1.40 米");

    const route::Route builtIn = profile::RouteOf(profile::BuiltIn(), groups);
    const route::Route drawn = route::RouteOfGroups(groups);
    ASSERT_EQ(builtIn.Legs().size(), drawn.Legs().size());
    for (std::size_t i = 0; i < drawn.Legs().size(); ++i) {
        ASSERT_EQ(builtIn.Legs()[i].points.size(), drawn.Legs()[i].points.size());
        for (std::size_t k = 0; k < drawn.Legs()[i].points.size(); ++k) {
            EXPECT_NEAR(builtIn.Legs()[i].points[k].x, drawn.Legs()[i].points[k].x, 1e-9);
            EXPECT_NEAR(builtIn.Legs()[i].points[k].y, drawn.Legs()[i].points[k].y, 1e-9);
        }
    }
    EXPECT_EQ(route::TotalsText(builtIn), route::TotalsText(drawn));
}

}  // namespace

namespace {

// How far off the end may be grows with the car's spread, and a car whose spread is unknown has
// no band at all; the whole error of a straight run is its speed's spread over the time it
// drives, and its lag's spread at the full speed.
TEST(ErrorBand, GrowsWithTheSpreadAndIsNoneWhereItIsUnknown)
{
    const std::vector<route::RouteGroup> forward = {{"一", {{direction::kForward, 2600}}}};
    EXPECT_TRUE(profile::ErrorBandOf(profile::BuiltIn(), forward).Empty())
        << "the built-in car's spread is unknown";
    const auto withSpread = [](double speedSpread, double lagSpread) {
        profile::CarProfile car = Measured();
        for (profile::DirectionFigures& d : car.directions) {
            d.speedMmPerS.spread = speedSpread;
            d.turnDegPerS.spread = 1.0;
            d.lagMs.spread = lagSpread;
        }
        return car;
    };
    const route::ErrorBand small = profile::ErrorBandOf(withSpread(4, 0), forward);
    const route::ErrorBand large = profile::ErrorBandOf(withSpread(8, 0), forward);
    ASSERT_FALSE(small.Empty());
    // 前 at 400 ± 4 mm/s for 2.5 s after its 100 ms lag: ±10 mm along.
    EXPECT_NEAR(small.alongMm, 10.0, 0.01);
    EXPECT_NEAR(large.alongMm, 2 * small.alongMm, 0.01);
    // A lag ± 25 ms at 400 mm/s adds ±10 mm, independent of the speed's: √(10² + 10²).
    EXPECT_NEAR(profile::ErrorBandOf(withSpread(4, 25), forward).alongMm, std::hypot(10.0, 10.0), 0.01);
    EXPECT_EQ(small.radiiMm.size(), small.centres.size());
}

}  // namespace

namespace {

// A program driven from a pose other than the origin facing north (a plan's start): the same
// route turned and moved there, its band too, the sizes of the end ellipse the same.
TEST(FromAStart, TheRouteAndBandAreTurnedAndMovedThere)
{
    const std::vector<route::RouteGroup> groups = {{"出发", {{1, 2600}, {4, 850}}},
                                                   {"转弯", {{5, 2100}, {2, 700}}}};
    profile::CarProfile car = Measured();
    for (profile::DirectionFigures& d : car.directions) {
        d.speedMmPerS.spread = 5.0;
        d.turnDegPerS.spread = 1.0;
        d.lagMs.spread = 3.0;
    }
    const route::Pose start{1234.5, -321.0, 200.0};
    const double turn = (start.heading - 90.0) * std::numbers::pi / 180.0;
    const auto placed = [&](double x, double y) {
        return route::RoutePoint{start.x + x * std::cos(turn) - y * std::sin(turn),
                                 start.y + x * std::sin(turn) + y * std::cos(turn)};
    };
    const route::Route fromOrigin = profile::RouteOf(car, groups);
    const route::Route fromStart = profile::RouteOf(car, groups, start);
    EXPECT_NEAR(fromStart.Start().x, start.x, 1e-9);
    ASSERT_EQ(fromStart.Legs().size(), fromOrigin.Legs().size());
    for (std::size_t i = 0; i < fromOrigin.Legs().size(); ++i) {
        ASSERT_EQ(fromStart.Legs()[i].points.size(), fromOrigin.Legs()[i].points.size());
        for (std::size_t k = 0; k < fromOrigin.Legs()[i].points.size(); ++k) {
            const route::RoutePoint& p = fromOrigin.Legs()[i].points[k];
            EXPECT_NEAR(fromStart.Legs()[i].points[k].x, placed(p.x, p.y).x, 1e-6);
            EXPECT_NEAR(fromStart.Legs()[i].points[k].y, placed(p.x, p.y).y, 1e-6);
        }
    }
    EXPECT_NEAR(std::remainder(fromStart.GetPose().heading - fromOrigin.GetPose().heading - 110.0, 360.0),
                0.0, 1e-6);
    EXPECT_DOUBLE_EQ(fromStart.DistanceMm(), fromOrigin.DistanceMm());

    const route::ErrorBand a = profile::ErrorBandOf(car, groups);
    const route::ErrorBand b = profile::ErrorBandOf(car, groups, start);
    ASSERT_FALSE(b.Empty());
    EXPECT_NEAR(b.centres.front().x, start.x, 1e-9);
    EXPECT_NEAR(b.centres.front().y, start.y, 1e-9);
    EXPECT_NEAR(b.end.x, placed(a.end.x, a.end.y).x, 1e-6);
    EXPECT_NEAR(b.end.y, placed(a.end.x, a.end.y).y, 1e-6);
    EXPECT_NEAR(b.alongMm, a.alongMm, 1e-9);
    EXPECT_NEAR(b.acrossMm, a.acrossMm, 1e-9);
}

}  // namespace
