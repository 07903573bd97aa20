// A car profile (车型): what one measured car does for each of the eight directions of the pad,
// with the spread of each figure over the calibration runs; the built-in car where none is
// chosen; how a step moves a car of that profile; the profile's text form; and the fits that
// turn calibration runs into figures. Plain C++ over script/ and route/.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "route/groups.h"
#include "route/motion.h"
#include "route/route.h"

namespace profile {

// A measured figure and its spread: one standard deviation over the runs it was fitted from;
// nullopt where it is not known (the built-in car, a figure typed in by hand).
struct Figure {
    double value = 0.0;
    std::optional<double> spread;
    bool operator==(const Figure&) const = default;
};

// One direction of the pad, by its code (script/directions.h: 前 1, 后 2, 左 4, 右 8, 左前 5,
// 右前 9, 左后 6, 右后 10).
struct DirectionFigures {
    std::uint16_t code = 0;
    Figure speedMmPerS;  // along the path: 前/后 straight, a diagonal along its arc; 0 for 左/右
    Figure turnDegPerS;  // the heading's rate, positive as it turns (0 for 前/后)
    Figure lagMs;        // the time a move takes to get going: moved = rate × (duration − lag)
    bool operator==(const DirectionFigures&) const = default;
};

struct CarProfile {
    std::string name;                            // UTF-8, as the text form gives it
    std::array<DirectionFigures, 8> directions;  // in the pad's order (kPadDirections)
    bool operator==(const CarProfile&) const = default;

    // The figures of the direction with this pad code; null for a code that is none of the eight.
    const DirectionFigures* Find(std::uint16_t code) const;
    // Whether every figure that moves the car has a spread (else no error band can be drawn).
    bool SpreadKnown() const;
};

// The car every window assumed before profiles: 500 mm/s straight and along arcs, 90 °/s, no
// lag, spreads unknown (route/motion.h's constants). Named "内置车型".
CarProfile BuiltIn();

// Where a car of `car` at `from` is after `ms` milliseconds of the step with `code` (its lag
// taken off the start of the step); codes that do not move (outputs, control codes) stand.
route::Pose Advance(const CarProfile& car, const route::Pose& from, std::uint16_t code, double ms);
// Poses along the step, close enough together to draw it, the pose at `ms` last.
std::vector<route::Pose> PathOf(const CarProfile& car, const route::Pose& from, std::uint16_t code,
                                double ms);
// Distance along the path in `ms` of this code (turning in place is 0).
double DistanceOf(const CarProfile& car, std::uint16_t code, double ms);
// How far the heading turns in `ms` of this code, in degrees, counterclockwise (to the left)
// positive, not wrapped: a turn in place of four seconds at 90 °/s is 360.
double TurnOf(const CarProfile& car, std::uint16_t code, double ms);
// The profile with the figures of the direction that `code` drives (if any) multiplied by
// `speedFactor` and `turnFactor`: one move of a car that does not drive exactly to its profile.
CarProfile WithMoveError(const CarProfile& car, std::uint16_t code, double speedFactor, double turnFactor);

// A program driven by a car of `car`, one named leg per group, as route::RouteOfGroups drives
// the built-in car: the route its totals and drawings come from.
// `start`: where the car starts (a plan's start pose), the origin facing north unless given.
route::Route RouteOf(const CarProfile& car, const std::vector<route::RouteGroup>& groups,
                     const route::Pose& start = {});
// "按车型“红色小车”：总时间 12.5 秒，距离 3.25 米": the totals of the groups on that car.
std::string TotalsText(const CarProfile& car, const std::vector<route::RouteGroup>& groups);
// How far off a car of `car` may be along the route (errorband.cpp): each step's distance and
// turn spread from the profile's figures (the lag's spread at the full rate), grown along the
// route; none when a spread is not known.
route::ErrorBand ErrorBandOf(const CarProfile& car, const std::vector<route::RouteGroup>& groups,
                             const route::Pose& start = {});

// --- the text form (profiletext.cpp) ---
//
//   车型 红色小车
//   前 速度 412 毫米每秒 ±6  延迟 80 毫秒 ±10
//   左 转速 95 度每秒 ±2  延迟 60 毫秒
//   左前 速度 300 毫米每秒  转速 40 度每秒  延迟 70 毫秒
//
// One direction a line, `#` comments, UTF-8; every direction once. The exact grammar is the
// reader's (profiletext.cpp). Figures are kept to a thousandth: the writer writes what the
// reader reads back to an equal profile for every profile the reader gives, and any other to
// its figures rounded to thousandths.

struct TextError {
    int line = 0;         // 1-based
    int column = 0;       // 1-based, in characters
    std::string message;  // Chinese, UTF-8: what was expected and what was found
};

// Reads a whole profile, or the first error; nothing half-read is ever returned.
std::variant<CarProfile, TextError> ReadProfile(std::string_view utf8);
std::string WriteProfile(const CarProfile& car);
// "“FILE”第 L 行第 C 列：MESSAGE", as korvala-text says its errors.
std::string ErrorText(std::string_view file, const TextError& error);
// Reads the profile in the file `fsPath` (file system bytes), as `--car FILE` does: only a
// regular file of at most 1 MiB. False with the reason in `error` (the file's line and column,
// or why it could not be read), `car` untouched.
bool ReadProfileFile(const std::string& fsPath, CarProfile* car, std::string* error);
// Reads the file `fsPath` whole as `--car FILE` does (only a regular file of at most 1 MiB,
// never waiting on a FIFO or a device): empty, with the bytes in `text`; else why, naming the
// file as a `kind` ("车型文件"), and `text` untouched.
std::string ReadSmallFile(const std::string& fsPath, const char* kind, std::string* text);

// --- the fits (fit.cpp) ---

// One calibration run: a step of `durationMs` and what the tape measure gave (millimetres, or
// degrees for a turn); `used` false for a run the operator left out.
struct Run {
    double durationMs = 0.0;
    double measured = 0.0;
    bool used = true;
};

// A least-squares fit of measured = rate × (duration − lag) over the runs used, less those
// that stand out (fit.cpp says when a run does): they are left out of the figures and named.
// The lag may come out negative or the rate out of the text form's range on runs that make
// no sense; whoever saves a fit checks it first.
struct RateFit {
    double rate = 0.0;  // per second
    double lagMs = 0.0;
    double rateSpread = 0.0;            // of one run about the fit, as a rate (per second)
    double lagSpread = 0.0;             // the same, as a lag (ms)
    std::vector<std::size_t> outliers;  // indices of runs that stand out, ascending
};
// Nothing when the runs used cannot determine both (fewer than two distinct durations, or
// nothing moved).
std::optional<RateFit> FitRateAndLag(std::span<const Run> runs);

// The square check: the car drove a square of `sideMm` clockwise and counter-clockwise; the
// operator measured where it ended, relative to the start in the car's starting frame
// (forward, left), each way. Returns the factors by which the 左 and 右 turn rates are to be
// multiplied so that the square closes.
struct SquareEnd {
    double forwardMm = 0.0;
    double leftMm = 0.0;
};
struct TurnCorrection {
    double left = 1.0;   // for 左's rate: above 1 when the car turned more than planned
    double right = 1.0;  // for 右's
};
TurnCorrection CorrectFromSquare(double sideMm, SquareEnd clockwise, SquareEnd counterClockwise);

}  // namespace profile
