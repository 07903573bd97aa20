/*
 * Builds a route step by step and draws it, either as SVG text or with a QPainter. Each step goes
 * through AddMoved, which extends the last leg, moves the pose and adds to the totals, so steps
 * must be added in driving order. Both drawings first take bounds in millimetres, then derive grid
 * and scale from them. The SVG flips its y axis with a transform, while PaintRoute flips it in its
 * map function. PaintRoute can keep the grid, band and legs in a RouteBackdrop and draw only the
 * live parts anew; RouteFileData chooses between SVG and PNG.
 */
#include "route/route.h"

#include "route/legend.h"

#include <QBuffer>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace route {

namespace {

constexpr double kCarLengthMm = 240.0;
constexpr double kCarWidthMm = 160.0;

struct Bounds {
    double minX, minY, maxX, maxY;
    double width() const { return maxX - minX; }
    double height() const { return maxY - minY; }
};

// Everything the route touches, at least a metre square around the start, with a margin.
Bounds BoundsOf(const Route& route, const std::vector<RoutePoint>& extra, const Pose& car)
{
    const Pose& start = route.Start();
    // Starting from a square rather than from nothing keeps the span above zero for a route
    // without steps.
    Bounds b{start.x - 500, start.y - 500, start.x + 500, start.y + 500};
    auto take = [&b](double x, double y) {
        b.minX = std::min(b.minX, x);
        b.maxX = std::max(b.maxX, x);
        b.minY = std::min(b.minY, y);
        b.maxY = std::max(b.maxY, y);
    };
    for (const RouteLeg& leg : route.Legs())
        for (const RoutePoint& p : leg.points)
            take(p.x, p.y);
    for (const RoutePoint& p : extra)
        take(p.x, p.y);
    take(car.x, car.y);
    // The band in view whole, its end's ellipse with it.
    const ErrorBand& band = route.Band();
    // `radiiMm` is read by the index of `centres` and must be as long. The larger half-axis is
    // taken in both directions, so the ellipse fits whatever its heading.
    for (std::size_t i = 0; i < band.centres.size(); ++i) {
        const double r = std::max({band.radiiMm[i], band.alongMm, band.acrossMm});
        take(band.centres[i].x - r, band.centres[i].y - r);
        take(band.centres[i].x + r, band.centres[i].y + r);
    }
    // The bare square of 1000 mm gets 200 mm a side, 1400 in all; from a span of 2500 mm the 8 %
    // takes over. The car counts by its centre only, and this margin leaves room for its nose, 120
    // mm ahead at plain size.
    const double margin = std::max(200.0, 0.08 * std::max(b.width(), b.height()));
    return {b.minX - margin, b.minY - margin, b.maxX + margin, b.maxY + margin};
}

// Grid spacing: 100 mm times a power of 5, at most about 40 lines across.
double GridStep(const Bounds& b)
{
    double step = 100.0;
    // A span of 1400 mm keeps 100 mm; 5000 mm would need 50 lines, so the step becomes 500 and
    // gives 10.
    while (std::max(b.width(), b.height()) / step > 40.0)
        step *= 5.0;
    return step;
}

std::string Num(double v)
{
    return OneDecimal(v);
}

// Text for XML character data or attributes: markup escaped, and what XML 1.0 cannot
// hold (control characters, broken UTF-8) replaced by U+FFFD.
std::string XmlEscaped(const std::string& text)
{
    QString out;
    // fromUtf8 has already put U+FFFD for broken bytes. Characters beyond the 16-bit range pass as
    // two surrogates, one after the other, and stay a pair in `out`.
    for (const QChar c : QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))) {
        const char16_t u = c.unicode();
        if (u == '&')
            out += u"&amp;";
        else if (u == '<')
            out += u"&lt;";
        else if (u == '>')
            out += u"&gt;";
        else if (u == '"')
            out += u"&quot;";
        else if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0xFFFE || u == 0xFFFF)
            out += QChar::ReplacementCharacter;
        else
            out += c;
    }
    return out.toStdString();
}

