/*
 * Checks one step's kinematics, and the texts for steps and poses, against values worked out
 * beforehand. PoseTable runs once per row of the shared pose table and compares end pose and
 * distance. The plain tests below it carry their own expected values for output bits, distance,
 * arc paths and wording.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "pose_table.h"
#include "route/motion.h"

namespace {

using route::Pose;

using routetest::kStart;
using routetest::PoseCase;

class PoseTable : public ::testing::TestWithParam<PoseCase> {};

TEST_P(PoseTable, EndsAtTheKnownPose)
{
    const PoseCase& c = GetParam();
    const Pose p = route::Advance(c.from, c.code, c.ms);
    EXPECT_NEAR(p.x, c.to.x, 0.01);
    EXPECT_NEAR(p.y, c.to.y, 0.01);
    // Compared without folding, so Advance itself must bring the heading back into one turn:
    // FullTurnComesBack adds 360 to 90 and expects 90, not 450.
    EXPECT_NEAR(p.heading, c.to.heading, 0.01);
    EXPECT_NEAR(route::DistanceOf(c.code, c.ms), c.mm, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Kinematics, PoseTable, ::testing::ValuesIn(routetest::kPoseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Kinematics, OutputsAreBitsFourToSeven)
{
    EXPECT_EQ(route::MotionOf(0x10).outputs, 0x1);
    EXPECT_EQ(route::MotionOf(0x80).outputs, 0x8);
    EXPECT_EQ(route::MotionOf(0xA0).outputs, 0xA);
    EXPECT_EQ(route::MotionOf(0x0F).outputs, 0x0);
    // Bit 15 and bit 0 are set here, bits 4 to 7 are clear, so no output may show.
    EXPECT_EQ(route::MotionOf(0x8001).outputs, 0x0);
}

TEST(Kinematics, DistanceCountsDrivingNotTurning)
{
    EXPECT_DOUBLE_EQ(route::DistanceOf(1, 1000), 500.0);
    EXPECT_DOUBLE_EQ(route::DistanceOf(10, 2000), 1000.0);
    EXPECT_DOUBLE_EQ(route::DistanceOf(4, 1000), 0.0);
    // Codes 1 and 2 cancel, so no distance is driven.
    EXPECT_DOUBLE_EQ(route::DistanceOf(3, 1000), 0.0);
    EXPECT_DOUBLE_EQ(route::DistanceOf(0x20, 1000), 0.0);
}

TEST(Kinematics, ArcPathStaysOnItsCircleAndEndsAtTheStepsEnd)
{
    const std::vector<Pose> path = route::PathOf(kStart, 5, 1000);
    // The start pose is not in the path: 90 / 5 gives 18 points, and with the start there would be
    // 19.
    ASSERT_EQ(path.size(), 18u);  // every 5° of 90°, the end included
    // The car starts at the origin facing north and curves left, so the circle's centre is (-kR,
    // 0).
    for (const Pose& p : path)
        EXPECT_NEAR(std::hypot(p.x + routetest::kR, p.y), routetest::kR, 0.01);
    EXPECT_NEAR(path.back().x, -routetest::kR, 0.01);
    EXPECT_NEAR(path.back().y, routetest::kR, 0.01);
    // A straight step is one segment.
    EXPECT_EQ(route::PathOf(kStart, 1, 1000).size(), 1u);
}

TEST(StepWords, NamesAsOnTheConsolesPad)
{
    const struct {
        std::uint16_t code, ms;
        const char* words;
    } table[] = {
        {1, 500, "向前 500 毫秒"},
        {2, 100, "向后 100 毫秒"},
        {4, 1, "向左 1 毫秒"},
        {8, 0, "向右 0 毫秒"},
        {5, 65535, "左前 65535 毫秒"},
        {6, 20, "左后 20 毫秒"},
        {9, 300, "右前 300 毫秒"},
        {10, 100, "右后 100 毫秒"},
        {0, 5, "停止 5 毫秒"},
        {0x10, 1000, "输出 1 1000 毫秒"},
        {0x80, 1000, "输出 4 1000 毫秒"},
        {0x50, 7, "输出 1+3 7 毫秒"},
        {3, 10, "代码 0x0003 10 毫秒"},
        {0x8001, 0, "中止 0 毫秒"},
        {0x8002, 0, "再次执行 0 毫秒"},
    };
    for (const auto& row : table)
        EXPECT_EQ(StepWords(row.code, row.ms), row.words) << row.code;
}

TEST(StepWords, PoseTextHasNoNegativeZeroNorFullTurn)
{
    // At one decimal -0.01 would print as -0.0, and 359.97 would round up to 360.0.
    EXPECT_EQ(route::PoseText({-0.01, 250, 90}), "x=0.0 y=250.0 朝向=90.0");
    EXPECT_EQ(route::PoseText({1, 2, 359.97}), "x=1.0 y=2.0 朝向=0.0");
}

}  // namespace
