// The virtual car as a given car: it drives by a profile (lag included), each move off by a
// seeded random share when asked, and its ruler says what a tape measure would.
#include <gtest/gtest.h>

#include <QtWidgets/qtestsupport_widgets.h>
#include <QPainter>
#include <cmath>
#include <numbers>

#include "car/preview.h"
#include "car/ruler.h"
#include "car/server.h"
#include "car/view.h"
#include "route/spread.h"
#include "script/directions.h"
#include "tests/support/wire.h"

namespace {

// 400 mm/s forward after 100 ms, 300 mm/s back, 左 120 °/s and 右 60 °/s after 50 ms.
profile::CarProfile Hidden()
{
    profile::CarProfile car = profile::BuiltIn();
    car.name = "隐藏车";
    for (profile::DirectionFigures& d : car.directions) {
        if (d.code == direction::kForward)
            d = {d.code, {400, {}}, {}, {100, {}}};
        if (d.code == direction::kBackward)
            d = {d.code, {300, {}}, {}, {100, {}}};
        if (d.code == direction::kLeft)
            d = {d.code, {}, {120, {}}, {50, {}}};
        if (d.code == direction::kRight)
            d = {d.code, {}, {60, {}}, {50, {}}};
    }
    return car;
}

car::CarOptions Given(double spreadPercent = 0, std::uint32_t seed = 0)
{
    car::CarOptions o;
    o.instant = true;
    o.car = Hidden();
    o.spreadPercent = spreadPercent;
    o.seed = seed;
    return o;
}

TEST(GivenCar, DrivesByItsProfileLagIncluded)
{
    car::CarServer server(nullptr, Given());
    EXPECT_FALSE(server.LastMove());
    const struct {
        std::uint16_t code, ms;
        double mm, turned;
        route::Pose pose;
    } table[] = {
        {direction::kForward, 2600, 1000, 0, {0, 1000, 90}},
        {direction::kLeft, 800, 0, 90, {0, 1000, 180}},
        {direction::kBackward, 1100, 300, 0, {300, 1000, 180}},
        {direction::kRight, 1550, 0, -90, {300, 1000, 90}},
        {direction::kForward, 90, 0, 0, {300, 1000, 90}},  // within the lag: stands
    };
    for (const auto& row : table) {
        server.Receive(wire::Frame({{row.code, row.ms}}));
        ASSERT_TRUE(server.LastMove());
        EXPECT_EQ(server.LastMove()->step, (route::Step{row.code, row.ms}));
        EXPECT_NEAR(server.LastMove()->distanceMm, row.mm, 1e-9);
        EXPECT_NEAR(server.LastMove()->turnDeg, row.turned, 1e-9);
        const route::Pose& pose = server.GetRoute().GetPose();
        EXPECT_NEAR(pose.x, row.pose.x, 1e-6);
        EXPECT_NEAR(pose.y, row.pose.y, 1e-6);
        EXPECT_NEAR(pose.heading, row.pose.heading, 1e-6);
    }
    EXPECT_NEAR(server.GetRoute().DistanceMm(), 1300, 1e-9);
}

// An abort cuts a step short: the move is what the profile drives in the time it ran.
TEST(GivenCar, AnAbortedMoveIsWhatItDroveSoFar)
{
    car::CarOptions o = Given();
    o.instant = false;
    o.speed = 100;  // a 60 s step would last 600 ms of wall time
    car::CarServer server(nullptr, o);
    server.Receive(wire::Frame({{direction::kForward, 60000}}));
    server.Receive(wire::kAbort);
    ASSERT_TRUE(server.LastMove());
    EXPECT_LT(server.LastMove()->doneMs, 60000);
    EXPECT_NEAR(server.LastMove()->distanceMm, 0.4 * std::max(0.0, server.LastMove()->doneMs - 100), 1e-6);
    EXPECT_NEAR(server.GetRoute().GetPose().y, server.LastMove()->distanceMm, 1e-6);
}

std::vector<car::Move> Drive(car::CarOptions options, int steps)
{
    car::CarServer server(nullptr, options);
    std::vector<car::Move> moves;
    for (int i = 0; i < steps; ++i) {
        server.Receive(wire::Frame({{i % 2 ? direction::kLeft : direction::kForward, 2100}}));
        moves.push_back(*server.LastMove());
    }
    return moves;
}

TEST(GivenCar, TheSameSeedRepeatsTheMovesAnotherDoesNot)
{
    EXPECT_EQ(Drive(Given(3, 7), 20), Drive(Given(3, 7), 20));
    EXPECT_NE(Drive(Given(3, 7), 20), Drive(Given(3, 8), 20));
    EXPECT_EQ(Drive(Given(0, 7), 4), Drive(Given(0, 8), 4));
}

// Over many moves, each is off its profile by the share asked for: mean 1, standard deviation
// the percentage, for the distance straight and the angle turned alike.
TEST(GivenCar, SpreadIsThePercentageAskedFor)
{
    for (const double percent : {1.0, 3.0, 10.0}) {
        const std::vector<car::Move> moves = Drive(Given(percent, 7), 800);
        double n[2] = {}, sum[2] = {}, squares[2] = {};
        for (std::size_t i = 0; i < moves.size(); ++i) {
            const int kind = static_cast<int>(i % 2);
            const double share = kind ? moves[i].turnDeg / (120 * 2.05) : moves[i].distanceMm / (400 * 2.0);
            n[kind] += 1;
            sum[kind] += share;
            squares[kind] += share * share;
        }
        for (int kind = 0; kind < 2; ++kind) {
            const double mean = sum[kind] / n[kind];
            const double sd = std::sqrt(squares[kind] / n[kind] - mean * mean);
            EXPECT_NEAR(mean, 1.0, 0.3 * percent / 100) << percent << "% kind " << kind;
            EXPECT_NEAR(sd, percent / 100, 0.15 * percent / 100) << percent << "% kind " << kind;
        }
    }
}

struct RulerCase {
    const char* name;
    car::Move move;
    const char* text;
};
void PrintTo(const RulerCase& c, std::ostream* os)
{
    *os << c.name;
}
const RulerCase kRulerCases[] = {
    {"Forward", {{1, 2000}, 2000, 934.2, 0}, "上一步：向前 2000 毫秒，前进 93.4 厘米，转过 0.0 度"},
    {"Backward", {{2, 1100}, 1100, 300, 0}, "上一步：向后 1100 毫秒，后退 30.0 厘米，转过 0.0 度"},
    {"LeftTurnIsPositive", {{4, 800}, 800, 0, 90}, "上一步：向左 800 毫秒，前进 0.0 厘米，转过 90.0 度"},
    {"RightTurnIsNegative",
     {{8, 800}, 800, 0, -45.04},
     "上一步：向右 800 毫秒，前进 0.0 厘米，转过 -45.0 度"},
    {"NoMinusOnNothing", {{8, 40}, 40, 0, -0.01}, "上一步：向右 40 毫秒，前进 0.0 厘米，转过 0.0 度"},
    {"Diagonal", {{5, 2000}, 2000, 1000, 180}, "上一步：左前 2000 毫秒，前进 100.0 厘米，转过 180.0 度"},
    {"CutShort",
     {{1, 60000}, 1234.4, 456.7, 0},
     "上一步：向前 60000 毫秒（1234 毫秒后中止），前进 45.7 厘米，转过 0.0 度"},
};
class Ruler : public ::testing::TestWithParam<RulerCase> {};
TEST_P(Ruler, SaysTheMoveAsATapeMeasureWould)
{
    EXPECT_EQ(car::MoveText(GetParam().move), GetParam().text);
}
INSTANTIATE_TEST_SUITE_P(GivenCar, Ruler, ::testing::ValuesIn(kRulerCases),
                         [](const auto& info) { return info.param.name; });

TEST(GivenCar, RulerPoseInCentimetresAndDegrees)
{
    EXPECT_EQ(car::PoseRulerText({0, 0, 90}), "位置：x 0.0 厘米，y 0.0 厘米，朝向 90.0 度");
    EXPECT_EQ(car::PoseRulerText({-123.44, 1000.06, 359.97}),
              "位置：x -12.3 厘米，y 100.0 厘米，朝向 0.0 度");
    EXPECT_EQ(car::PoseRulerText({-0.2, 0.3, 12.34}), "位置：x 0.0 厘米，y 0.0 厘米，朝向 12.3 度");
}

TEST(GivenCar, TheWindowShowsTheRulerAndTheCarsName)
{
    car::CarServer server(nullptr, Given());
    car::CarWindow window(&server);
    EXPECT_EQ(window.LastMoveShown(), "上一步：无");
    EXPECT_EQ(window.RulerPoseShown(), "位置：x 0.0 厘米，y 0.0 厘米，朝向 90.0 度");
    server.Receive(wire::Frame({{direction::kForward, 2600}}));
    EXPECT_EQ(window.LastMoveShown(), "上一步：向前 2600 毫秒，前进 100.0 厘米，转过 0.0 度");
    EXPECT_EQ(window.RulerPoseShown(), "位置：x 0.0 厘米，y 100.0 厘米，朝向 90.0 度");
    bool named = false;
    for (const QWidget* w : window.findChildren<QWidget*>())
        named = named || w->property("title").toString().contains("隐藏车");
    EXPECT_TRUE(named);
}

// The hidden car with a spread on every figure: 前 ±20 mm/s, 左 ±6 °/s, the lags exact.
profile::CarProfile Spread()
{
    profile::CarProfile car = Hidden();
    car.name = "有误差的车";
    for (profile::DirectionFigures& d : car.directions) {
        d.speedMmPerS.spread = d.code == direction::kForward ? 20.0 : 0.0;
        d.turnDegPerS.spread = d.code == direction::kLeft ? 6.0 : 0.0;
        d.lagMs.spread = 0.0;
    }
    return car;
}

// Pixels of the band's tint over the white floor in the car window's drawing of its route.
int BandPixels(car::CarWindow& window)
{
    const QImage image = window.findChild<car::RouteCanvas*>()->grab().toImage();
    QImage tint(1, 1, image.format());
    tint.fill(Qt::white);
    QPainter(&tint).fillRect(0, 0, 1, 1, QColor(0x40, 0x80, 0xff, 60));
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) == tint.pixel(0, 0);
    return count;
}