// The car's outline at `pose`: a triangle pointing where it faces.
std::vector<RoutePoint> CarOutline(const Pose& pose, double scale = 1.0)
{
    const double h = pose.heading * std::numbers::pi / 180.0;
    const double c = std::cos(h), s = std::sin(h);
    const double half = kCarLengthMm / 2 * scale, side = kCarWidthMm / 2 * scale;
    // Maps car coordinates to the floor: forward is (c, s), left is that turned by 90°, (-s, c).
    // Facing north, (120, 0) lands 120 mm north of the centre.
    auto at = [&](double forward, double left) {
        return RoutePoint{pose.x + forward * c - left * s, pose.y + forward * s + left * c};
    };
    // Nose, left rear, a notch 72 mm behind the centre at scale 1, right rear; the notch makes an
    // arrowhead of it.
    return {at(half, 0), at(-half, side), at(-half * 0.6, 0), at(-half, -side)};
}

// Rough width of UTF-8 text in ems, for laying out SVG text that nothing measures here:
// CJK characters take about one em, others a little over half.
double EmWidth(const std::string& text)
{
    double ems = 0;
    // Continuation bytes, 0x80 to 0xBF, add nothing, so each character counts once, by its lead
    // byte: “2 转弯” is 0.6 + 0.6 + 1 + 1 = 3.2 ems.
    for (const unsigned char c : text) {
        if (c < 0x80)
            ems += 0.6;
        else if (c >= 0xE0)
            ems += 1.0;  // lead byte of a three- or four-byte character
        else if (c >= 0xC0)
            ems += 0.8;
    }
    return ems;
}

double LegendSvgWidth(const std::vector<LegendEntry>& legend, double font)
{
    double width = 0;
    // Two ems hold the swatch and its gap, as LegendSvg places the text; the other half is spare
    // on the right. No entries give 0 and no column.
    for (const LegendEntry& entry : legend)
        width = std::max(width, font * (EmWidth(entry.text) + 2.5));
    return width;
}

std::string LegendSvg(const std::vector<LegendEntry>& legend, double left, double top, double font,
                      double stroke)
{
    if (legend.empty())
        return {};
    std::string svg = "<g id=\"legend\" font-family=\"sans-serif\" font-size=\"" + Num(font) + "\">\n";
    // Lines stand 1.5 ems apart. RouteSvg works out the column's height from the same 1.5, so
    // change both together.
    double baseline = top + font * 1.5;
    for (const LegendEntry& entry : legend) {
        const std::string colour = LegColour(entry.group).name().toStdString();
        const std::string middle = Num(baseline - font * 0.35);
        svg += "<line x1=\"" + Num(left + font * 0.4) + "\" y1=\"" + middle + "\" x2=\"" +
               Num(left + font * 1.6) + "\" y2=\"" + middle + "\" stroke=\"" + colour + "\" stroke-width=\"" +
               Num(stroke * 2) + "\"/>\n";
        svg += "<text class=\"legend-entry\" data-group=\"" + std::to_string(entry.group) + "\" x=\"" +
               Num(left + font * 2) + "\" y=\"" + Num(baseline) + "\">" + XmlEscaped(entry.text) +
               "</text>\n";
        baseline += font * 1.5;
    }
    return svg + "</g>\n";
}

std::string ScaleBarSvg(double left, double baseline, double mostMm, double font, double stroke)
{
    const double mm = ScaleBarMm(mostMm);
    std::string svg = "<g id=\"scale-bar\" data-mm=\"" + Num(mm) + "\">\n";
    svg += "<line x1=\"" + Num(left) + "\" y1=\"" + Num(baseline) + "\" x2=\"" + Num(left + mm) + "\" y2=\"" +
           Num(baseline) + "\" stroke=\"black\" stroke-width=\"" + Num(stroke) + "\"/>\n";
    svg += "<text x=\"" + Num(left) + "\" y=\"" + Num(baseline - font * 0.4) +
           "\" font-family=\"sans-serif\" font-size=\"" + Num(font) + "\">" + ScaleBarText(mm) + "</text>\n";
    return svg + "</g>\n";
}

}  // namespace

