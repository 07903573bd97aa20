// The route a car drives: one leg per frame (or per group of a previewed file), each a
// polyline of positions in millimetres, with the time and distance it took. Drawn as
// SVG text, or with a QPainter for the PNG and the live view.
#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <string>
#include <utility>
#include <vector>

#include "route/motion.h"

class QPainter;

namespace route {

struct RoutePoint {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const RoutePoint&) const = default;
};

struct RouteLeg {
    int group = 0;  // 1-based frame or group number: picks the leg's colour
    std::vector<RoutePoint> points;
    std::string name;    // UTF-8; the group's name in the legend
    bool named = false;  // listed in the legend
};

// How far off the car may be along the route (route/spread.h works it out): a band of
// `radiiMm[i]` about each of `centres[i]`, and an ellipse about the end pose, `alongMm` along its
// heading and `acrossMm` across it. Empty: no band (the car's spread is not known).
struct ErrorBand {
    std::vector<RoutePoint> centres;
    std::vector<double> radiiMm;
    Pose end;
    double alongMm = 0.0;
    double acrossMm = 0.0;
    bool Empty() const { return centres.empty(); }
};

class Route {
public:
    Route() = default;
    // A route whose car starts at `start` rather than at the origin facing north (a plan's
    // start pose on its floor).
    explicit Route(const Pose& start) : m_start(start), m_pose(start) {}

    // Starts a new leg at the current position.
    void BeginLeg(int group);
    // Starts a new leg that the legend lists under `name` (UTF-8).
    void BeginLeg(int group, std::string name);
    // Carries out one step from the current pose: extends the current leg.
    void AddStep(const Step& step);
    // Adds a step cut short after `ms` milliseconds (an aborted step).
    void AddPartialStep(std::uint16_t code, double ms);
    // Adds a step of `ms` milliseconds that some other car's kinematics worked out (a car
    // profile's): the poses along it (its end last, as PathOf gives them), where it ends and
    // how far it drove.
    void AddMoved(const std::vector<Pose>& path, const Pose& to, double ms, double distanceMm);

    // The error band drawn under the legs.
    void SetErrorBand(ErrorBand band) { m_band = std::move(band); }
    const ErrorBand& Band() const { return m_band; }

    const std::vector<RouteLeg>& Legs() const { return m_legs; }
    const Pose& GetPose() const { return m_pose; }
    const Pose& Start() const { return m_start; }
    double TotalMs() const { return m_totalMs; }
    double DistanceMm() const { return m_distanceMm; }
    int Steps() const { return m_steps; }

private:
    std::vector<RouteLeg> m_legs;
    ErrorBand m_band;
    Pose m_start;
    Pose m_pose;
    double m_totalMs = 0.0;
    double m_distanceMm = 0.0;
    int m_steps = 0;
};

// The colour of group n (1-based), from a fixed palette that repeats.
QColor LegColour(int group);

// "总时间 12.5 秒，距离 3.25 米" (UTF-8).
std::string TotalsText(const Route& route);

// A whole SVG document: grid, legs (world coordinates in mm, y up, as polyline points),
// start mark, the car at its pose, and a caption of `title` and the totals.
std::string RouteSvg(const Route& route, const std::string& title);

// What the live view shows beyond the finished route: the step in progress.
struct LiveState {
    std::vector<RoutePoint> tail;  // the part of the current step driven so far
    int group = 0;                 // the leg the tail belongs to
    Pose pose;                     // where the car is now
    std::uint8_t outputs = 0;      // lit outputs, bits 0..3
    int highlight = 0;             // the group that stands out (the one being sent); 0: none
};

// Whether a drawing made apart at whole device pixels looks the same copied through `painter`
// as drawn through it: the painter shifts by whole pixels, scales only by its device's whole
// pixel ratio, and blends plainly.
bool CopiesExactly(const QPainter& painter);

// What stays of a drawing of one route while its car moves (the background, the grid and every
// leg, faded or not), kept from one paint to the next: a live view that repaints many times a
// second then copies it and draws only what moves over it.
class RouteBackdrop {
public:
    // The route changed: the next paint draws everything again. Its owner says so, since only
    // the owner knows; the backdrop itself follows the target, the scale and the fading.
    void Invalidate() { m_image = QImage(); }

private:
    friend void PaintRoute(QPainter&, const QRectF&, const Route&, const LiveState&, const QString&,
                           RouteBackdrop*);
    QImage m_image;
    QRectF m_target;
    double m_scale = 0.0;
    QPointF m_origin;
    bool m_faded = false;
};

// Draws grid, route, tail, car, scale bar and (for named legs) the legend, fitted into `target`.
// With a backdrop, what stays is drawn once into it and copied from it after.
void PaintRoute(QPainter& painter, const QRectF& target, const Route& route, const LiveState& live,
                const QString& caption, RouteBackdrop* backdrop = nullptr);

QImage RouteImage(const Route& route, const std::string& title, int size = 800);

// The bytes of a route file: an SVG document, or a PNG image when `png`.
std::string RouteFileData(const Route& route, const std::string& title, bool png);

bool IsRouteFileName(const QString& path);

}  // namespace route
