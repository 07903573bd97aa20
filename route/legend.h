// What makes a route drawing readable: the legend of group names and the scale bar.
#pragma once

#include <QRectF>
#include <string>
#include <vector>

#include "route/route.h"

class QPainter;

namespace route {

constexpr double kLegendSwatchPx = 18.0;

// A legend line: the group's number and name, in the group's colour.
struct LegendEntry {
    int group = 0;
    std::string text;  // UTF-8, "2 转弯"
};

// One entry per named leg, in order; empty when no leg is named.
std::vector<LegendEntry> LegendEntries(const Route& route);

// The length the scale bar shows: 1, 2 or 5 times a power of ten millimetres, at most `mostMm`.
double ScaleBarMm(double mostMm);
// "500 毫米", "2 米" (UTF-8).
std::string ScaleBarText(double mm);

// The scale bar in the bottom left corner of `area`, at `pxPerMm` pixels per millimetre.
void PaintScaleBar(QPainter& painter, const QRectF& area, double pxPerMm);
// The legend in `box`. When not all entries fit, `highlight`'s stays in view and the last
// line counts them all.
void PaintLegend(QPainter& painter, const QRectF& box, const std::vector<LegendEntry>& legend, int highlight);

}  // namespace route
