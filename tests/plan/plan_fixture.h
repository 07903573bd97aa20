// What the plan tests share: a measured car whose every direction has figures of its own (so
// that a leg driven with the wrong direction's speed, rate or lag shows), and plans written
// as a list of waypoints.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <numbers>
#include <string>

#include "plan/plan.h"
#include "profile/carprofile.h"

namespace plantest {

// 前 400 mm/s after 50 ms; 后 300 after 40; 左 100 °/s after 20; 右 80 °/s after 30; 左前 an
// arc of 300 mm/s at 60 °/s after 70 (radius 286.5 mm); 右前 200 mm/s at 50 °/s after 60
// (radius 229.2 mm). Spreads for the error band.
inline constexpr char kTestCarText[] = R"(车型 测试车
前 速度 400 毫米每秒 ±8 延迟 50 毫秒 ±5
后 速度 300 毫米每秒 ±6 延迟 40 毫秒 ±5
左 转速 100 度每秒 ±2 延迟 20 毫秒 ±4
右 转速 80 度每秒 ±2 延迟 30 毫秒 ±4
左前 速度 300 毫米每秒 ±6 转速 60 度每秒 ±1.5 延迟 70 毫秒 ±5
右前 速度 200 毫米每秒 ±4 转速 50 度每秒 ±1.5 延迟 60 毫秒 ±5
左后 速度 250 毫米每秒 ±5 转速 55 度每秒 ±1.5 延迟 65 毫秒 ±5
右后 速度 240 毫米每秒 ±5 转速 45 度每秒 ±1.5 延迟 55 毫秒 ±5
)";

inline profile::CarProfile TestCar()
{
    auto read = profile::ReadProfile(kTestCarText);
    EXPECT_TRUE(std::holds_alternative<profile::CarProfile>(read));
    return std::get<profile::CarProfile>(read);
}

constexpr double kRad = std::numbers::pi / 180.0;
// The test car's arc radii: speed over turn rate.
inline const double kLeftArcMm = 300.0 / (60.0 * kRad);
inline const double kRightArcMm = 200.0 / (50.0 * kRad);

inline plan::Waypoint At(double x, double y, plan::LegMark mark = plan::LegMark::Straight,
                         std::string name = {})
{
    return plan::Waypoint{x, y, mark, std::move(name)};
}

inline plan::Plan PlanOf(route::Pose start, std::initializer_list<plan::Waypoint> waypoints)
{
    plan::Plan p;
    p.name = "测试路线";
    p.floorWidthMm = 40000.0;
    p.floorDepthMm = 40000.0;
    p.start = start;
    p.waypoints = waypoints;
    return p;
}

}  // namespace plantest
