// How far off a car of a profile may end: each step's spread of distance and turn from the
// profile's figures, grown along the route into the band the route preview draws.
#include <algorithm>
#include <cmath>

#include "carprofile.h"
#include "route/spread.h"

namespace profile {

route::ErrorBand ErrorBandOf(const CarProfile& car, const std::vector<route::RouteGroup>& groups,
                             const route::Pose& start)
{
    if (!car.SpreadKnown())
        return {};
    std::vector<route::StepError> steps;
    std::vector<std::vector<route::Pose>> paths;
    route::Pose pose = start;
    for (const route::RouteGroup& group : groups)
        for (const route::Step& step : group.steps) {
            const DirectionFigures* f = car.Find(step.code);
            if (!f)
                continue;  // outputs and control codes stand
            const double moving = std::max(0.0, step.durationMs - f->lagMs.value) / 1000.0;
            const double lagS = f->lagMs.spread.value_or(0.0) / 1000.0;
            // A rate's spread over the time it drives, and the lag's spread at the full rate.
            const double distance =
                std::hypot(f->speedMmPerS.spread.value_or(0.0) * moving, f->speedMmPerS.value * lagS);
            const double turn =
                std::hypot(f->turnDegPerS.spread.value_or(0.0) * moving, f->turnDegPerS.value * lagS);
            steps.push_back({DistanceOf(car, step.code, step.durationMs), distance, turn});
            paths.push_back(PathOf(car, pose, step.code, step.durationMs));
            pose = Advance(car, pose, step.code, step.durationMs);
        }
    return route::BandOf(start, paths, route::ErrorsAlong(steps));
}

}  // namespace profile
