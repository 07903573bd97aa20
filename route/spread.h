// How far a car's dead reckoning may be off along a route: each step drives its distance and
// turns its heading a little more or less than planned, and a heading already off turns every
// later metre sideways. The error at each step's end, one standard deviation, for drawing a
// band along the route and an ellipse around its end.
#pragma once

#include <string>
#include <vector>

#include "route/route.h"

namespace route {

// One step's own error: its distance along the path and that distance's spread, and the
// spread of how far it turns (degrees), all one standard deviation.
struct StepError {
    double distanceMm = 0.0;
    double distanceSpreadMm = 0.0;
    double turnSpreadDeg = 0.0;
};

// The spread of where the car is after each step: along its heading and across it.
struct PoseError {
    double alongMm = 0.0;
    double acrossMm = 0.0;
    // The larger of the two: the radius the band is drawn with.
    double RadiusMm() const { return alongMm > acrossMm ? alongMm : acrossMm; }
};

// The errors after each step of `steps` (one entry per step), the steps' errors taken as
// independent: distance errors add along the path, and the heading's spread so far, times the
// distance of each later step, adds across it.
std::vector<PoseError> ErrorsAlong(const std::vector<StepError>& steps);

// The band along the steps: `paths[i]` the poses step i passes (its end last, as PathOf gives
// them), the first starting at `start`; `errors` ErrorsAlong's for the same steps. Within a step
// the radius grows from the error before it to the error after it. Its note is the end's
// EndErrorText.
ErrorBand BandOf(const Pose& start, const std::vector<std::vector<Pose>>& paths,
                 const std::vector<PoseError>& errors);

// "终点误差约 ±12 厘米": the end's radius in whole centimetres.
std::string EndErrorText(const PoseError& end);

}  // namespace route
