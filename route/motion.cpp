/*
 * Turns a step code into directions and outputs, and those into poses worked out in closed form
 * rather than by small time steps. Advance, PathOf and DistanceOf all decode the code through
 * MotionOf, so they agree on what moves. Drive does the geometry for a given speed and turn rate
 * and knows nothing of codes. The text functions at the end only format.
 */
#include "route/motion.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace route {

namespace {

constexpr double kRad = std::numbers::pi / 180.0;
constexpr double kSampleDeg = 5.0;

// fmod keeps the sign, so -90 stays -90 until a full turn is added and gives 270.
double Wrap(double deg)
{
    double h = std::fmod(deg, 360.0);
    if (h < 0)
        h += 360.0;
    // Rounding can leave -0.0 or 360 - tiny; both are 0.
    if (h >= 360.0 - 1e-9 || std::fabs(h) < 1e-9)
        h = 0.0;
    return h;
}

// Heading change per millisecond, degrees, with the sign the step gives it.
double YawRate(const Motion& m)
{
    if (m.turn == 0)
        return 0.0;
    const int sense = m.linear == 0 ? 1 : m.linear;  // reversing mirrors the turn
    return m.turn * sense * kTurnRateDegPerS / 1000.0;
}

}  // namespace

Motion MotionOf(std::uint16_t code)
{
    Motion m;
    if (code & 0x8000)
        return m;
    m.outputs = static_cast<std::uint8_t>((code >> 4) & 0x0F);
    // Outputs win over movement: 0x11 lights the first output and does not drive.
    if (m.outputs)
        return m;
    m.linear = ((code & 1) ? 1 : 0) - ((code & 2) ? 1 : 0);
    m.turn = ((code & 4) ? 1 : 0) - ((code & 8) ? 1 : 0);
    return m;
}

Pose Drive(const Pose& from, double mmPerMs, double degPerMs, double ms)
{
    const double v = mmPerMs;
    const double w = degPerMs;
    Pose to = from;
    const double h0 = from.heading * kRad;
    // Also keeps the radius below from dividing by zero.
    if (w == 0.0) {
        to.x += v * ms * std::cos(h0);
        to.y += v * ms * std::sin(h0);
        return to;
    }
    const double h1 = (from.heading + w * ms) * kRad;
    if (v != 0.0) {
        // Half a millimetre and 0.09° per ms give 318.3 mm; one second from north then ends 318.3
        // mm west and north, facing west.
        const double r = v / (w * kRad);  // signed radius
        to.x += r * (std::sin(h1) - std::sin(h0));
        to.y -= r * (std::cos(h1) - std::cos(h0));
    }
    to.heading = Wrap(from.heading + w * ms);
    return to;
}

Pose Advance(const Pose& from, std::uint16_t code, double ms)
{
    const Motion m = MotionOf(code);
    return Drive(from, m.linear * kSpeedMmPerS / 1000.0, YawRate(m), ms);
}

double DistanceOf(std::uint16_t code, double ms)
{
    return MotionOf(code).linear != 0 ? kSpeedMmPerS * ms / 1000.0 : 0.0;
}

std::vector<Pose> PathOf(const Pose& from, std::uint16_t code, double ms)
{
    std::vector<Pose> path;
    const Motion m = MotionOf(code);
    if (m.linear != 0 && m.turn != 0) {
        const double msPerSample = kSampleDeg / (kTurnRateDegPerS / 1000.0);
        // An arc of 200 ms gets samples near 55.6, 111.1 and 166.7 ms; the small allowance keeps
        // one from falling on the end pose. Each is driven from `from`, so rounding does not add
        // up.
        for (int k = 1; k * msPerSample < ms - 1e-6; ++k)
            path.push_back(Advance(from, code, k * msPerSample));
    }
    path.push_back(Advance(from, code, ms));
    return path;
}

std::string PoseText(const Pose& pose)
{
    char text[96];
    // Keep -0.0 out of the log.
    auto z = [](double v) { return std::fabs(v) < 0.05 ? 0.0 : v; };
    // A heading just short of a full turn would print as 360.0.
    const double heading = std::round(pose.heading * 10) / 10 >= 360.0 ? 0.0 : pose.heading;
    std::snprintf(text, sizeof text, "x=%.1f y=%.1f 朝向=%.1f", z(pose.x), z(pose.y), z(heading));
    return text;
}

std::string OneDecimal(double value)
{
    if (std::fabs(value) < 0.05)
        value = 0.0;
    char text[48];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

}  // namespace route