// The car draws its profile's band along the route it drove, as the console's route preview
// does for a program of the same steps: 1 m north off by ±5 cm (one standard deviation); a
// quarter turn left off by ±4.5° (6 °/s over 0.75 s) turns the next metre, west, ±7.9 cm
// sideways, north or south like the first metre's error, while that metre's own ±5 cm lies east
// and west. The ellipse holds 95 ends in 100: kBandSigmas deviations. Where the profile has no
// spreads it says so, in the preview's words, and draws no band.
TEST(GivenCar, DrawsItsProfilesBandAlongTheRouteItDrove)
{
    const double k = route::kBandSigmas;
    const struct {
        const char* name;
        profile::CarProfile car;
        std::vector<const char*> says;  // at the start, then after each move
        std::vector<double> along, across;
    } rows[] = {
        {"spread known",
         Spread(),
         {"终点误差约 ±0 厘米", "终点误差约 ±12 厘米", "终点误差约 ±12 厘米", "终点误差约 ±23 厘米"},
         {0, 50 * k, 50 * k, std::hypot(50.0, 1000 * 4.5 * std::numbers::pi / 180) * k},
         {0, 0, 0, 50 * k}},
        {"spread unknown", Hidden(), {4, "车型“隐藏车”的误差未知：标定过的车型才画出误差范围。"}, {}, {}},
        {"built-in car",
         profile::BuiltIn(),
         {4, "车型“内置车型”的误差未知：标定过的车型才画出误差范围。"},
         {},
         {}},
    };
    for (const auto& row : rows) {
        car::CarOptions options = Given();
        options.car = row.car;
        car::CarServer server(nullptr, options);
        car::CarWindow window(&server);
        window.resize(800, 600);
        const bool known = !row.along.empty();
        const route::Step moves[] = {
            {direction::kForward, 2600}, {direction::kLeft, 800}, {direction::kForward, 2600}};
        for (std::size_t i = 0; i <= std::size(moves); ++i) {
            if (i > 0)
                server.Receive(wire::Frame({{moves[i - 1].code, moves[i - 1].durationMs}}));
            EXPECT_EQ(window.ErrorShown().toStdString(), row.says[i]) << row.name << " move " << i;
            const route::ErrorBand& band = server.GetRoute().Band();
            EXPECT_EQ(band.Empty(), !known) << row.name;
            if (!known)
                continue;
            EXPECT_NEAR(band.alongMm, row.along[i], 1e-6) << row.name << " move " << i;
            EXPECT_NEAR(band.acrossMm, row.across[i], 1e-6) << row.name << " move " << i;
            const route::Pose& pose = server.GetRoute().GetPose();
            EXPECT_NEAR(band.end.x, pose.x, 1e-6) << row.name << " move " << i;
            EXPECT_NEAR(band.end.y, pose.y, 1e-6) << row.name << " move " << i;
        }
        // Drawn in the window's picture of the route only where it is known.
        if (known)
            EXPECT_GT(BandPixels(window), 2000) << row.name;
        else
            EXPECT_EQ(BandPixels(window), 0) << row.name;
    }
}

