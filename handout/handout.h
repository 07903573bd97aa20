// A lesson's handout (讲义): a program's route drawn to a true scale on its floor grid, each
// group's moves in words with its time and distance, the totals, the car profile and the date,
// as a PDF a teacher prints. One A4 page where it fits; when the moves do not, they go on over
// as many pages as they take, the route always on the first. Text is drawn as text in the
// console's Chinese font, so the PDF can be searched and copied from. Qt Gui over route/,
// profile/ and plan/.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QDate>

#include <optional>
#include <string>
#include <vector>

#include "plan/plan.h"
#include "profile/carprofile.h"
#include "route/groups.h"

namespace handout {

struct Handout {
    // The program, driven one group after another. Empty with a plan: the plan as it compiles
    // for the car (plan::Compile), or only its waypoints when it does not.
    std::vector<route::RouteGroup> groups;
    profile::CarProfile car = profile::BuiltIn();
    // With a plan, the route starts at its start pose on its floor, and its waypoints are
    // marked with their names; without one, the route starts at the origin facing up the page,
    // and each group's end is marked with the group's number.
    std::optional<plan::Plan> plan;
    std::string title;  // UTF-8
    QDate date;
};

// The colour waypoints and group ends are marked in, apart from every leg's colour.
inline constexpr QRgb kMarkRgb = 0xd000d0;

// The scale the route is drawn at, 1 : N: the smallest N of 1, 2, 2.5 or 5 times a power of
// ten at which `widthMm` × `depthMm` of floor fits in `boxWidthMm` × `boxHeightMm` of paper.
double ScaleFor(double widthMm, double depthMm, double boxWidthMm, double boxHeightMm);

// "2027 年 1 月 3 日".
std::string DateText(const QDate& date);

// The handout as the bytes of a PDF document.
QByteArray HandoutPdf(const Handout& what);

// Writes the handout to `fsPath` (as the file system spells it) the way the console saves
// every file (script/scriptfile.h's WriteFileAs: a failed write leaves the file there before
// as it was). Empty when written; otherwise why not (UTF-8, naming the file as `shown`).
std::string WriteHandout(const std::string& fsPath, const std::string& shown, const Handout& what);

}  // namespace handout
