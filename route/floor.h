// The floor cars are drawn on: its grid, the start mark, a car at its pose; and several cars'
// routes on one floor, each in its own colour (a class of cars, korvala-car --cars N).
#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <vector>

#include "route/route.h"

class QPainter;

namespace route {

// Floor millimetres (x east, y north) to pixels: `scale` pixels a millimetre, the floor's
// origin at `origin`.
struct FloorMap {
    QPointF origin;
    double scale = 1.0;
    QPointF operator()(double x, double y) const { return {origin.x() + x * scale, origin.y() - y * scale}; }
};

// Grid spacing for a floor `spanMm` across: 100 mm times a power of 5, at most about 40 lines.
double GridStepMm(double spanMm);
// The car's outline at `pose`: a triangle pointing where it faces, `scale` times its size.
std::vector<RoutePoint> CarOutline(const Pose& pose, double scale = 1.0);
// Grid lines every `step` mm over all of `area`, every metre darker.
void PaintFloorGrid(QPainter& painter, const QRectF& area, const FloorMap& map, double step);
// Where a car started: a ring, and a stroke the way it faced.
void PaintStartMark(QPainter& painter, const QPointF& at);
// The car at `pose`, its body in `body`, its lit outputs (bits 0..3) as lamps along it.
void PaintCar(QPainter& painter, const FloorMap& map, const Pose& pose, std::uint8_t outputs,
              const QColor& body);

// One car of several on one floor: its route and where it is now, relative to its own start,
// which stands at `start` on the floor.
struct FloorCar {
    const Route* route = nullptr;
    LiveState live;
    RoutePoint start;
    QColor colour;
    QString label;        // drawn beside its start ("2")
    bool chosen = false;  // drawn over the others, wider
};

// Where car `index` (0-based) of a class starts on the floor: side by side, half a metre
// apart, all facing north.
RoutePoint ClassStart(std::size_t index);

// Grid, every car's route, tail and body in its colour, its start mark and label, and the
// scale bar, fitted into `target`.
void PaintFloor(QPainter& painter, const QRectF& target, const std::vector<FloorCar>& cars,
                const QString& caption);

}  // namespace route
