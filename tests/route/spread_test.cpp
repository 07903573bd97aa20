// How far off a car may be along a route: distance errors add along it, a heading error turns
// later distance sideways, and the band drawn about the route follows both.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <regex>
#include <set>
#include <string>

#include "route/motion.h"
#include "route/spread.h"

namespace {

// A step as planned: `ms` of `code` on the built-in car from `from`.
route::StepError Step(const route::Pose& from, std::uint16_t code, double ms, double distanceSpreadMm,
                      double turnSpreadDeg)
{
    return {from, route::Advance(from, code, ms), distanceSpreadMm, turnSpreadDeg};
}

struct SpreadCase {
    const char* name;
    std::vector<route::StepError> steps;
    // The end ellipse, in standard deviations (mm) before kBandSigmas, and its axis.
    double along;
    double across;
    double axisDeg;
    const char* says;
};

// The end ellipse of a few routes worked out by hand, on the built-in car (500 mm/s, 90 °/s):
// distance errors add along the path, a heading already off turns later metres sideways, and
// a turn's own error swings the end of the step it happens on by half that step's chord.
TEST(ErrorsAlong, TheEndEllipseOfRoutesWorkedOutByHand)
{
    const double deg = 180.0 / std::numbers::pi;
    const route::Pose north;                          // the origin, facing north
    const route::Pose east{0.0, 0.0, 0.0};            // the origin, facing east
    const route::Pose metreNorth{0.0, 1000.0, 90.0};  // a metre up, facing north
    const double k = route::kBandSigmas;
    const SpreadCase rows[] = {
        {"no spread", {Step(north, 1, 2000, 0, 0)}, 0, 0, 90, "终点误差约 ±0 厘米"},
        {"one metre north off by 20 mm", {Step(north, 1, 2000, 20, 0)}, 20, 0, 90, "终点误差约 ±5 厘米"},
        {"one metre east off by 20 mm", {Step(east, 1, 2000, 20, 0)}, 20, 0, 0, "终点误差约 ±5 厘米"},
        // Independent steps: 30 and 40 mm make 50.
        {"two steps",
         {Step(north, 1, 1000, 30, 0), Step({0, 500, 90}, 1, 1000, 40, 0)},
         50,
         0,
         90,
         "终点误差约 ±12 厘米"},
        // A turn in place off by 0.02 rad sends the next metre 20 mm sideways (east, across a run
        // north); the turn itself moved nothing.
        {"a turn then a metre",
         {Step(north, 4, 0, 0, 0.02 * deg), Step(north, 1, 2000, 0, 0)},
         20,
         0,
         0,
         "终点误差约 ±5 厘米"},
        // The turn after the metre moves nothing that came before it.
        {"a metre then a turn",
         {Step(north, 1, 2000, 0, 0), Step(metreNorth, 4, 0, 0, 0.02 * deg)},
         0,
         0,
         0,
         "终点误差约 ±0 厘米"},
        // A straight run that veers by 0.04 rad ends half its length times that aside.
        {"a metre that veers", {Step(north, 1, 2000, 0, 0.04 * deg)}, 20, 0, 0, "终点误差约 ±5 厘米"},
        // Along and across at once: 30 mm along the metre north, 40 mm across from the turn.
        {"along and across",
         {Step(north, 4, 0, 0, 0.04 * deg), Step(north, 1, 2000, 30, 0)},
         40,
         30,
         0,
         "终点误差约 ±10 厘米"},
    };
    for (const SpreadCase& row : rows) {
        const std::vector<route::PoseError> errors = route::ErrorsAlong(row.steps);
        ASSERT_EQ(errors.size(), row.steps.size()) << row.name;
        EXPECT_NEAR(errors.back().alongMm, k * row.along, 1e-6) << row.name;
        EXPECT_NEAR(errors.back().acrossMm, k * row.across, 1e-6) << row.name;
        if (row.along > 0.0) {
            // An axis is a line: 0° and 180° are the same one.
            EXPECT_NEAR(std::remainder(errors.back().axisDeg - row.axisDeg, 180.0), 0.0, 1e-6) << row.name;
        }
        EXPECT_EQ(route::EndErrorText(errors.back()), row.says) << row.name;
    }
}

// Errors made early and in another direction stay in the floor's frame: a metre north off by
// 30 mm, a right angle, then a metre east off by 40 mm, gives 30 mm north–south and 40 mm
// east–west, not 70 mm along the last heading.
TEST(ErrorsAlong, EarlierErrorsKeepTheirDirectionAfterATurn)
{
    const route::Pose north;
    const route::Pose turned{0.0, 1000.0, 0.0};
    const std::vector<route::PoseError> errors =
        route::ErrorsAlong({Step(north, 1, 2000, 30, 0), Step({0.0, 1000.0, 90.0}, 8, 1000, 0, 0),
                            Step(turned, 1, 2000, 40, 0)});
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NEAR(errors.back().alongMm, route::kBandSigmas * 40.0, 1e-6);
    EXPECT_NEAR(errors.back().acrossMm, route::kBandSigmas * 30.0, 1e-6);
    EXPECT_NEAR(std::remainder(errors.back().axisDeg, 180.0), 0.0, 1e-6);
}

// The band holds where the car ends 95 times in 100: a simulated car that drives each step of a
// route with normal errors of the given spreads ends inside the end ellipse about that often.
TEST(ErrorsAlong, TheEndEllipseHoldsNinetyFivePerCentOfSimulatedEnds)
{
    const double speedSpread = 0.03, turnSpread = 0.03;
    const std::vector<std::pair<std::uint16_t, double>> route = {{1, 2000}, {8, 1000}, {1, 3000}, {5, 1500},
                                                                 {4, 700},  {1, 1800}, {9, 900}};
    std::vector<route::StepError> steps;
    route::Pose pose;
    for (const auto& [code, ms] : route) {
        const double turn = code & 12 ? route::kTurnRateDegPerS * ms / 1000.0 : 0.0;
        steps.push_back({pose, route::Advance(pose, code, ms), speedSpread * route::DistanceOf(code, ms),
                         turnSpread * turn});
        pose = steps.back().to;
    }
    const route::PoseError end = route::ErrorsAlong(steps).back();
    std::mt19937 random(11);
    std::normal_distribution<double> share(0.0, 1.0);
    const int tries = 4000;
    int inside = 0;
    for (int i = 0; i < tries; ++i) {
        route::Pose p;
        for (const auto& [code, ms] : route) {
            const route::Motion m = route::MotionOf(code);
            const double speed =
                m.linear * route::kSpeedMmPerS / 1000.0 * (1.0 + speedSpread * share(random));
            const double rate =
                m.turn * route::kTurnRateDegPerS / 1000.0 * (1.0 + turnSpread * share(random));
            p = route::Drive(p, speed, rate, ms);
        }
        const double a = end.axisDeg / 180.0 * std::numbers::pi;
        const double dx = p.x - pose.x, dy = p.y - pose.y;
        const double along = dx * std::cos(a) + dy * std::sin(a);
        const double across = -dx * std::sin(a) + dy * std::cos(a);
        inside += std::hypot(along / end.alongMm, across / end.acrossMm) <= 1.0;
    }
    // 95 in 100, with room for the straight-chord approximation of arcs and for chance.
    EXPECT_GT(inside, tries * 90 / 100);
    EXPECT_LT(inside, tries * 99 / 100);
}

// The band starts at nothing and reaches the end's error at the end of the route, growing
// along each step; the ellipse sits at the last pose.
TEST(BandOf, GrowsAlongEachStepToTheEndsError)
{
    const route::Pose start;
    const std::vector<std::vector<route::Pose>> paths = {
        route::PathOf(start, 1, 2000), route::PathOf(route::Advance(start, 1, 2000), 1, 2000)};
    const std::vector<route::PoseError> errors = {{30, 0, 90}, {50, 0, 90}};
    const route::ErrorBand band = route::BandOf(start, paths, errors);
    ASSERT_EQ(band.centres.size(), band.radiiMm.size());
    ASSERT_GE(band.centres.size(), 3u);
    EXPECT_EQ(band.radiiMm.front(), 0.0);
    EXPECT_DOUBLE_EQ(band.radiiMm.back(), 50.0);
    for (std::size_t i = 1; i < band.radiiMm.size(); ++i)
        EXPECT_GE(band.radiiMm[i], band.radiiMm[i - 1]) << i;
    EXPECT_NEAR(band.end.y, 2000.0, 1e-6);
    EXPECT_EQ(band.alongMm, 50.0);
    EXPECT_TRUE(route::BandOf(start, {}, {}).radiiMm == std::vector<double>{0.0});
}

// Drawn, the band covers more of the picture the larger the spread: counted in tinted pixels.
TEST(BandOf, ADrawnBandCoversMoreTheLargerTheSpread)
{
    const auto tinted = [](double spreadMm) {
        route::Route r;
        r.BeginLeg(1);
        r.AddStep({1, 2000});
        const std::vector<std::vector<route::Pose>> paths = {route::PathOf({}, 1, 2000)};
        r.SetErrorBand(route::BandOf({}, paths, route::ErrorsAlong({Step({}, 1, 2000, spreadMm, 0)})));
        const QImage image = route::RouteImage(r, "", 400);
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += c.blue() > c.red() + 20;  // the band's blue over white or grid grey
            }
        return count;
    };
    const int none = tinted(0), some = tinted(50), more = tinted(150);
    EXPECT_LT(none, some);
    EXPECT_LT(some, more);
}

}  // namespace

