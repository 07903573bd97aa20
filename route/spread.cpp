#include "route/spread.h"

#include <cmath>
#include <numbers>

namespace route {

std::vector<PoseError> ErrorsAlong(const std::vector<StepError>& steps)
{
    std::vector<PoseError> errors;
    errors.reserve(steps.size());
    double alongVar = 0.0;
    double acrossVar = 0.0;
    double headingVar = 0.0;  // radians squared
    for (const StepError& step : steps) {
        alongVar += step.distanceSpreadMm * step.distanceSpreadMm;
        // The heading as it was when the step began points this step's distance sideways.
        acrossVar += headingVar * step.distanceMm * step.distanceMm;
        const double turn = step.turnSpreadDeg * std::numbers::pi / 180.0;
        headingVar += turn * turn;
        errors.push_back({std::sqrt(alongVar), std::sqrt(acrossVar)});
    }
    return errors;
}

std::string EndErrorText(const PoseError& end)
{
    return "终点误差约 ±" + std::to_string(std::lround(end.RadiusMm() / 10.0)) + " 厘米";
}

}  // namespace route
