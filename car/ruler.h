// The car's ruler: where the car is, in centimetres and degrees from where it started, and what
// its last move did, as a tape measure and a protractor on the floor would say it. Calibrating
// the virtual car by the console's steps reads this ruler as the tape measure.
#pragma once

#include <cstdint>
#include <string>

#include "route/motion.h"

namespace car {

// One step as the car carried it out.
struct Move {
    route::Step step;
    double doneMs = 0.0;      // less than the step's duration when an abort cut it short
    double distanceMm = 0.0;  // along its path
    double turnDeg = 0.0;     // the heading's change, left (counterclockwise) positive
    bool operator==(const Move&) const = default;
};

// "上一步：向前 2000 毫秒，前进 93.4 厘米，转过 0.0 度": backing up is 后退, a right turn is
// negative; a move cut short says after how many milliseconds.
std::string MoveText(const Move& move);

// "位置：x 0.0 厘米，y 93.4 厘米，朝向 90.0 度": x to the east and y to the north of the start,
// the heading counterclockwise from east (the car starts facing north, 90°).
std::string PoseRulerText(const route::Pose& pose);

}  // namespace car
