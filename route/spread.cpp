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

ErrorBand BandOf(const Pose& start, const std::vector<std::vector<Pose>>& paths,
                 const std::vector<PoseError>& errors)
{
    ErrorBand band;
    band.end = start;
    band.centres.push_back({start.x, start.y});
    band.radiiMm.push_back(0.0);
    double before = 0.0;
    for (std::size_t i = 0; i < paths.size() && i < errors.size(); ++i) {
        const double after = errors[i].RadiusMm();
        const std::vector<Pose>& path = paths[i];
        for (std::size_t k = 0; k < path.size(); ++k) {
            const double share = static_cast<double>(k + 1) / static_cast<double>(path.size());
            band.centres.push_back({path[k].x, path[k].y});
            band.radiiMm.push_back(before + (after - before) * share);
        }
        if (!path.empty())
            band.end = path.back();
        band.alongMm = errors[i].alongMm;
        band.acrossMm = errors[i].acrossMm;
        before = after;
    }
    band.note = EndErrorText({band.alongMm, band.acrossMm});
    return band;
}

std::string EndErrorText(const PoseError& end)
{
    return "终点误差约 ±" + std::to_string(std::lround(end.RadiusMm() / 10.0)) + " 厘米";
}

}  // namespace route