// Puts the current position in as the leg's first point, so that it joins the leg before it.
// AddMoved relies on this: it reads points.back() without a check.
void Route::BeginLeg(int group)
{
    RouteLeg leg;
    leg.group = group;
    leg.points = {{m_pose.x, m_pose.y}};
    m_legs.push_back(std::move(leg));
}

void Route::BeginLeg(int group, std::string name)
{
    BeginLeg(group);
    m_legs.back().name = std::move(name);
    m_legs.back().named = true;
}

// `path` and `to` must start from the current pose. `path` only shapes the line; the pose comes
// from `to`, since turning in place changes a heading that no point records.
void Route::AddMoved(const std::vector<Pose>& path, const Pose& to, double ms, double distanceMm)
{
    // Steps added before any BeginLeg go into a leg of group 1.
    if (m_legs.empty())
        BeginLeg(1);
    RouteLeg& leg = m_legs.back();
    for (const Pose& p : path) {
        const RoutePoint point{p.x, p.y};
        // Turning in place moves nothing: keep the polyline free of repeated points.
        if (std::hypot(point.x - leg.points.back().x, point.y - leg.points.back().y) > 1e-6)
            leg.points.push_back(point);
    }
    m_pose = to;
    m_totalMs += ms;
    m_distanceMm += distanceMm;
    ++m_steps;
}

void Route::AddStep(const Step& step)
{
    AddPartialStep(step.code, step.durationMs);
}

void Route::AddPartialStep(std::uint16_t code, double ms)
{
    // All three are worked out from m_pose before AddMoved changes it. A code that stands still
    // adds its time but no distance.
    AddMoved(PathOf(m_pose, code, ms), Advance(m_pose, code, ms), ms, DistanceOf(code, ms));
}

QColor LegColour(int group)
{
    static const QRgb kPalette[] = {0x1f77b4, 0xd62728, 0x2ca02c, 0xff7f0e,
                                    0x9467bd, 0x8c564b, 0xe377c2, 0x17becf};
    const int n = sizeof kPalette / sizeof kPalette[0];
    // Group 9 comes round to the first colour. Adding n before the second remainder keeps group 0
    // in range: -1 becomes 7. `n` is an int because the remainder would go wrong with an unsigned
    // size.
    return QColor(kPalette[((group - 1) % n + n) % n]);
}

std::string TotalsText(const Route& route)
{
    char text[96];
    std::snprintf(text, sizeof text, "总时间 %.1f 秒，距离 %.2f 米", route.TotalMs() / 1000.0,
                  route.DistanceMm() / 1000.0);
    return text;
}

