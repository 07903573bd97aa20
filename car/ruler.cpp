/*
 * Words a finished move and a pose for people, turning millimetres into centimetres with one
 * decimal.
 */
#include "car/ruler.h"

#include <cmath>

#include "script/words.h"

namespace car {

using route::OneDecimal;

std::string MoveText(const Move& move)
{
    // Zero linear motion counts as forward.
    const bool backing = route::MotionOf(move.step.code).linear < 0;
    std::string text = "上一步：" + StepWords(move.step.code, move.step.durationMs);
    if (move.doneMs < move.step.durationMs)
        text += "（" + std::to_string(std::lround(move.doneMs)) + " 毫秒后中止）";
    return text + "，" + (backing ? "后退 " : "前进 ") + OneDecimal(move.distanceMm / 10.0) + " 厘米，转过 " +
           OneDecimal(move.turnDeg) + " 度";
}

std::string PoseRulerText(const route::Pose& pose)
{
    // Rounds before comparing: 359.97 would print as 360.0, so it becomes 0.0, while 359.94 stays
    // 359.9.
    const double heading = std::round(pose.heading * 10) / 10 >= 360.0 ? 0.0 : pose.heading;
    return "位置：x " + OneDecimal(pose.x / 10.0) + " 厘米，y " + OneDecimal(pose.y / 10.0) + " 厘米，朝向 " +
           OneDecimal(heading) + " 度";
}

}  // namespace car