namespace {

// The floor grid: tenths of a metre faint, every metre darker. A route across three metres
// crosses more metre lines than one within half a metre of the start.
TEST(FloorGrid, EveryMetreStandsOutFromTheTenths)
{
    const auto metreGrey = [](std::uint16_t ms) {
        route::Route r;
        r.BeginLeg(1);
        r.AddStep({1, ms});
        const QImage image = route::RouteImage(r, "", 600);
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += c.red() == c.green() && c.green() == c.blue() && c.red() >= 0xa0 && c.red() <= 0xc8;
            }
        return count;
    };
    const int half = metreGrey(1000), three = metreGrey(6000);  // 0.5 m and 3 m at 500 mm/s
    EXPECT_GT(half, 0);                                         // the lines through the start
    EXPECT_GT(three, half);
}

}  // namespace

namespace {

// Every number in `text` (an SVG attribute's list of coordinates).
std::vector<double> NumbersIn(const std::string& text)
{
    std::vector<double> numbers;
    const std::regex number(R"(-?[0-9]+(\.[0-9]+)?)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it)
        numbers.push_back(std::stod(it->str()));
    return numbers;
}

// The lines of the SVG group `id`: the x of each vertical one and the y of each horizontal one.
struct GridLines {
    std::set<double> xs, ys;
};
GridLines LinesOf(const std::string& svg, const std::string& id)
{
    GridLines lines;
    const std::size_t from = svg.find("<g id=\"" + id + "\"");
    if (from == std::string::npos)
        return lines;
    const std::string group = svg.substr(from, svg.find("</g>", from) - from);
    const std::regex line(R"re(<line x1="(-?[\d.]+)" y1="(-?[\d.]+)" x2="(-?[\d.]+)" y2="(-?[\d.]+)"/>)re");
    for (auto it = std::sregex_iterator(group.begin(), group.end(), line); it != std::sregex_iterator();
         ++it) {
        if ((*it)[1] == (*it)[3])
            lines.xs.insert(std::stod((*it)[1]));
        else if ((*it)[2] == (*it)[4])
            lines.ys.insert(std::stod((*it)[2]));
    }
    return lines;
}

// The route file's floor grid as the screen draws it: the tenths of a metre, and every metre in
// a group of its own, at their coordinates on the floor (millimetres from the start).
TEST(FloorGrid, TheFileHasTheTenthsAndTheMetresWhereTheyLie)
{
    const struct {
        const char* name;
        std::vector<route::Step> steps;
        std::set<double> metreXs, metreYs;
    } rows[] = {
        // 2 m north: the drawing from 0.7 m west to 0.7 m east, 0.7 m south to 2.2 m north.
        {"north", {{1, 4000}}, {0}, {0, 1000, 2000}},
        // Then a left turn and 1.5 m west: from 1.7 m west.
        {"north then west", {{1, 4000}, {4, 1000}, {1, 3000}}, {-1000, 0}, {0, 1000, 2000}},
    };
    for (const auto& row : rows) {
        route::Route r;
        r.BeginLeg(1);
        for (const route::Step& step : row.steps)
            r.AddStep(step);
        const std::string svg = route::RouteSvg(r, "");
        const GridLines metres = LinesOf(svg, "grid-metres");
        EXPECT_EQ(metres.xs, row.metreXs) << row.name;
        EXPECT_EQ(metres.ys, row.metreYs) << row.name;
        const GridLines tenths = LinesOf(svg, "grid");
        ASSERT_FALSE(tenths.xs.empty()) << row.name;
        ASSERT_FALSE(tenths.ys.empty()) << row.name;
        // Every 10 cm across the whole drawing, the metres among them.
        for (const std::set<double>* lines : {&tenths.xs, &tenths.ys}) {
            for (auto it = std::next(lines->begin()); it != lines->end(); ++it)
                EXPECT_DOUBLE_EQ(*it - *std::prev(it), 100.0) << row.name;
        }
        for (double x : row.metreXs)
            EXPECT_TRUE(tenths.xs.count(x)) << row.name << " " << x;
        EXPECT_EQ(*tenths.ys.begin(), -700.0) << row.name;
        EXPECT_EQ(*tenths.ys.rbegin(), 2200.0) << row.name;
        EXPECT_NE(svg.find("<g id=\"scale-bar\""), std::string::npos) << row.name;
    }
}

// The route file carries the band, the end's ellipse and the note as the screen draws them: the
// band's shape about the route, the ellipse at the end along its axis, the note's words; where
// the spread is unknown only the note that says so.
TEST(RouteSvg, TheBandTheEndEllipseAndTheNoteAsDrawn)
{
    route::Route r;
    r.BeginLeg(1);
    r.AddStep({1, 2000});  // 1 m north
    const route::ErrorBand known =
        route::BandOf({}, {route::PathOf({}, 1, 2000)},
                      route::ErrorsAlong({Step({}, 1, 2000, 50.0 / route::kBandSigmas, 0)}));
    route::ErrorBand unknown;
    unknown.note = "车型“慢车”的误差未知：标定过的车型才画出误差范围。";
    const struct {
        const char* name;
        route::ErrorBand band;
        bool drawn;
        const char* note;  // null: none
    } rows[] = {
        {"spread known", known, true, "终点误差约 ±5 厘米"},
        {"spread unknown", unknown, false, "车型“慢车”的误差未知：标定过的车型才画出误差范围。"},
        {"nothing said", {}, false, nullptr},
    };
    for (const auto& row : rows) {
        r.SetErrorBand(row.band);
        const std::string svg = route::RouteSvg(r, "");
        std::smatch path, ellipse, note;
        const bool hasPath =
            std::regex_search(svg, path, std::regex(R"re(<path id="error-band"[^>]* d="([^"]*)")re"));
        const bool hasEllipse = std::regex_search(
            svg, ellipse,
            std::regex(
                R"re(<ellipse id="end-error" cx="(-?[\d.]+)" cy="(-?[\d.]+)" rx="([\d.]+)" ry="[\d.]+" transform="rotate\(([\d.]+) )re"));
        const bool hasNote =
            std::regex_search(svg, note, std::regex(R"re(<text id="error-note"[^>]*>([^<]*)</text>)re"));
        EXPECT_EQ(hasPath, row.drawn) << row.name;
        EXPECT_EQ(hasEllipse, row.drawn) << row.name;
        EXPECT_EQ(hasNote, row.note != nullptr) << row.name;
        if (hasNote && row.note) {
            EXPECT_EQ(note[1].str(), row.note) << row.name;
        }
        if (!row.drawn || !hasPath || !hasEllipse)
            continue;
        // The shape reaches 5 cm either side of the route at its end, and 5 cm beyond it.
        double minX = 1e9, maxX = -1e9, maxY = -1e9;
        const std::vector<double> coordinates = NumbersIn(path[1].str());
        ASSERT_EQ(coordinates.size() % 2, 0u);
        for (std::size_t i = 0; i + 1 < coordinates.size(); i += 2) {
            minX = std::min(minX, coordinates[i]);
            maxX = std::max(maxX, coordinates[i]);
            maxY = std::max(maxY, coordinates[i + 1]);
        }
        EXPECT_NEAR(minX, -50.0, 0.5) << row.name;
        EXPECT_NEAR(maxX, 50.0, 0.5) << row.name;
        EXPECT_NEAR(maxY, 1050.0, 0.5) << row.name;
        EXPECT_EQ(std::stod(ellipse[1]), 0.0);
        EXPECT_EQ(std::stod(ellipse[2]), 1000.0);
        EXPECT_NEAR(std::stod(ellipse[3]), 50.0, 0.01);
        EXPECT_NEAR(std::stod(ellipse[4]), 90.0, 1e-6);  // along its axis, north
    }
}

}  // namespace
