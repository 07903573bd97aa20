#include "route/spread.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace route {

namespace {

// The spread of the pose (x, y in mm, heading in radians) as a covariance, carried step by step.
struct Covariance {
    double xx = 0.0, xy = 0.0, yy = 0.0;  // the position's
    double xh = 0.0, yh = 0.0;            // the position's with the heading's
    double hh = 0.0;                      // the heading's
};

// The ellipse that holds 95 in 100 of the positions a covariance spreads over: its axes are
// the covariance's eigenvectors, their lengths kBandSigmas times the square roots of its
// eigenvalues.
PoseError EllipseOf(const Covariance& c)
{
    const double mean = (c.xx + c.yy) / 2.0;
    const double half = std::hypot((c.xx - c.yy) / 2.0, c.xy);
    const double larger = mean + half;
    const double smaller = std::max(0.0, mean - half);
    double axis = 0.5 * std::atan2(2.0 * c.xy, c.xx - c.yy) * 180.0 / std::numbers::pi;
    if (axis < 0.0)
        axis += 180.0;
    return {kBandSigmas * std::sqrt(std::max(0.0, larger)), kBandSigmas * std::sqrt(smaller), axis};
}

}  // namespace

std::vector<PoseError> ErrorsAlong(const std::vector<StepError>& steps)
{
    std::vector<PoseError> errors;
    errors.reserve(steps.size());
    Covariance c;
    for (const StepError& step : steps) {
        // The step's chord: a heading already off by δ turns it about the step's start, moving
        // its end by δ times the chord turned a right angle.
        const double cx = step.to.x - step.from.x;
        const double cy = step.to.y - step.from.y;
        const double jx = -cy, jy = cx;
        Covariance n;
        n.xx = c.xx + 2.0 * jx * c.xh + jx * jx * c.hh;
        n.yy = c.yy + 2.0 * jy * c.yh + jy * jy * c.hh;
        n.xy = c.xy + jx * c.yh + jy * c.xh + jx * jy * c.hh;
        n.xh = c.xh + jx * c.hh;
        n.yh = c.yh + jy * c.hh;
        n.hh = c.hh;
        // Its own distance error moves the end along the chord.
        const double chord = std::hypot(cx, cy);
        if (chord > 0.0) {
            const double ux = cx / chord, uy = cy / chord;
            const double d2 = step.distanceSpreadMm * step.distanceSpreadMm;
            n.xx += ux * ux * d2;
            n.yy += uy * uy * d2;
            n.xy += ux * uy * d2;
        }
        // Its own turn error turns the heading and swings the end by half the chord: a car that
        // turns a little more along an arc, or veers on a straight run, ends that much aside.
        const double t = step.turnSpreadDeg * std::numbers::pi / 180.0;
        const double t2 = t * t;
        const double sx = jx / 2.0, sy = jy / 2.0;
        n.xx += sx * sx * t2;
        n.yy += sy * sy * t2;
        n.xy += sx * sy * t2;
        n.xh += sx * t2;
        n.yh += sy * t2;
        n.hh += t2;
        c = n;
        errors.push_back(EllipseOf(c));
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
        band.axisDeg = errors[i].axisDeg;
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
