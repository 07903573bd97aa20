// The built-in car, how a step moves a car of a profile (route/motion.cpp's kinematics
// with the profile's figures for the step's direction and its start lag), and a program on it.
#include "profile/carprofile.h"

#include <algorithm>
#include <cmath>

#include "script/directions.h"

namespace profile {

namespace {

constexpr double kSampleDeg = 5.0;  // as route::PathOf: an arc drawn every 5°

// The step of `code` as the car drives it: which of the eight directions (opposite bits
// cancel, as on the car) and its figures; null for a code that does not move.
struct Moving {
    route::Motion motion;
    // Points into the directions of the CarProfile given to MovingOf, so a Moving must not outlive
    // that profile.
    const DirectionFigures* figures = nullptr;
    double mmPerMs = 0.0;   // signed: negative backing up
    double degPerMs = 0.0;  // signed: positive counterclockwise
    double lagMs = 0.0;
};

Moving MovingOf(const CarProfile& car, std::uint16_t code)
{
    Moving m;
    m.motion = route::MotionOf(code);
    if (m.motion.linear == 0 && m.motion.turn == 0)
        return m;
    // The code is rebuilt from the net signs because Find compares codes exactly: forward with
    // left and right together nets to a turn of 0 and looks up plain forward.
    const std::uint16_t pad = static_cast<std::uint16_t>((m.motion.linear > 0   ? direction::kForward
                                                          : m.motion.linear < 0 ? direction::kBackward
                                                                                : 0) |
                                                         (m.motion.turn > 0   ? direction::kLeft
                                                          : m.motion.turn < 0 ? direction::kRight
                                                                              : 0));
    m.figures = car.Find(pad);
    // A direction the profile lacks keeps both rates at 0, so the car stands still for that step.
    if (!m.figures)
        return m;
    m.mmPerMs = m.motion.linear * m.figures->speedMmPerS.value / 1000.0;
    // Backing up mirrors the turn, as a steered car does (route/motion.h).
    const int sense = m.motion.linear == 0 ? 1 : m.motion.linear;
    // Left while backing is a positive turn times a negative sense, hence clockwise. In place the
    // sense must be 1, since a linear of 0 would wipe out the turn.
    m.degPerMs = m.motion.turn * sense * m.figures->turnDegPerS.value / 1000.0;
    m.lagMs = std::max(0.0, m.figures->lagMs.value);
    return m;
}

// The lag comes off the front of the command: with a lag of 120 ms, 500 ms drives for 380 ms, and
// 100 ms drives for 0 rather than a negative time.
route::Pose AdvanceMoving(const Moving& m, const route::Pose& from, double ms)
{
    if (!m.figures)
        return from;
    return route::Drive(from, m.mmPerMs, m.degPerMs, std::max(0.0, ms - m.lagMs));
}

}  // namespace

// Opposite bits are not cancelled here, so a raw command code has to be reduced first, as MovingOf
// does. The pointer is into this profile's own array.
const DirectionFigures* CarProfile::Find(std::uint16_t code) const
{
    for (const DirectionFigures& d : directions)
        if (d.code == code)
            return &d;
    return nullptr;
}

// Each direction needs a spread for its lag, but for speed only where it travels and for turn rate
// only where it turns.
bool CarProfile::SpreadKnown() const
{
    for (const DirectionFigures& d : directions) {
        const bool straight = (d.code & (direction::kLeft | direction::kRight)) == 0;
        const bool inPlace = (d.code & (direction::kForward | direction::kBackward)) == 0;
        if (!d.lagMs.spread || (!inPlace && !d.speedMmPerS.spread) || (!straight && !d.turnDegPerS.spread))
            return false;
    }
    return true;
}

CarProfile BuiltIn()
{
    CarProfile car;
    car.name = "内置车型";
    // The two arrays are walked by one index, so kPadDirections needs at least as many entries as
    // the profile has directions.
    for (std::size_t i = 0; i < car.directions.size(); ++i) {
        DirectionFigures& d = car.directions[i];
        d.code = kPadDirections[i].code;
        const bool straight = (d.code & (direction::kLeft | direction::kRight)) == 0;
        const bool inPlace = (d.code & (direction::kForward | direction::kBackward)) == 0;
        d.speedMmPerS.value = inPlace ? 0.0 : route::kSpeedMmPerS;
        d.turnDegPerS.value = straight ? 0.0 : route::kTurnRateDegPerS;
    }
    return car;
}

route::Pose Advance(const CarProfile& car, const route::Pose& from, std::uint16_t code, double ms)
{
    return AdvanceMoving(MovingOf(car, code), from, ms);
}

// Leaves out the starting pose and ends with the final one; a straight or in-place step yields
// just that end.
std::vector<route::Pose> PathOf(const CarProfile& car, const route::Pose& from, std::uint16_t code, double ms)
{
    std::vector<route::Pose> path;
    const Moving m = MovingOf(car, code);
    if (m.mmPerMs != 0.0 && m.degPerMs != 0.0) {
        const double msPerSample = kSampleDeg / std::fabs(m.degPerMs);
        // The margin keeps a sample from doubling the end: at 90 degrees per second without lag,
        // 500 ms gives samples at 5 to 40 degrees, and 45 comes from the push below.
        for (int k = 1; m.lagMs + k * msPerSample < ms - 1e-6; ++k)
            path.push_back(AdvanceMoving(m, from, m.lagMs + k * msPerSample));
    }
    path.push_back(AdvanceMoving(m, from, ms));
    return path;
}

double DistanceOf(const CarProfile& car, std::uint16_t code, double ms)
{
    const Moving m = MovingOf(car, code);
    return std::fabs(m.mmPerMs) * std::max(0.0, ms - m.lagMs);
}

// Signed, counterclockwise positive, and not wrapped at 360, unlike the unsigned DistanceOf.
double TurnOf(const CarProfile& car, std::uint16_t code, double ms)
{
    const Moving m = MovingOf(car, code);
    return m.degPerMs * std::max(0.0, ms - m.lagMs);
}

CarProfile WithMoveError(const CarProfile& car, std::uint16_t code, double speedFactor, double turnFactor)
{
    CarProfile moved = car;
    const Moving m = MovingOf(car, code);
    if (m.figures) {
        // The figures pointer refers to the original car, so its offset there picks the same entry
        // in the copy.
        DirectionFigures& d = moved.directions[static_cast<std::size_t>(m.figures - car.directions.data())];
        d.speedMmPerS.value *= speedFactor;
        d.turnDegPerS.value *= turnFactor;
    }
    return moved;
}

route::Route RouteOf(const CarProfile& car, const std::vector<route::RouteGroup>& groups,
                     const route::Pose& start)
{
    route::Route route(start);
    int number = 0;
    for (const route::RouteGroup& group : groups) {
        route.BeginLeg(++number, group.name);
        for (const route::Step& step : group.steps) {
            // Path and end are both computed from this pose before AddMoved takes the step into
            // the route.
            const route::Pose& from = route.GetPose();
            route.AddMoved(PathOf(car, from, step.code, step.durationMs),
                           Advance(car, from, step.code, step.durationMs), step.durationMs,
                           DistanceOf(car, step.code, step.durationMs));
        }
    }
    return route;
}

std::string TotalsText(const CarProfile& car, const std::vector<route::RouteGroup>& groups)
{
    return "按车型“" + car.name + "”：" + route::TotalsText(RouteOf(car, groups));
}

}  // namespace profile
