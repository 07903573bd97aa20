// How far off a car may be along a route: distance errors add along it, a heading error turns
// later distance sideways, and the band drawn about the route follows both.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <numbers>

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
