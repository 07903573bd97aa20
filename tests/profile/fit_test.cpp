// The fits: speed and lag recovered from simulated calibration runs (exact, with a tape
// measure's noise, with an outlier, with runs left out), and the square check correcting
// turn rates that are off.
#include <gtest/gtest.h>

#include <cmath>

#include "profile/carprofile.h"
#include "script/directions.h"

namespace {

constexpr double kRate = 400.0;  // mm/s
constexpr double kLag = 100.0;   // ms

// Two durations three times each, as the calibration asks; what the tape measure says for a
// car of kRate and kLag, plus `noise[i]` millimetres.
std::vector<profile::Run> Runs(std::array<double, 6> noise)
{
    std::vector<profile::Run> runs;
    const double durations[6] = {1500, 1500, 1500, 3000, 3000, 3000};
    for (std::size_t i = 0; i < 6; ++i)
        runs.push_back({durations[i], kRate * (durations[i] - kLag) / 1000.0 + noise[i]});
    return runs;
}

struct FitCase {
    const char* name;
    std::vector<profile::Run> runs;
    double rateWithin;  // mm/s
    double lagWithin;   // ms
    std::vector<std::size_t> outliers;
    double spreadAtMost;  // lag spread, ms: the noise's own size
};
void PrintTo(const FitCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<profile::Run> LeavingOut(std::vector<profile::Run> runs, std::size_t i, double measured)
{
    runs[i].measured = measured;
    runs[i].used = false;
    return runs;
}

// A tape measure read to ±5 mm.
constexpr std::array<double, 6> kNoise = {4, -5, 1, -3, 5, -2};

const FitCase kFitCases[] = {
    {"Exact", Runs({}), 1e-9, 1e-6, {}, 1e-9},
    {"TapeMeasureNoise", Runs(kNoise), 4.0, 15.0, {}, 15.0},
    {"OutlierInExactRuns", Runs({0, 0, 0, 0, 180, 0}), 1e-9, 1e-6, {4}, 1e-9},
    {"OutlierAmongNoise", Runs({4, -5, -150, -3, 5, -2}), 4.0, 15.0, {2}, 15.0},
    {"TwoOutliers", Runs({0, 90, 0, 0, 0, -200}), 1e-9, 1e-6, {1, 5}, 1e-9},
    {"RunLeftOutIsNotFitted", LeavingOut(Runs({}), 0, 5000), 1e-9, 1e-6, {}, 1e-9},
    {"OneRunOfEachDurationIsEnough", LeavingOut(LeavingOut(Runs({}), 1, 0), 4, 0), 1e-9, 1e-6, {}, 1e-9},
};

class Fits : public ::testing::TestWithParam<FitCase> {};

TEST_P(Fits, RecoverSpeedAndLagWithinTheNoise)
{
    const FitCase& c = GetParam();
    const auto fit = profile::FitRateAndLag(c.runs);
    ASSERT_TRUE(fit);
    EXPECT_NEAR(fit->rate, kRate, c.rateWithin);
    EXPECT_NEAR(fit->lagMs, kLag, c.lagWithin);
    EXPECT_EQ(fit->outliers, c.outliers);
    EXPECT_LE(fit->lagSpread, c.spreadAtMost);
    EXPECT_LE(fit->rateSpread, c.spreadAtMost);
}
INSTANTIATE_TEST_SUITE_P(Table, Fits, ::testing::ValuesIn(kFitCases),
                         [](const auto& info) { return info.param.name; });

// The spreads are those of single runs: a tape measure's ±5 mm on runs of 0.56 and 1.16 m
// gives a lag spread of about 5 mm / 0.4 mm/ms = 12 ms, and rate spread of a few mm/s.
TEST(Fits, SpreadsFollowTheNoise)
{
    const auto fit = profile::FitRateAndLag(Runs(kNoise));
    ASSERT_TRUE(fit);
    EXPECT_GT(fit->lagSpread, 5.0);
    EXPECT_LT(fit->lagSpread, 15.0);
    EXPECT_GT(fit->rateSpread, 1.5);
    EXPECT_LT(fit->rateSpread, 8.0);
    // Twice the noise, twice the spread: the spread is the residuals', not a constant.
    std::array<double, 6> twice{};
    for (std::size_t i = 0; i < 6; ++i)
        twice[i] = 2 * kNoise[i];
    const auto wider = profile::FitRateAndLag(Runs(twice));
    ASSERT_TRUE(wider);
    EXPECT_NEAR(wider->lagSpread, 2 * fit->lagSpread, 1e-6 * fit->lagSpread + 0.2);
}

// A car's own spread of a few per cent from run to run is no run standing out: turns in place
// of a car with a 3 % spread (the virtual car's, seed 7), where a bound of three standard
// deviations of the other five runs alone left half of them out one by one.
TEST(Fits, ACarsOwnSpreadOfAFewPercentLeavesNoRunOut)
{
    const std::vector<profile::Run> runs = {{1000, 98.8},  {1000, 93.1},  {1000, 95.7},
                                            {2000, 203.3}, {2000, 190.4}, {2000, 203.5}};
    const auto fit = profile::FitRateAndLag(runs);
    ASSERT_TRUE(fit);
    EXPECT_TRUE(fit->outliers.empty());
    EXPECT_NEAR(fit->rate, 103.2, 0.1);
}

TEST(Fits, TurnRatesInDegrees)
{
    std::vector<profile::Run> runs;
    for (const double ms : {1000.0, 2000.0, 1000.0, 2000.0})
        runs.push_back({ms, 95.0 * (ms - 60.0) / 1000.0});
    const auto fit = profile::FitRateAndLag(runs);
    ASSERT_TRUE(fit);
    EXPECT_NEAR(fit->rate, 95.0, 1e-9);
    EXPECT_NEAR(fit->lagMs, 60.0, 1e-6);
}

TEST(Fits, NothingWithoutTwoDistinctDurations)
{
    EXPECT_FALSE(profile::FitRateAndLag({}));
    const std::vector<profile::Run> one = {{1500, 560}};
    EXPECT_FALSE(profile::FitRateAndLag(one));
    const std::vector<profile::Run> same = {{1500, 560}, {1500, 565}, {1500, 555}};
    EXPECT_FALSE(profile::FitRateAndLag(same));
    const std::vector<profile::Run> leftOut = {{1500, 560}, {3000, 1160, false}, {1500, 565}};
    EXPECT_FALSE(profile::FitRateAndLag(leftOut));
    const std::vector<profile::Run> nothingMoved = {{1500, 0}, {3000, 0}};
    EXPECT_FALSE(profile::FitRateAndLag(nothingMoved));
}

// The square check, driven by the profile's own motion: a car whose real 左 and 右 rates are
// `trueLeft` and `trueRight` while the profile believes 90 °/s drives a square planned by the
// profile, both ways; where it ends, read to the centimetre as a tape measure would, corrects
// the profile's rates to within 1 % of the real ones.
struct SquareCase {
    const char* name;
    double trueLeft;
    double trueRight;
    double sideMm;
};
void PrintTo(const SquareCase& c, std::ostream* os)
{
    *os << c.name;
}
const SquareCase kSquareCases[] = {
    {"BothRight", 90, 90, 1000},
    {"LeftOverTurnsRightUnderTurns", 95, 84, 1000},
    {"LeftUnderTurnsRightOverTurns", 81, 99, 1000},
    {"SmallSquareSmallError", 91.5, 88.8, 500},
    {"LargeSquareLargeError", 104, 76, 2000},
};

profile::CarProfile WithTurnRates(double left, double right)
{
    profile::CarProfile car = profile::BuiltIn();
    for (profile::DirectionFigures& d : car.directions) {
        d.lagMs.value = 50;
        if (d.code == direction::kForward)
            d.speedMmPerS.value = kRate;
        if (d.code == direction::kLeft)
            d.turnDegPerS.value = left;
        if (d.code == direction::kRight)
            d.turnDegPerS.value = right;
    }
    return car;
}

// Where the real car ends after the square the believed profile plans, in the start's frame.
profile::SquareEnd DriveSquare(const profile::CarProfile& believed, const profile::CarProfile& real,
                               double sideMm, bool clockwise)
{
    const std::uint16_t turn = clockwise ? direction::kRight : direction::kLeft;
    const double legMs = believed.Find(direction::kForward)->lagMs.value +
                         sideMm / believed.Find(direction::kForward)->speedMmPerS.value * 1000.0;
    const double turnMs =
        believed.Find(turn)->lagMs.value + 90.0 / believed.Find(turn)->turnDegPerS.value * 1000.0;
    route::Pose pose;  // at the origin, facing north
    for (int side = 0; side < 4; ++side) {
        pose = profile::Advance(real, pose, direction::kForward, legMs);
        pose = profile::Advance(real, pose, turn, turnMs);
    }
    // Facing north, forward is +y and left is −x; read to the centimetre.
    return {std::round(pose.y / 10) * 10, std::round(-pose.x / 10) * 10};
}

class SquareCheck : public ::testing::TestWithParam<SquareCase> {};

TEST_P(SquareCheck, CorrectsTheTurnRatesWithinOnePercent)
{
    const SquareCase& c = GetParam();
    const profile::CarProfile believed = WithTurnRates(90, 90);
    const profile::CarProfile real = WithTurnRates(c.trueLeft, c.trueRight);
    const profile::SquareEnd cw = DriveSquare(believed, real, c.sideMm, true);
    const profile::SquareEnd ccw = DriveSquare(believed, real, c.sideMm, false);
    const profile::TurnCorrection k = profile::CorrectFromSquare(c.sideMm, cw, ccw);
    EXPECT_NEAR(90 * k.left, c.trueLeft, 0.01 * c.trueLeft)
        << "ended " << ccw.forwardMm << ", " << ccw.leftMm;
    EXPECT_NEAR(90 * k.right, c.trueRight, 0.01 * c.trueRight)
        << "ended " << cw.forwardMm << ", " << cw.leftMm;

    // Corrected, the profile plans a square the real car closes to the tape measure's centimetre.
    const profile::CarProfile corrected = WithTurnRates(90 * k.left, 90 * k.right);
    for (const bool clockwise : {true, false}) {
        const profile::SquareEnd end = DriveSquare(corrected, real, c.sideMm, clockwise);
        EXPECT_LE(std::hypot(end.forwardMm, end.leftMm), 0.02 * c.sideMm)
            << (clockwise ? "clockwise" : "counter");
    }
}
INSTANTIATE_TEST_SUITE_P(Table, SquareCheck, ::testing::ValuesIn(kSquareCases),
                         [](const auto& info) { return info.param.name; });

// The geometry's direction: a car over-turning counter-clockwise ends ahead and to the right,
// clockwise ahead and to the left; the correction raises the rate of the turn that over-turned
// and leaves the other.
TEST(SquareCheck, OverTurningEndsAheadAndOutwards)
{
    const profile::CarProfile believed = WithTurnRates(90, 90);
    const profile::CarProfile real = WithTurnRates(93, 90);
    const profile::SquareEnd ccw = DriveSquare(believed, real, 1000, false);
    EXPECT_GT(ccw.forwardMm, 50);
    EXPECT_LT(ccw.leftMm, -50);
    const profile::TurnCorrection k = profile::CorrectFromSquare(1000, {0, 0}, ccw);
    EXPECT_GT(k.left, 1.0);
    EXPECT_DOUBLE_EQ(k.right, 1.0);
}

}  // namespace