std::string RouteSvg(const Route& route, const std::string& title)
{
    const Bounds b = BoundsOf(route, {}, route.GetPose());
    const double step = GridStep(b);
    const double span = std::max(b.width(), b.height());
    // Line and letter sizes follow the span, so that drawings of small and large routes look alike
    // at the fixed pixel width: 1400 mm gives strokes of 5.6 and letters of 35.
    const double stroke = span / 250.0;
    const double font = span / 40.0;
    const double band = font * 2.2;  // caption band above the drawing
    // The legend takes a column to the right of the drawing, as tall as it needs.
    const std::vector<LegendEntry> legend = LegendEntries(route);
    const double width = b.width() + LegendSvgWidth(legend, font);
    const double height = std::max(b.height(), font * (1.5 * legend.size() + 0.5));
    const int pixelWidth = 800;
    // Keeps both axes at one scale: 1400 by 1400 mm without a legend, plus a band of 77, gives 800
    // by 844.
    const int pixelHeight = static_cast<int>(std::lround(pixelWidth * (height + band) / width));

    std::string svg;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The view is set in unflipped coordinates, where y grows downwards, so the top edge is -maxY
    // less the caption band.
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(pixelWidth) +
           "\" height=\"" + std::to_string(pixelHeight) + "\" viewBox=\"" + Num(b.minX) + " " +
           Num(-b.maxY - band) + " " + Num(width) + " " + Num(height + band) + "\">\n";
    svg += "<title>" + XmlEscaped(title) + "</title>\n";
    svg += "<rect x=\"" + Num(b.minX) + "\" y=\"" + Num(-b.maxY - band) + "\" width=\"" + Num(width) +
           "\" height=\"" + Num(height + band) + "\" fill=\"white\"/>\n";
    // World coordinates from here on: millimetres, y pointing up.
    svg += "<g transform=\"scale(1,-1)\">\n";
    svg += "<g id=\"grid\" stroke=\"#dddddd\" stroke-width=\"" + Num(stroke / 2) + "\">\n";
    // Starts at the first multiple of `step` inside the bounds, so that lines fall on round
    // coordinates: from -730 with a step of 100 the first is -700.
    for (double x = std::ceil(b.minX / step) * step; x <= b.maxX; x += step)
        svg += "<line x1=\"" + Num(x) + "\" y1=\"" + Num(b.minY) + "\" x2=\"" + Num(x) + "\" y2=\"" +
               Num(b.maxY) + "\"/>\n";
    for (double y = std::ceil(b.minY / step) * step; y <= b.maxY; y += step)
        svg += "<line x1=\"" + Num(b.minX) + "\" y1=\"" + Num(y) + "\" x2=\"" + Num(b.maxX) + "\" y2=\"" +
               Num(y) + "\"/>\n";
    svg += "</g>\n";
    for (const RouteLeg& leg : route.Legs()) {
        svg += "<polyline class=\"leg\" data-group=\"" + std::to_string(leg.group) +
               "\" fill=\"none\" stroke=\"" + LegColour(leg.group).name().toStdString() +
               "\" stroke-width=\"" + Num(stroke) +
               "\" stroke-linejoin=\"round\" stroke-linecap=\"round\" points=\"";
        for (std::size_t i = 0; i < leg.points.size(); ++i) {
            if (i)
                svg += ' ';
            svg += Num(leg.points[i].x) + "," + Num(leg.points[i].y);
        }
        svg += "\"/>\n";
    }
    svg += "<circle id=\"start\" cx=\"0\" cy=\"0\" r=\"" + Num(stroke * 3) +
           "\" fill=\"none\" stroke=\"black\" stroke-width=\"" + Num(stroke / 2) + "\"/>\n";
    const Pose start = route.Start();
    const double startRad = start.heading * std::numbers::pi / 180.0;
    svg += "<line id=\"start-heading\" x1=\"" + Num(start.x) + "\" y1=\"" + Num(start.y) + "\" x2=\"" +
           Num(start.x + stroke * 9 * std::cos(startRad)) + "\" y2=\"" +
           Num(start.y + stroke * 9 * std::sin(startRad)) + "\" stroke=\"black\" stroke-width=\"" +
           Num(stroke / 2) + "\"/>\n";
    svg += "<polygon id=\"car\" fill=\"#333333\" points=\"";
    const std::vector<RoutePoint> car = CarOutline(route.GetPose());
    for (std::size_t i = 0; i < car.size(); ++i) {
        if (i)
            svg += ' ';
        svg += Num(car[i].x) + "," + Num(car[i].y);
    }
    // The flipped group ends here. Legend, scale bar and caption come after it with y negated by
    // hand, since text inside it would stand mirrored.
    svg += "\"/>\n</g>\n";
    svg += LegendSvg(legend, b.maxX, -b.maxY, font, stroke);
    svg += ScaleBarSvg(b.minX + font, -b.minY - font, b.width() * 0.3, font, stroke);
    const std::string caption = title.empty() ? TotalsText(route) : title + "：" + TotalsText(route);
    svg += "<text x=\"" + Num(b.minX + font * 0.5) + "\" y=\"" + Num(-b.maxY - band + font * 1.4) +
           "\" font-family=\"sans-serif\" font-size=\"" + Num(font) + "\">" + XmlEscaped(caption) +
           "</text>\n";
    svg += "</svg>\n";
    return svg;
}

