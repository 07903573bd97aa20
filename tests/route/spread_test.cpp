// How far off a car may be along a route: distance errors add along it, a heading error turns
// later distance sideways, and the band drawn about the route follows both.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <regex>
#include <set>
#include <string>

#include "route/motion.h"
#include "route/spread.h"

namespace {

struct SpreadCase {
    const char* name;
    std::vector<route::StepError> steps;
    double along;   // mm, at the end
    double across;  // mm
    const char* says;
};

TEST(ErrorsAlong, GrowWithTheSpreadAndTheDistanceAfterATurn)
{
    const double deg = 180.0 / std::numbers::pi;
    const SpreadCase rows[] = {
        {"no spread", {{1000, 0, 0}}, 0, 0, "终点误差约 ±0 厘米"},
        {"one metre off by 50 mm", {{1000, 50, 0}}, 50, 0, "终点误差约 ±5 厘米"},
        {"twice the spread", {{1000, 100, 0}}, 100, 0, "终点误差约 ±10 厘米"},
        // Independent steps: 30 and 40 mm make 50.
        {"two steps", {{500, 30, 0}, {500, 40, 0}}, 50, 0, "终点误差约 ±5 厘米"},
        // A turn off by 0.1 rad sends the next metre 100 mm sideways; the turn itself moved nothing.
        {"a turn then a metre", {{0, 0, 0.1 * deg}, {1000, 0, 0}}, 0, 100, "终点误差约 ±10 厘米"},
        // The turn after the metre moves nothing that came before it.
        {"a metre then a turn", {{1000, 0, 0}, {0, 0, 0.1 * deg}}, 0, 0, "终点误差约 ±0 厘米"},
    };
    for (const SpreadCase& row : rows) {
        const std::vector<route::PoseError> errors = route::ErrorsAlong(row.steps);
        ASSERT_EQ(errors.size(), row.steps.size()) << row.name;
        EXPECT_NEAR(errors.back().alongMm, row.along, 1e-6) << row.name;
        EXPECT_NEAR(errors.back().acrossMm, row.across, 1e-6) << row.name;
        EXPECT_EQ(route::EndErrorText(errors.back()), row.says) << row.name;
    }
}

// The band starts at nothing and reaches the end's error at the end of the route, growing
// along each step; the ellipse sits at the last pose.
TEST(BandOf, GrowsAlongEachStepToTheEndsError)
{
    const route::Pose start;
    const std::vector<std::vector<route::Pose>> paths = {
        route::PathOf(start, 1, 2000), route::PathOf(route::Advance(start, 1, 2000), 1, 2000)};
    const std::vector<route::PoseError> errors = {{30, 0}, {50, 0}};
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
        r.SetErrorBand(route::BandOf({}, paths, route::ErrorsAlong({{1000, spreadMm, 0}})));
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
// band's shape about the route, the ellipse at the end along its heading, the note's words; where
// the spread is unknown only the note that says so.
TEST(RouteSvg, TheBandTheEndEllipseAndTheNoteAsDrawn)
{
    route::Route r;
    r.BeginLeg(1);
    r.AddStep({1, 2000});  // 1 m north
    const route::ErrorBand known =
        route::BandOf({}, {route::PathOf({}, 1, 2000)}, route::ErrorsAlong({{1000, 50, 0}}));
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
        if (hasNote && row.note)
            EXPECT_EQ(note[1].str(), row.note) << row.name;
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
        EXPECT_EQ(std::stod(ellipse[3]), 50.0);
        EXPECT_EQ(std::stod(ellipse[4]), 90.0);  // along the heading, north
    }
}

}  // namespace
