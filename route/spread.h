// How far a car's dead reckoning may be off along a route: each step drives its distance and
// turns its heading a little more or less than planned, and a heading already off turns every
// later metre sideways. The spread of the position is carried along the route as a covariance
// in the floor's frame (each step's own errors taken as independent and normal), and drawn as
// a band along the route and an ellipse around its end that hold where the car ends 95 times
// in 100.
#pragma once

#include <string>
#include <vector>

#include "route/route.h"

namespace route {

// How many standard deviations of a two-dimensional normal spread hold 95 in 100 of its
// outcomes: √(−2 ln 0.05). One standard deviation would hold only 39 in 100.
inline constexpr double kBandSigmas = 2.4477;

// One step as planned, from where it starts to where it ends, and its own errors, one standard
// deviation each: of the distance it drives along its path, and of how far it turns (degrees).
struct StepError {
    Pose from;
    Pose to;
    double distanceSpreadMm = 0.0;
    double turnSpreadDeg = 0.0;
};

// Where the car may be after a step: an ellipse that holds 95 in 100 of its ends, with its
// semi-axis `alongMm` in the direction `axisDeg` (degrees counterclockwise from east, in
// [0, 180)) and `acrossMm` at right angles to it; `alongMm` is the larger.
struct PoseError {
    double alongMm = 0.0;
    double acrossMm = 0.0;
    double axisDeg = 0.0;
    // The larger semi-axis: the radius the band is drawn with.
    double RadiusMm() const { return alongMm > acrossMm ? alongMm : acrossMm; }
};

// The errors after each step of `steps` (one entry per step). A distance error moves the step's
// end along its chord; a turn error turns the heading, and swings an arc's end by half its
// chord; a heading already off turns the whole of each later step's chord about its start.
std::vector<PoseError> ErrorsAlong(const std::vector<StepError>& steps);

// The band along the steps: `paths[i]` the poses step i passes (its end last, as PathOf gives
// them), the first starting at `start`; `errors` ErrorsAlong's for the same steps. Within a step
// the radius grows from the error before it to the error after it; the ellipse is the last
// step's. Its note is the end's EndErrorText.
ErrorBand BandOf(const Pose& start, const std::vector<std::vector<Pose>>& paths,
                 const std::vector<PoseError>& errors);

// "终点误差约 ±12 厘米": the end ellipse's larger semi-axis in whole centimetres.
std::string EndErrorText(const PoseError& end);

}  // namespace route