// True when an image made at the device's pixel ratio lands pixel on pixel: no rotation or shear,
// a whole ratio, a scale equal to it, a whole offset, and plain opaque painting. At a ratio of
// 1.25 it is false and PaintRoute draws directly.
bool CopiesExactly(const QPainter& painter)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatio() : 0;
    const QTransform& t = painter.deviceTransform();
    const auto whole = [](qreal x) { return std::floor(x) == x; };
    return t.type() <= QTransform::TxScale && whole(ratio) && t.m11() == ratio && t.m22() == ratio &&
           whole(t.dx()) && whole(t.dy()) && painter.opacity() == 1.0 &&
           painter.compositionMode() == QPainter::CompositionMode_SourceOver;
}

namespace {

// The band as one shape, filled once so that where its parts overlap it is no darker: a circle
// about each centre and, between two, the strip from one circle's width to the other's.
template <typename Map>
void PaintErrorBand(QPainter& painter, const ErrorBand& band, const Map& map, double scale)
{
    if (band.Empty())
        return;
    QPainterPath shape;
    // The default odd-even rule would leave holes where circles and strips overlap.
    shape.setFillRule(Qt::WindingFill);
    for (std::size_t i = 0; i < band.centres.size(); ++i) {
        const QPointF c = map(band.centres[i].x, band.centres[i].y);
        // At least half a pixel, so that a band of no width still shows as a thin line.
        const double r = std::max(band.radiiMm[i] * scale, 0.5);
        shape.addEllipse(c, r, r);
        if (i == 0)
            continue;
        // Between two centres, the sides where the two circles' edges are across the way.
        const QPointF p = map(band.centres[i - 1].x, band.centres[i - 1].y);
        const double rp = std::max(band.radiiMm[i - 1] * scale, 0.5);
        const QPointF d = c - p;
        const double length = std::hypot(d.x(), d.y());
        if (length <= 0.0)
            continue;
        const QPointF n(-d.y() / length, d.x() / length);
        // The corners run clockwise on screen, as addEllipse's curve does, so that overlapping
        // windings add up instead of cancelling.
        shape.addPolygon(QPolygonF({p - n * rp, c - n * r, c + n * r, p + n * rp, p - n * rp}));
    }
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x40, 0x80, 0xff, 60));
    painter.drawPath(shape.simplified());
    // The end's ellipse: along the heading and across it, outlined.
    painter.translate(map(band.end.x, band.end.y));
    // The painter turns clockwise for positive angles and headings count the other way. After this
    // the x axis runs along the heading.
    painter.rotate(-band.end.heading);
    painter.setPen(QPen(QColor(0x20, 0x50, 0xc0), 1.5, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(0, 0), std::max(band.alongMm * scale, 1.0),
                        std::max(band.acrossMm * scale, 1.0));
    painter.restore();
}

}  // namespace

