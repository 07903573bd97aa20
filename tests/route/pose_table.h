// Known poses after one step, worked out by hand from the car's speed (500 mm/s) and turn
// rate (90°/s); the kinematics and the program routes are both checked against them.
#pragma once

#include <cstdint>
#include <numbers>
#include <ostream>
#include <vector>

#include "route/motion.h"

namespace routetest {

constexpr double kR = 500.0 / (std::numbers::pi / 2);  // arc radius: 500 mm/s over 90°/s

struct PoseCase {
    const char* name;
    std::uint16_t code;
    double ms;
    route::Pose from;
    route::Pose to;
    double mm;  // distance driven along the path
};

inline void PrintTo(const PoseCase& c, std::ostream* os)
{
    *os << c.name;
}

inline const route::Pose kStart{0, 0, 90};

inline const std::vector<PoseCase> kPoseCases = {
    {"Forward", 1, 1000, kStart, {0, 500, 90}, 500},
    {"Backward", 2, 1000, kStart, {0, -500, 90}, 500},
    {"LeftTurnsInPlace", 4, 1000, kStart, {0, 0, 180}, 0},
    {"RightTurnsInPlace", 8, 1000, kStart, {0, 0, 0}, 0},
    {"LeftForwardQuarterArc", 5, 1000, kStart, {-kR, kR, 180}, 500},
    {"RightForwardQuarterArc", 9, 1000, kStart, {kR, kR, 0}, 500},
    {"LeftBackwardBacksAwayLeft", 6, 1000, kStart, {-kR, -kR, 0}, 500},
    {"RightBackwardBacksAwayRight", 10, 1000, kStart, {kR, -kR, 180}, 500},
    {"LeftForwardHalfCircle", 5, 2000, kStart, {-2 * kR, 0, 270}, 1000},
    {"FullTurnComesBack", 4, 4000, kStart, {0, 0, 90}, 0},
    {"ForwardFacingEast", 1, 500, {100, 100, 0}, {350, 100, 0}, 250},
    {"ForwardPlusBackwardCancel", 3, 1000, kStart, {0, 0, 90}, 0},
    {"LeftPlusRightCancel", 12, 1000, kStart, {0, 0, 90}, 0},
    {"CancelledPairLeavesTheOther", 7, 1000, kStart, {0, 0, 180}, 0},
    {"AllFourBitsStandStill", 15, 1000, kStart, {0, 0, 90}, 0},
    {"OutputBitDoesNotMove", 0x10, 1000, kStart, {0, 0, 90}, 0},
    {"OutputBitOverridesMovement", 0x81, 1000, kStart, {0, 0, 90}, 0},
    {"Stop", 0, 1000, kStart, {0, 0, 90}, 0},
    {"AbortCodeDoesNotMove", 0x8001, 1000, kStart, {0, 0, 90}, 0},
    {"ZeroDuration", 1, 0, kStart, {0, 0, 90}, 0},
};

}  // namespace routetest
