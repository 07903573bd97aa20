// How the car moves for a step code, and how a step is put in words.
//
// World frame: millimetres, x to the east, y to the north; heading in degrees,
// counterclockwise from east. The car starts at the origin facing north (90°).
//
// Code bits 0..3 are forward, backward, left, right. Forward/backward drive straight
// at kSpeedMmPerS; left/right alone turn in place at kTurnRateDegPerS; a diagonal
// drives an arc at that speed while turning at that rate (radius v/ω ≈ 318 mm),
// like a car steering: 左前 curves forward-left (heading turns counterclockwise),
// 左后 backs away towards the left (heading turns clockwise). Opposite bits cancel
// pairwise (forward+backward, left+right). A code with any of bits 4..7 lights
// those outputs for the step's time and does not move; control codes (bit 15) and
// 0 stand still. Every step, moving or not, lasts its duration.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script/controlcodes.h"
#include "script/words.h"  // StepWords, for those that show a step

namespace route {

constexpr double kSpeedMmPerS = 500.0;
constexpr double kTurnRateDegPerS = 90.0;

// One timed command: a movement code and how long it lasts.
struct Step {
    std::uint16_t code = 0;
    std::uint16_t durationMs = 0;
    bool operator==(const Step&) const = default;
};

struct Pose {
    double x = 0.0;
    double y = 0.0;
    double heading = 90.0;  // degrees, kept in [0, 360)
};

struct Motion {
    int linear = 0;            // +1 forward, -1 backward, 0 none
    int turn = 0;              // +1 left, -1 right, 0 none
    std::uint8_t outputs = 0;  // bits 4..7 of the code, as bits 0..3
};

Motion MotionOf(std::uint16_t code);

// Where a car at `from` is after `ms` milliseconds at a constant speed (mm per ms, negative
// backing up) and turn rate (degrees per ms, positive counterclockwise): straight, turning in
// place, or along an arc of radius speed / turn rate. Every car's kinematics, the built-in
// car's and a measured profile's.
Pose Drive(const Pose& from, double mmPerMs, double degPerMs, double ms);

// Where a car at `from` is after `ms` milliseconds of the step with this code.
Pose Advance(const Pose& from, std::uint16_t code, double ms);

// Distance travelled along the path in `ms` milliseconds of this code (turning in place is 0).
double DistanceOf(std::uint16_t code, double ms);

// Poses along the step, close enough together to draw it (every 5° of an arc), the
// pose at `ms` last; the start pose is not included.
std::vector<Pose> PathOf(const Pose& from, std::uint16_t code, double ms);

// "x=0.0 y=250.0 heading=90.0".
std::string PoseText(const Pose& pose);

// A figure with one decimal, "93.4", and 0.0 for what rounds to zero (never "-0.0").
std::string OneDecimal(double value);

}  // namespace route