// Draws from the back to the front: backdrop, highlighted legs, tail, start, car, scale bar,
// legend, caption. `backdrop` may be null; then everything is drawn on each call.
void PaintRoute(QPainter& painter, const QRectF& target, const Route& route, const LiveState& live,
                const QString& caption, RouteBackdrop* backdrop)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF metrics(painter.font());
    const double band = metrics.height() * 1.6;
    QRectF area = target.adjusted(4, band, -4, -4);
    // Named legs get a legend in a column to the right, at most two fifths of the width.
    const std::vector<LegendEntry> legend = LegendEntries(route);
    QRectF legendBox;
    if (!legend.empty()) {
        double widest = 0;
        for (const LegendEntry& entry : legend)
            widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(entry.text)));
        const double width = std::min(widest + kLegendSwatchPx + 12, area.width() * 0.4);
        legendBox = QRectF(area.right() - width, area.top(), width, area.height());
        area.setRight(legendBox.left() - 6);
    }
    // The tail and pose count too, so a car driving out of the route's bounds changes the scale,
    // which also makes the kept backdrop stale.
    const Bounds b = BoundsOf(route, live.tail, live.pose);
    const double scale = std::min(area.width() / b.width(), area.height() / b.height());
    const QPointF origin(area.center().x() - (b.minX + b.width() / 2) * scale,
                         area.center().y() + (b.minY + b.height() / 2) * scale);
    auto map = [&](double x, double y) { return QPointF(origin.x() + x * scale, origin.y() - y * scale); };

    auto drawLine = [&](QPainter& on, const std::vector<RoutePoint>& points, int group, double width = 3,
                        int alpha = 255) {
        QPolygonF poly;
        for (const RoutePoint& p : points)
            poly << map(p.x, p.y);
        QColor colour = LegColour(group);
        colour.setAlpha(alpha);
        on.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        on.drawPolyline(poly);
    };
    // While one group stands out the others fade; it is drawn over them, wider, so that its own
    // faded line lies hidden under it.
    const bool faded = live.highlight != 0;
    const auto drawBackdrop = [&](QPainter& on) {
        on.fillRect(target, Qt::white);
        // The grid covers the whole drawing area, not only the route's bounds.
        const Bounds seen{(area.left() - origin.x()) / scale, (origin.y() - area.bottom()) / scale,
                          (area.right() - origin.x()) / scale, (origin.y() - area.top()) / scale};
        const double step = GridStep(b);
        on.setPen(QPen(QColor(0xdd, 0xdd, 0xdd), 1));
        for (double x = std::ceil(seen.minX / step) * step; x <= seen.maxX; x += step)
            on.drawLine(map(x, seen.minY), map(x, seen.maxY));
        for (double y = std::ceil(seen.minY / step) * step; y <= seen.maxY; y += step)
            on.drawLine(map(seen.minX, y), map(seen.maxX, y));
        // Every metre stands out from the tenths between: the floor is read in metres first.
        if (step < 1000.0) {
            // Left out for steps of 2500 mm and up, where metre lines would lie closer than the
            // grid's own.
            on.setPen(QPen(QColor(0xb0, 0xb0, 0xb0), 1));
            for (double x = std::ceil(seen.minX / 1000.0) * 1000.0; x <= seen.maxX; x += 1000.0)
                on.drawLine(map(x, seen.minY), map(x, seen.maxY));
            for (double y = std::ceil(seen.minY / 1000.0) * 1000.0; y <= seen.maxY; y += 1000.0)
                on.drawLine(map(seen.minX, y), map(seen.maxX, y));
        }
        PaintErrorBand(on, route.Band(), map, scale);
        for (const RouteLeg& leg : route.Legs())
            drawLine(on, leg.points, leg.group, 3, faded ? 90 : 255);
    };
    if (backdrop && CopiesExactly(painter)) {
        RouteBackdrop& kept = *backdrop;
        // A change of place, scale, pixel ratio or fading makes a new image. The route itself is
        // not compared, so a kept backdrop serves one route whose legs and band stay as they are.
        if (kept.m_image.isNull() || kept.m_target != target || kept.m_scale != scale ||
            kept.m_origin != origin || kept.m_faded != faded ||
            kept.m_image.devicePixelRatio() != painter.device()->devicePixelRatio()) {
            const qreal ratio = painter.device()->devicePixelRatio();
            // In device pixels: 300 by 200 at ratio 2 becomes 600 by 400. The ratio is then set
            // before the painter opens, so that `on` draws in the same logical units as `painter`.
            kept.m_image = QImage((target.size() * ratio).toSize(), QImage::Format_RGB32);
            kept.m_image.setDevicePixelRatio(ratio);
            QPainter on(&kept.m_image);
            on.setRenderHint(QPainter::Antialiasing);
            // Moves the corner of `target` to the corner of the image; drawBackdrop can then use
            // the same coordinates in both cases.
            on.translate(-target.topLeft());
            drawBackdrop(on);
            kept.m_target = target;
            kept.m_scale = scale;
            kept.m_origin = origin;
            kept.m_faded = faded;
        }
        painter.drawImage(target.topLeft(), kept.m_image);
    } else {
        drawBackdrop(painter);
    }
    // Outside the backdrop, so that going from one highlighted group to another needs no new
    // image.
    for (const RouteLeg& leg : route.Legs())
        if (faded && leg.group == live.highlight)
            drawLine(painter, leg.points, leg.group, 6);
    if (!live.tail.empty())
        drawLine(painter, live.tail, live.group);

    // The start pose: a ring, and a stroke the way the car faces there.
    const Pose start = route.Start();
    const double startRad = start.heading * std::numbers::pi / 180.0;
    painter.setPen(QPen(Qt::black, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(map(start.x, start.y), 6, 6);
    painter.drawLine(map(start.x, start.y),
                     map(start.x, start.y) + QPointF(16 * std::cos(startRad), -16 * std::sin(startRad)));

    // The car keeps a visible size however far the view is zoomed out.
    const double carScale = std::max(1.0, 18.0 / (kCarLengthMm * scale));
    // At 0.05 pixels per mm the car would be 12 pixels long; a scale of 1.5 makes it 18.
    QPolygonF body;
    for (const RoutePoint& p : CarOutline(live.pose, carScale))
        body << map(p.x, p.y);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(QColor(0x33, 0x33, 0x33));
    painter.drawPolygon(body);
    for (int bit = 0; bit < 4; ++bit) {
        if (!(live.outputs & (1 << bit)))
            continue;
        const double h = live.pose.heading * std::numbers::pi / 180.0;
        // For bits 0 to 3 the lamps sit 72 and 24 mm behind the centre, then 24 and 72 ahead,
        // spreading as the car is enlarged; their radius stays 4 pixels.
        const double along = (-0.3 + 0.2 * bit) * kCarLengthMm * carScale;
        painter.setBrush(QColor(0xff, 0xd0, 0x00));
        painter.drawEllipse(map(live.pose.x + along * std::cos(h), live.pose.y + along * std::sin(h)), 4, 4);
    }

    PaintScaleBar(painter, area, scale);
    if (!legend.empty())
        PaintLegend(painter, legendBox, legend, live.highlight);

    painter.setPen(Qt::black);
    painter.drawText(QRectF(target.left() + 6, target.top() + 2, target.width() - 12, band),
                     Qt::AlignLeft | Qt::AlignVCenter, caption);
    painter.restore();
}

QImage RouteImage(const Route& route, const std::string& title, int size)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const std::string caption = title.empty() ? TotalsText(route) : title + "：" + TotalsText(route);
    LiveState live;
    live.pose = route.GetPose();
    PaintRoute(painter, QRectF(image.rect()), route, live, QString::fromStdString(caption));
    return image;
}

// Looks at the ending only, in either case of letters: “.SVG” passes.
bool IsRouteFileName(const QString& path)
{
    return path.endsWith(".svg", Qt::CaseInsensitive) || path.endsWith(".png", Qt::CaseInsensitive);
}

std::string RouteFileData(const Route& route, const std::string& title, bool png)
{
    if (!png)
        return RouteSvg(route, title);
    QByteArray bytes;
    // The buffer writes into `bytes`. PNG data holds zero bytes, so the returned string must be
    // used by its length.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    RouteImage(route, title).save(&buffer, "PNG");
    return bytes.toStdString();
}

}  // namespace route