// The car's route file, driven or previewed, carries the band and its note, or says the spread is
// unknown.
TEST(GivenCar, ItsRouteFileCarriesTheBandOrSaysTheSpreadIsUnknown)
{
    const struct {
        const char* name;
        profile::CarProfile car;
        bool band;
        const char* note;
    } rows[] = {
        {"spread known", Spread(), true, "终点误差约 ±12 厘米"},
        {"built-in car", profile::BuiltIn(), false, "车型“内置车型”的误差未知：标定过的车型才画出误差范围。"},
    };
    for (const auto& row : rows) {
        car::CarOptions options = Given();
        options.car = row.car;
        car::CarServer server(nullptr, options);
        server.Receive(wire::Frame({{direction::kForward, 2600}}));
        car::PreviewFile file;
        file.groups = {{"一米", {{direction::kForward, 2600}}}};
        for (const route::Route& route : {server.GetRoute(), car::PreviewRoute(file, row.car)}) {
            const std::string svg = route::RouteFileData(route, "korvala-car", false);
            EXPECT_EQ(svg.find("<path id=\"error-band\"") != std::string::npos, row.band) << row.name;
            EXPECT_EQ(svg.find("<ellipse id=\"end-error\"") != std::string::npos, row.band) << row.name;
            EXPECT_NE(svg.find(std::string(">") + row.note + "</text>"), std::string::npos) << row.name;
        }
    }
}

}  // namespace
