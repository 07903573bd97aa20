// Several cars on one floor: each route drawn from where its car started, in the car's colour.
#include "route/floor.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>

#include "route/legend.h"

namespace route {

// Only x grows with the index, so car 3 stands at (1500, 0).
RoutePoint ClassStart(std::size_t index)
{
    return {500.0 * static_cast<double>(index), 0.0};
}

// Works in two passes: the first finds the bounds of all the cars, the second draws with the one
// map made from them. Each car's `route` is dereferenced without a check and must not be null.
void PaintFloor(QPainter& painter, const QRectF& target, const std::vector<FloorCar>& cars,
                const QString& caption)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF metrics(painter.font());
    const double band = metrics.height() * 1.6;
    const QRectF area = target.adjusted(4, band, -4, -4);

    // Everything the cars touch, at least a metre square about each start, with a margin.
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    // While set, the next point replaces the zeros above instead of being compared with them, so
    // that the floor's origin counts only if a car touches it.
    bool first = true;
    const auto take = [&](const FloorCar& car, double x, double y) {
        x += car.start.x;
        y += car.start.y;
        minX = first ? x : std::min(minX, x);
        maxX = first ? x : std::max(maxX, x);
        minY = first ? y : std::min(minY, y);
        maxY = first ? y : std::max(maxY, y);
        first = false;
    };
    for (const FloorCar& car : cars) {
        take(car, -500, -500);
        take(car, 500, 500);
        for (const RouteLeg& leg : car.route->Legs())
            for (const RoutePoint& p : leg.points)
                take(car, p.x, p.y);
        for (const RoutePoint& p : car.live.tail)
            take(car, p.x, p.y);
        take(car, car.live.pose.x, car.live.pose.y);
    }
    // No cars: a metre square about the origin, so that the divisions below have a span.
    if (first)
        minX = minY = -500, maxX = maxY = 500;
    // Cars at 0 and 500 mm that have not moved span 1500 by 1000 mm; 8 % of that is 120, so 200 mm
    // go on each side, giving 1900 by 1400.
    const double margin = std::max(200.0, 0.08 * std::max(maxX - minX, maxY - minY));
    minX -= margin, minY -= margin, maxX += margin, maxY += margin;
    const double scale = std::min(area.width() / (maxX - minX), area.height() / (maxY - minY));
    // Puts the middle of the bounds on the centre of `area`. The y term is added because pixels
    // count downwards.
    const FloorMap map{
        QPointF(area.center().x() - (minX + maxX) / 2 * scale, area.center().y() + (minY + maxY) / 2 * scale),
        scale};

    painter.fillRect(target, Qt::white);
    PaintFloorGrid(painter, area, map, GridStepMm(std::max(maxX - minX, maxY - minY)));

    const auto drawLine = [&](const FloorCar& car, const std::vector<RoutePoint>& points, double width) {
        QPolygonF poly;
        for (const RoutePoint& p : points)
            poly << map(car.start.x + p.x, car.start.y + p.y);
        painter.setPen(QPen(car.colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(poly);
    };
    // The chosen car last, so that nothing hides its line.
    std::vector<const FloorCar*> order;
    for (const FloorCar& car : cars)
        order.push_back(&car);
    // Stable, so the cars that are not chosen keep the order of `cars` among themselves.
    std::stable_partition(order.begin(), order.end(), [](const FloorCar* car) { return !car->chosen; });
    for (const FloorCar* car : order) {
        const double width = car->chosen ? 5 : 3;
        for (const RouteLeg& leg : car->route->Legs())
            drawLine(*car, leg.points, width);
        drawLine(*car, car->live.tail, width);
        const QPointF start = map(car->start.x, car->start.y);
        PaintStartMark(painter, start);
        painter.setPen(car->colour);
        painter.drawText(QRectF(start.x() - 40, start.y() + 8, 80, metrics.height()),
                         Qt::AlignHCenter | Qt::AlignTop, car->label);
        // Shift a copy from the car's own start to the floor; the heading stays, as starts differ
        // only by position.
        Pose pose = car->live.pose;
        pose.x += car->start.x;
        pose.y += car->start.y;
        PaintCar(painter, map, pose, car->live.outputs, car->colour);
    }

    PaintScaleBar(painter, area, scale);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(target.left() + 6, target.top() + 2, target.width() - 12, band),
                     Qt::AlignLeft | Qt::AlignVCenter, caption);
    painter.restore();
}

}  // namespace route
